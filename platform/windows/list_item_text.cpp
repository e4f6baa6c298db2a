// The shown form of a list item: control characters made visible, long paths shortened in the middle.
#include "platform/windows/list_item_text.h"

namespace platform {
namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";    // U+2026
constexpr char kTabMark[] = "\xE2\x86\x92";     // U+2192, an arrow where a tab stands
constexpr char kControlMark[] = "\xE2\x80\xA2";  // U+2022, any other control character

// Cuts only between UTF-8 sequences: a continuation byte never starts or ends a part.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
std::size_t StepForward(const std::string& text, std::size_t at) {
    do ++at;
    while (at < text.size() && IsContinuation(text[at]));
    return at;
}
std::size_t StepBack(const std::string& text, std::size_t at) {
    do --at;
    while (at > 0 && IsContinuation(text[at]));
    return at;
}

// The longest "start…end" of part that fits room together with suffix, taking characters from each
// side in turn; just the ellipsis and suffix when nothing more fits.
std::string ShortenMiddle(const std::string& part, const std::string& suffix, int room, const TextMeasure& measure) {
    std::size_t head = 0, tail = part.size();  // part[0, head) and part[tail, end) are kept
    bool fromHead = true;
    while (head < tail) {
        std::size_t nextHead = head, nextTail = tail;
        if (fromHead) {
            nextHead = StepForward(part, head);
        } else {
            nextTail = StepBack(part, tail);
        }
        if (nextHead > nextTail) break;
        std::string candidate = part.substr(0, nextHead) + kEllipsis + part.substr(nextTail) + suffix;
        if (measure(candidate) > room) break;
        head = nextHead;
        tail = nextTail;
        fromHead = !fromHead;
    }
    return part.substr(0, head) + kEllipsis + part.substr(tail) + suffix;
}

}  // namespace

std::string WithVisibleControls(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\t') {
            shown += kTabMark;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            shown += kControlMark;
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

std::string FitPathToWidth(const std::string& text, int width, const TextMeasure& measure) {
    if (measure(text) <= width) return text;
    std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return ShortenMiddle(text, "", width, measure);
    std::string folder = text.substr(0, slash), name = text.substr(slash);  // the name with its slash
    if (measure(kEllipsis + name) <= width) return ShortenMiddle(folder, name, width, measure);
    return ShortenMiddle(name, "", width, measure);
}

}  // namespace platform
