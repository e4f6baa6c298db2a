// The standard binary dialog template, read into plain records before anything is built from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/windows/windows.h"

namespace platform {

// A template field that is either a number (0xFFFF then a WORD) or a UTF-16 string, kept here as UTF-8.
struct TemplateName {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string text;
};

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    WORD id = 0;
    TemplateName windowClass;  // an ordinal 0x80..0x85 or a registered class name
    TemplateName title;        // text, or an ordinal such as an icon resource number
    std::vector<BYTE> creationData;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    TemplateName menu;         // empty text when the dialog has none
    TemplateName windowClass;  // empty text for the system dialog class
    std::string title;
    WORD pointSize = 0;  // only with DS_SETFONT
    std::string faceName;
    std::vector<DialogItemTemplate> items;
};

// Reads a whole template from size bytes at data. False, with out unspecified, for anything truncated,
// inconsistent or in the extended form (which this layer does not build).
bool ParseDialogTemplate(const BYTE* data, std::size_t size, DialogTemplate* out);

// Runs a dialog built from a template already read, as DialogBoxParamA does for a template resource
// (message boxes are made this way); returns the EndDialog value, or -1 when it cannot be made.
INT_PTR RunDialogFromTemplate(const DialogTemplate& dialogTemplate, HWND owner, DLGPROC procedure, LPARAM initValue);

}  // namespace platform
