// The binary dialog template writer: little-endian fields, UTF-16 strings, DWORD-aligned items.
#include "res/dialog_template_builder.h"

namespace {

constexpr WORD kOrdinalMarker = 0xFFFF;  // a name field holding a number instead of a string

void PutWord(std::vector<BYTE>& out, WORD value) {
    out.push_back(static_cast<BYTE>(value & 0xFF));
    out.push_back(static_cast<BYTE>(value >> 8));
}

void PutDword(std::vector<BYTE>& out, DWORD value) {
    PutWord(out, static_cast<WORD>(value & 0xFFFF));
    PutWord(out, static_cast<WORD>(value >> 16));
}

void PutShort(std::vector<BYTE>& out, short value) { PutWord(out, static_cast<WORD>(value)); }

// A NUL-terminated UTF-16 string; a null pointer writes the empty string (a lone 0 word).
void PutString(std::vector<BYTE>& out, const char16_t* text) {
    if (text) {
        for (const char16_t* c = text; *c; ++c) PutWord(out, static_cast<WORD>(*c));
    }
    PutWord(out, 0);
}

void PutOrdinal(std::vector<BYTE>& out, WORD ordinal) {
    PutWord(out, kOrdinalMarker);
    PutWord(out, ordinal);
}

void AlignToDword(std::vector<BYTE>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// DLGTEMPLATE: style, dwExtendedStyle, cdit, x, y, cx, cy; then menu, class, title, point size, face name.
void PutDialogHeader(std::vector<BYTE>& out, const DialogLayout& dialog) {
    PutDword(out, dialog.style);
    PutDword(out, 0);  // dwExtendedStyle
    PutWord(out, static_cast<WORD>(dialog.items.size()));
    PutShort(out, dialog.x);
    PutShort(out, dialog.y);
    PutShort(out, dialog.width);
    PutShort(out, dialog.height);
    PutWord(out, 0);  // no menu
    PutString(out, dialog.className);  // empty: the system dialog class
    PutString(out, dialog.title);
    PutWord(out, dialog.pointSize);
    PutString(out, dialog.fontName);
}

// DLGITEMTEMPLATE: style, dwExtendedStyle, x, y, cx, cy, id; then class, text, creation data size.
void PutDialogItem(std::vector<BYTE>& out, const DialogItemLayout& item) {
    AlignToDword(out);
    PutDword(out, item.style);
    PutDword(out, 0);  // dwExtendedStyle
    PutShort(out, item.x);
    PutShort(out, item.y);
    PutShort(out, item.width);
    PutShort(out, item.height);
    PutWord(out, static_cast<WORD>(item.id));
    PutOrdinal(out, item.classOrdinal);
    if (item.textOrdinal != 0) {
        PutOrdinal(out, item.textOrdinal);
    } else {
        PutString(out, item.text);
    }
    PutWord(out, 0);  // no creation data
}

}  // namespace

std::vector<BYTE> BuildDialogTemplate(const DialogLayout& dialog) {
    std::vector<BYTE> out;
    PutDialogHeader(out, dialog);
    for (const DialogItemLayout& item : dialog.items) PutDialogItem(out, item);
    return out;
}
