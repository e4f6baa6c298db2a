// Builds dialog templates in their standard binary form (DLGTEMPLATE + DLGITEMTEMPLATE) from readable tables.
#pragma once

#include <span>
#include <vector>

#include "platform/win32.h"

// One control. Its text is either a string or, when textOrdinal is non-zero, a resource number
// (the icon a static names); its class is one of the predefined ordinals 0x80..0x83.
struct DialogItemLayout {
    int id;
    WORD classOrdinal;
    const char16_t* text;
    DWORD style;
    short x, y, width, height;
    WORD textOrdinal = 0;
};

// One dialog. A null className means the system dialog class; every template sets its font (DS_SETFONT).
struct DialogLayout {
    DWORD style;
    short x, y, width, height;
    const char16_t* className;
    const char16_t* title;
    WORD pointSize;
    const char16_t* fontName;
    std::span<const DialogItemLayout> items;
};

// The template bytes: no menu, extended styles 0, no creation data, each item aligned on 4 bytes.
std::vector<BYTE> BuildDialogTemplate(const DialogLayout& dialog);
