// Fuzz target: any bytes through the dialog template reader; what it accepts must hold together.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/windows/dialog_template.h"

namespace {

// The reader turns UTF-16 into UTF-8 and must never produce a malformed sequence.
bool IsValidUtf8(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) >> 6) != 0x2) return false;
        }
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::DialogTemplate parsed;
    if (!platform::ParseDialogTemplate(data, size, &parsed)) return 0;
    if (!IsValidUtf8(parsed.title) || !IsValidUtf8(parsed.faceName) || !IsValidUtf8(parsed.windowClass.text)) __builtin_trap();
    std::size_t minimumBytes = 18;
    for (const platform::DialogItemTemplate& item : parsed.items) {
        if (!IsValidUtf8(item.title.text) || !IsValidUtf8(item.windowClass.text)) __builtin_trap();
        if (item.creationData.size() > size) __builtin_trap();
        minimumBytes += 24;
    }
    if (minimumBytes > size + 2) __builtin_trap();  // every item was really read from the input
    return 0;
}
