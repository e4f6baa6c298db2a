// Reads the standard dialog template: a DLGTEMPLATE header, menu, class, title, the optional font,
// then one DWORD-aligned DLGITEMTEMPLATE per control. Every read goes through the checked cursor.
#include "platform/windows/dialog_template.h"

#include "platform/base/byte_cursor.h"
#include "platform/windows/windows.h"

namespace platform {
namespace {

constexpr std::size_t kMaxTemplateBytes = 1 << 20;  // far beyond any real dialog; bounds the work per template
constexpr WORD kOrdinalMarker = 0xFFFF;
constexpr std::size_t kSmallestItemBytes = 18 + 2 + 2 + 2;  // header, class, title, creation-data size

void AppendUtf8(std::string* out, std::uint32_t code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool IsHighSurrogate(WORD unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(WORD unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A NUL-terminated UTF-16 string; a lone surrogate becomes U+FFFD rather than failing the template.
std::string ReadString(ByteCursor& cursor) {
    std::string text;
    for (WORD unit = cursor.u16(); !cursor.failed() && unit != 0; unit = cursor.u16()) {
        std::uint32_t code = unit;
        if (IsHighSurrogate(unit)) {
            WORD next = cursor.u16();
            if (cursor.failed()) break;
            if (IsLowSurrogate(next)) {
                code = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) + (next - 0xDC00);
            } else {
                AppendUtf8(&text, 0xFFFD);
                if (next == 0) break;
                code = IsHighSurrogate(next) || IsLowSurrogate(next) ? 0xFFFD : next;
            }
        } else if (IsLowSurrogate(unit)) {
            code = 0xFFFD;
        }
        AppendUtf8(&text, code);
    }
    return text;
}

// Menu and class of the header: 0x0000 none, 0xFFFF and an ordinal, or a string.
TemplateName ReadHeaderName(ByteCursor& cursor) {
    TemplateName name;
    if (!cursor.has(2)) {
        cursor.skip(2);
        return name;
    }
    WORD first = static_cast<WORD>(cursor.here()[0] | (cursor.here()[1] << 8));
    if (first == 0) {
        cursor.u16();
    } else if (first == kOrdinalMarker) {
        cursor.u16();
        name.isOrdinal = true;
        name.ordinal = cursor.u16();
    } else {
        name.text = ReadString(cursor);
    }
    return name;
}

// Class and title of a control: 0xFFFF and an ordinal, or a string (possibly empty).
TemplateName ReadItemName(ByteCursor& cursor) {
    TemplateName name;
    if (cursor.has(2) && cursor.here()[0] == 0xFF && cursor.here()[1] == 0xFF) {
        cursor.u16();
        name.isOrdinal = true;
        name.ordinal = cursor.u16();
        return name;
    }
    name.text = ReadString(cursor);
    return name;
}

// Offsets within DLGITEMTEMPLATE: 0 style, 4 exStyle, 8 x, 10 y, 12 cx, 14 cy, 16 id; then class, title,
// and the creation-data size word, whose value counts the size word itself when it is not zero.
bool ReadItem(ByteCursor& cursor, DialogItemTemplate* item) {
    cursor.alignTo(4);
    item->style = cursor.u32();
    item->exStyle = cursor.u32();
    item->x = static_cast<short>(cursor.u16());
    item->y = static_cast<short>(cursor.u16());
    item->cx = static_cast<short>(cursor.u16());
    item->cy = static_cast<short>(cursor.u16());
    item->id = cursor.u16();
    item->windowClass = ReadItemName(cursor);
    item->title = ReadItemName(cursor);
    WORD dataSize = cursor.u16();
    if (cursor.failed()) return false;
    if (dataSize == 0) return true;
    if (dataSize < 2 || !cursor.has(dataSize - 2u)) return false;
    item->creationData.assign(cursor.here(), cursor.here() + (dataSize - 2u));
    cursor.skip(dataSize - 2u);
    return !cursor.failed();
}

}  // namespace

// Offsets within DLGTEMPLATE: 0 style, 4 exStyle, 8 item count, 10 x, 12 y, 14 cx, 16 cy; 18 menu.
bool ParseDialogTemplate(const BYTE* data, std::size_t size, DialogTemplate* out) {
    if (!data || !out || size > kMaxTemplateBytes) return false;
    ByteCursor cursor(data, size);
    DialogTemplate result;
    result.style = cursor.u32();
    if (HIWORD(result.style) == 0xFFFF) return false;  // the extended form starts with version 1, 0xFFFF
    result.exStyle = cursor.u32();
    WORD itemCount = cursor.u16();
    result.x = static_cast<short>(cursor.u16());
    result.y = static_cast<short>(cursor.u16());
    result.cx = static_cast<short>(cursor.u16());
    result.cy = static_cast<short>(cursor.u16());
    result.menu = ReadHeaderName(cursor);
    result.windowClass = ReadHeaderName(cursor);
    result.title = ReadString(cursor);
    if (result.style & DS_SETFONT) {
        result.pointSize = cursor.u16();
        result.faceName = ReadString(cursor);
    }
    if (cursor.failed()) return false;
    // Each control needs at least its fixed part; a count that cannot fit is refused before reserving room.
    if (static_cast<std::uint64_t>(itemCount) * kSmallestItemBytes > size - cursor.position()) return false;
    result.items.resize(itemCount);
    for (DialogItemTemplate& item : result.items) {
        if (!ReadItem(cursor, &item)) return false;
    }
    *out = std::move(result);
    return true;
}

}  // namespace platform
