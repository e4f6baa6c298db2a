// Builds dialog templates in the standard binary form, field by field, for tests.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace testsupport {

// A control's class or title: a string, or a number (0xFFFF and an ordinal).
struct NameOrOrdinal {
    NameOrOrdinal(const char* text) : text(text) {}
    NameOrOrdinal(std::string text) : text(std::move(text)) {}
    static NameOrOrdinal Ordinal(WORD value) {
        NameOrOrdinal name("");
        name.isOrdinal = true;
        name.ordinal = value;
        return name;
    }
    std::string text;
    bool isOrdinal = false;
    WORD ordinal = 0;
};

struct ControlLayout {
    NameOrOrdinal windowClass;  // e.g. NameOrOrdinal::Ordinal(kButtonClassOrdinal) or "SysAnimate32"
    NameOrOrdinal title;
    WORD id;
    DWORD style;
    short x, y, cx, cy;
};

struct DialogLayout {
    DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    short x = 10, y = 10, cx = 100, cy = 60;
    std::string windowClass;  // empty: the system dialog class
    std::string title = "Test";
    WORD pointSize = 8;
    std::string faceName = "MS Sans Serif";
    std::vector<ControlLayout> controls;
};

// The template's bytes: DLGTEMPLATE, menu none, class, title, font, then DWORD-aligned items.
std::vector<BYTE> BuildTemplate(const DialogLayout& layout);

// A dialog framed as the program's main window is (its style, place, size and title), without controls.
DialogLayout MainWindowFrame();

ControlLayout Button(WORD id, const char* text, short x, short y, short cx, short cy, DWORD extraStyle = 0);
ControlLayout Edit(WORD id, short x, short y, short cx, short cy, DWORD extraStyle = 0);
ControlLayout Static(WORD id, const char* text, short x, short y, short cx, short cy, DWORD extraStyle = 0);
ControlLayout ListBox(WORD id, short x, short y, short cx, short cy, DWORD extraStyle = 0);
// A static that shows the icon resource numbered icon.
ControlLayout Icon(WORD id, WORD icon, short x, short y, short cx, short cy);

}  // namespace testsupport
