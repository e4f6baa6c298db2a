// Writes dialog templates byte by byte, in the layout that the dialog host reads.
#include "tests/support/template_builder.h"

#include "tests/support/little_endian.h"

namespace testsupport {
namespace {

// BuildTemplate turns a DialogLayout into one byte vector: header, menu, class, title, font when
// the style asks for one, then an item per control. The Put helpers append little-endian words,
// and the order of the calls is the format itself, since a reader finds most fields only by
// walking past those before them. The functions after BuildTemplate write no bytes; they fill in
// layouts and controls with usual styles, which a test gathers in controls before building.
void PutWord(std::vector<BYTE>& out, WORD value) { Put16(out, value); }

void PutDword(std::vector<BYTE>& out, DWORD value) { Put32(out, value); }

// Test texts are ASCII or Latin-1 bytes; each becomes one UTF-16 unit.
void PutString(std::vector<BYTE>& out, const std::string& text) {
    for (unsigned char c : text) PutWord(out, c);
    PutWord(out, 0);
}

// The leading 0xFFFF tells a reader that a number follows instead of text: ordinal 5 gives FF FF
// 05 00, the text "OK" gives 4F 00 4B 00 00 00, and an empty text a single zero word.
void PutName(std::vector<BYTE>& out, const NameOrOrdinal& name) {
    if (name.isOrdinal) {
        PutWord(out, 0xFFFF);
        PutWord(out, name.ordinal);
    } else {
        PutString(out, name.text);
    }
}

// Counts from the start of the vector, so the template must begin at offset 0. A size of 30 grows
// to 32; a size of 32 stays.
void AlignToDword(std::vector<BYTE>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

}  // namespace

std::vector<BYTE> BuildTemplate(const DialogLayout& layout) {
    std::vector<BYTE> out;
    PutDword(out, layout.style);
    PutDword(out, 0);  // extended style
    PutWord(out, static_cast<WORD>(layout.controls.size()));
    // The casts keep the bits of a negative coordinate: -1 is written as 0xFFFF and read back as
    // -1.
    PutWord(out, static_cast<WORD>(layout.x));
    PutWord(out, static_cast<WORD>(layout.y));
    PutWord(out, static_cast<WORD>(layout.cx));
    PutWord(out, static_cast<WORD>(layout.cy));
    PutWord(out, 0);  // no menu
    if (layout.windowClass.empty()) {
        PutWord(out, 0);
    } else {
        PutString(out, layout.windowClass);
    }
    PutString(out, layout.title);
    // The size and face may be present only with DS_SETFONT; without that bit a reader takes what
    // follows the title for the first item.
    if (layout.style & DS_SETFONT) {
        PutWord(out, layout.pointSize);
        PutString(out, layout.faceName);
    }
    for (const ControlLayout& control : layout.controls) {
        // Aligned before each item and not after it, so the last item gets no padding behind it.
        AlignToDword(out);
        PutDword(out, control.style);
        PutDword(out, 0);  // extended style
        PutWord(out, static_cast<WORD>(control.x));
        PutWord(out, static_cast<WORD>(control.y));
        PutWord(out, static_cast<WORD>(control.cx));
        PutWord(out, static_cast<WORD>(control.cy));
        PutWord(out, control.id);
        PutName(out, control.windowClass);
        PutName(out, control.title);
        PutWord(out, 0);  // no creation data
    }
    return out;
}

// The class stays empty, so the system dialog class is used and "REEL32" need not be registered.
// The font is the default of DialogLayout.
DialogLayout MainWindowFrame() {
    DialogLayout layout;
    layout.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | DS_MODALFRAME |
                   DS_SETFONT | DS_3DLOOK;  // 0x90CE00C4
    layout.x = 6;
    layout.y = 18;
    layout.cx = 180;
    layout.cy = 108;
    layout.title = "Reelsmith";
    return layout;
}

// extraStyle is combined by OR here and in the functions below: it can add bits but not take away
// the usual ones.
ControlLayout Button(WORD id, const char* text, short x, short y, short cx, short cy, DWORD extraStyle) {
    return {NameOrOrdinal::Ordinal(kButtonClassOrdinal), text, id, WS_CHILD | WS_VISIBLE | WS_TABSTOP | extraStyle,
            x, y, cx, cy};
}

ControlLayout Edit(WORD id, short x, short y, short cx, short cy, DWORD extraStyle) {
    return {NameOrOrdinal::Ordinal(kEditClassOrdinal), "", id, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | extraStyle,
            x, y, cx, cy};
}

ControlLayout Static(WORD id, const char* text, short x, short y, short cx, short cy, DWORD extraStyle) {
    return {NameOrOrdinal::Ordinal(kStaticClassOrdinal), text, id, WS_CHILD | WS_VISIBLE | WS_GROUP | extraStyle,
            x, y, cx, cy};
}

ControlLayout ListBox(WORD id, short x, short y, short cx, short cy, DWORD extraStyle) {
    return {NameOrOrdinal::Ordinal(kListBoxClassOrdinal), "", id,
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | extraStyle, x, y, cx, cy};
}

// The title holds the icon's resource number as an ordinal, in the place where other statics have
// their text.
ControlLayout Icon(WORD id, WORD icon, short x, short y, short cx, short cy) {
    return {NameOrOrdinal::Ordinal(kStaticClassOrdinal), NameOrOrdinal::Ordinal(icon), id,
            WS_CHILD | WS_VISIBLE | SS_ICON, x, y, cx, cy};
}

}  // namespace testsupport
