// MessageBoxA: the text, the icon and an OK button are laid out as a small dialog template, which the dialog
// host runs modally over the owner, so that Enter, Esc and the close box work as in any dialog.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/dialog_template.h"
#include "platform/windows/message_box_seam.h"
#include "platform/windows/dialog_units.h"
#include "platform/windows/toolkit.h"
#include "platform/windows/window_records.h"

namespace platform {
namespace {

constexpr WORD kTextId = 0xFFFF;  // the text is addressed by nobody, like a template's labels
constexpr WORD kIconId = 20;
constexpr int kMarginX = 7, kMarginY = 7;  // dialog units around the contents
constexpr int kGap = 7;                    // between the icon and the text, and above the button
constexpr int kIconPixels = 32;
constexpr int kButtonWidth = 50, kButtonHeight = 14;
constexpr int kSmallestTextWidth = 150;  // pixels: a short text still gets a box that reads as one
constexpr int kWidestTextWidth = 480;    // pixels: longer lines are wrapped, long paths at their slashes
constexpr char kDefaultCaption[] = "Error";

MessageBoxAnswer& TestAnswer() {
    static MessageBoxAnswer answer;
    return answer;
}

// The box that is running, for tests: the keyboard focus, which would also tell, may be taken from the
// whole program by another program's window on a shared display.
HWND& RunningBox() {
    static HWND box = nullptr;
    return box;
}

constexpr int PixelsToDialogUnitsX(int pixels) { return (pixels * 4 + kBaseUnitX - 1) / kBaseUnitX; }
constexpr int PixelsToDialogUnitsY(int pixels) { return (pixels * 8 + kBaseUnitY - 1) / kBaseUnitY; }

int TextWidth(const std::string& text) { return toolkit::MeasureTextLine(text).width; }

// Where a word too wide for a line is broken: after its last slash that still fits, else at the last
// character that fits, so that a long path reads as its folders.
std::size_t BreakInWord(const std::string& word, int widest) {
    std::size_t fits = 1;
    while (fits < word.size() && TextWidth(word.substr(0, fits + 1)) <= widest) ++fits;
    std::size_t slash = word.rfind('/', fits - 1);
    return slash != std::string::npos && slash > 0 ? slash + 1 : fits;
}

// Lines of at most widest pixels, broken at spaces where possible; the text's own line breaks stay.
std::vector<std::string> WrapText(const std::string& text, int widest) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string paragraph = text.substr(start, end - start), line;
        std::size_t at = 0;
        while (at < paragraph.size()) {
            std::size_t space = std::min(paragraph.find(' ', at), paragraph.size());
            std::string word = paragraph.substr(at, space - at);
            std::string joined = line.empty() ? word : line + " " + word;
            if (TextWidth(joined) <= widest) {
                line = joined;
                at = space + 1;
            } else if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            } else {
                std::size_t cut = BreakInWord(word, widest);
                lines.push_back(word.substr(0, cut));
                at += cut;
            }
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

HICON IconFor(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return LoadIconA(nullptr, IDI_HAND);
    case MB_ICONEXCLAMATION:
        return LoadIconA(nullptr, IDI_EXCLAMATION);
    default:
        return nullptr;
    }
}

DialogItemTemplate Item(WORD classOrdinal, DWORD style, int x, int y, int cx, int cy, WORD id, const std::string& text) {
    DialogItemTemplate item;
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.x = static_cast<short>(x);
    item.y = static_cast<short>(y);
    item.cx = static_cast<short>(cx);
    item.cy = static_cast<short>(cy);
    item.id = id;
    item.windowClass.isOrdinal = true;
    item.windowClass.ordinal = classOrdinal;
    item.title.text = text;
    return item;
}

// The box is centred on its owner's client area (or on the screen) and kept on the screen.
void PlaceOverOwner(HWND owner, DialogTemplate* box) {
    toolkit::Box screen = toolkit::ScreenArea();
    POINT origin{0, 0};
    int areaWidth = screen.width, areaHeight = screen.height;
    RECT client{};
    if (owner && GetClientRect(owner, &client)) {
        ClientToScreen(owner, &origin);
        areaWidth = client.right;
        areaHeight = client.bottom;
    } else {
        origin = {screen.x, screen.y};
    }
    const int width = DialogUnitsToPixelsX(box->cx), height = DialogUnitsToPixelsY(box->cy);
    int left = origin.x + (areaWidth - width) / 2, top = origin.y + (areaHeight - height) / 2;
    left = std::clamp(left, screen.x, std::max(screen.x, screen.x + screen.width - width));
    top = std::clamp(top, screen.y, std::max(screen.y, screen.y + screen.height - height));
    // The template's position counts from the owner's client area, as every dialog's does.
    if (owner) {
        left -= origin.x;
        top -= origin.y;
    }
    box->x = static_cast<short>(MulDivRounded(left, 4, kBaseUnitX));
    box->y = static_cast<short>(MulDivRounded(top, 8, kBaseUnitY));
}

DialogTemplate LayOutMessageBox(HWND owner, const std::string& text, const std::string& caption, bool withIcon) {
    std::vector<std::string> lines = WrapText(text, kWidestTextWidth);
    std::string wrapped;
    int textWidth = kSmallestTextWidth, lineHeight = toolkit::MeasureTextLine(" ").height;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        wrapped += (i ? "\n" : "") + lines[i];
        textWidth = std::max(textWidth, TextWidth(lines[i]) + 2);
    }
    const int textCx = PixelsToDialogUnitsX(textWidth);
    const int textCy = PixelsToDialogUnitsY(lineHeight * static_cast<int>(lines.size()));
    const int iconCx = withIcon ? PixelsToDialogUnitsX(kIconPixels) : 0;
    const int iconCy = withIcon ? PixelsToDialogUnitsY(kIconPixels) : 0;
    const int textX = kMarginX + (withIcon ? iconCx + kGap : 0);
    const int textY = kMarginY + std::max(0, (iconCy - textCy) / 2);  // one line stands level with the icon
    const int buttonY = std::max(textY + textCy, kMarginY + iconCy) + kGap;

    DialogTemplate box;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    box.title = caption;
    box.cx = static_cast<short>(std::max(textX + textCx + kMarginX, kButtonWidth + 2 * kMarginX));
    box.cy = static_cast<short>(buttonY + kButtonHeight + kMarginY);
    if (withIcon) box.items.push_back(Item(kStaticClassOrdinal, SS_ICON, kMarginX, kMarginY, iconCx, iconCy, kIconId, ""));
    box.items.push_back(Item(kStaticClassOrdinal, SS_LEFT | SS_NOPREFIX, textX, textY, textCx, textCy, kTextId, wrapped));
    box.items.push_back(Item(kButtonClassOrdinal, BS_DEFPUSHBUTTON | WS_TABSTOP, (box.cx - kButtonWidth) / 2, buttonY,
                             kButtonWidth, kButtonHeight, IDOK, "OK"));
    PlaceOverOwner(owner, &box);
    return box;
}

// OK, Enter, Esc and the close box all end the box with IDOK, its only answer.
INT_PTR MessageBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (lParam) SendDlgItemMessageA(box, kIconId, STM_SETICON, static_cast<WPARAM>(lParam), 0);
        RunningBox() = box;
        return 1;
    case WM_COMMAND:
        if (wParam != IDOK && wParam != IDCANCEL) return 0;
        EndDialog(box, IDOK);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

void AnswerMessageBoxesForTesting(MessageBoxAnswer answer) { TestAnswer() = std::move(answer); }

HWND MessageBoxShownForTesting() { return RunningBox(); }

}  // namespace platform

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    platform::MessageBoxQuestion question;
    question.owner = platform::IsLiveWindow(owner) ? platform::TopLevelOf(owner) : nullptr;
    question.text = text ? text : "";
    question.caption = caption ? caption : platform::kDefaultCaption;
    question.type = type;
    if (platform::TestAnswer()) return platform::TestAnswer()(question);
    // The text is measured in the display's fonts, so the display comes first.
    if (!platform::OpenDisplay()) return 0;
    HICON icon = platform::IconFor(type);
    platform::DialogTemplate box = platform::LayOutMessageBox(question.owner, question.text, question.caption, icon != nullptr);
    HWND outer = platform::RunningBox();
    INT_PTR result = platform::RunDialogFromTemplate(box, question.owner, platform::MessageBoxProc,
                                                     reinterpret_cast<LPARAM>(icon));
    platform::RunningBox() = outer;
    return result == IDOK ? IDOK : 0;
}
