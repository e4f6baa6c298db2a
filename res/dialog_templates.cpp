// The three dialog templates, as tables of the dialog and its controls in template (= tab) order.
#include <vector>

#include "res/dialog_template_builder.h"
#include "res/program_resources.h"
#include "res/resource_ids.h"

namespace {

// Holds each dialog as constant data and turns it into template bytes on request. A style constant
// and a row of position, size and text describe a control, and a layout ties a row table to its
// frame, title and font. The accessors at the end pass a layout to BuildDialogTemplate on their
// first call and afterwards hand out views of the same stored bytes, which the resource table
// registers at start-up.
constexpr WORD kButton = kButtonClassOrdinal;
constexpr WORD kEdit = kEditClassOrdinal;
constexpr WORD kStatic = kStaticClassOrdinal;
constexpr WORD kListBox = kListBoxClassOrdinal;

// Positions and sizes below are in dialog units, which scale with the dialog font, so changing the
// point size or face resizes every control.
constexpr WORD kFontPoints = 8;
constexpr const char16_t* kFontName = u"MS Sans Serif";

constexpr DWORD kPushButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;        // 0x50010000
constexpr DWORD kDefaultButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;  // 0x50010001
// WS_GROUP shares the value 0x00020000 with WS_MINIMIZEBOX: on a child control it starts a group,
// on a dialog frame it adds the minimise box.
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;                     // 0x50020000
constexpr DWORD kCentredText = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER;             // 0x50020001
constexpr DWORD kRateField = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT;   // 0x50810000
constexpr DWORD kFrameList = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY;  // 0x50A10001
constexpr DWORD kIconPlaceholder = WS_CHILD | WS_VISIBLE | SS_ICON;                      // 0x50000003

// DS_SETFONT has to stay: the builder always writes a point size and face name, and without this
// bit a reader would take them for the first item.
constexpr DWORD kDialogFrame = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
constexpr DWORD kMainStyle = kDialogFrame | WS_THICKFRAME | WS_MINIMIZEBOX;  // 0x90CE00C4: no maximise box
constexpr DWORD kAboutStyle = kDialogFrame;                                  // 0x90C800C4: fixed size
constexpr DWORD kPlayerStyle = kDialogFrame | WS_THICKFRAME;                 // 0x90CC00C4: resizable only

// The placeholder names icon 1000, which the program does not carry, so it shows nothing.
constexpr WORD kPlaceholderIcon = 1000;

// Order matters beyond tabbing: a label's mnemonic moves the focus to the next control that can
// take it, so Alt+P reaches the rate field and Alt+B the list. The last row's non-zero ordinal
// makes the builder write FF FF E8 03 (marker, then 1000) and ignore the null text.
const DialogItemLayout kMainItems[] = {
    // id            class     text                     style             x    y    cx   cy
    {IDC_ADD,        kButton,  u"&Add",                 kPushButton,      0,   0,   30,  14},
    {IDC_INSERT,     kButton,  u"&Insert",              kPushButton,      30,  0,   30,  14},
    {IDC_REMOVE,     kButton,  u"&Remove",              kPushButton,      60,  0,   30,  14},
    {IDC_PLAY,       kButton,  u"Pla&y",                kPushButton,      90,  0,   30,  14},
    {IDC_SAVE,       kButton,  u"&Save",                kPushButton,      120, 0,   30,  14},
    {IDC_ABOUT,      kButton,  u"Abo&ut",               kPushButton,      150, 0,   30,  14},
    {IDC_STATIC,     kStatic,  u"&Playback Rate:",      kLabel,           26,  24,  52,  8},
    {IDC_RATE,       kEdit,    u"",                     kRateField,       78,  22,  12,  12},
    {IDC_STATIC,     kStatic,  u"(frames per second)",  kLabel,           94,  24,  66,  8},
    {IDC_STATIC,     kStatic,  u"&Bitmaps:",            kLabel,           4,   44,  28,  8},
    {IDC_BITMAPS,    kListBox, u"",                     kFrameList,       4,   54,  172, 52},
    {IDC_ANIMATION,  kStatic,  nullptr,                 kIconPlaceholder, 2,   18,  18,  20, kPlaceholderIcon},
};

// The OK button carries IDCANCEL, the id that Esc and the close box also send, so one command
// covers all three.
const DialogItemLayout kAboutItems[] = {
    {IDC_STATIC, kStatic,
     u"Reelsmith creates AVI files from bitmaps. The AVIs are suitable for use with the new Animation "
     u"control available in Windows 95.",
     kCentredText, 2, 2, 140, 26},
    {IDC_STATIC, kStatic,
     u"Select \"Add\" to add a bitmap to the end of the list, \"Insert\" to insert a bitmap at the "
     u"selected point in the list.",
     kCentredText, 2, 30, 140, 26},
    {IDC_STATIC, kStatic,
     u"Select \"Remove\" to remove a selected bitmap from the list. Select \"Save\" to create the AVI file.",
     kCentredText, 2, 58, 140, 26},
    {IDC_STATIC, kStatic, u"Made by the Reelsmith team.", kCentredText, 2, 86, 140, 8},
    {IDC_STATIC, kStatic, u"Free to pass it on.", kCentredText, 2, 96, 140, 8},
    {IDCANCEL, kButton, u"OK", kDefaultButton, 50, 110, 40, 14},
};

// The buttons fill the bottom edge: 66 + 14 = 80, the dialog's height.
const DialogItemLayout kPlayerItems[] = {
    {IDOK,     kButton, u"&Play", kDefaultButton, 0,  66, 40, 14},
    {IDCANCEL, kButton, u"OK",    kDefaultButton, 40, 66, 40, 14},
};

// The item count is taken from the table, 12 here, so adding a row needs no other edit.
const DialogLayout kMainDialog = {kMainStyle, 6, 18, 180, 108, u"REEL32", u"Reelsmith", kFontPoints, kFontName, kMainItems};
const DialogLayout kAboutDialog = {kAboutStyle, 22, 46, 144, 128, nullptr, u"About Reelsmith", kFontPoints, kFontName, kAboutItems};
const DialogLayout kPlayerDialog = {kPlayerStyle, 88, 70, 84, 80, nullptr, u"Animation", kFontPoints, kFontName, kPlayerItems};

}  // namespace

std::span<const BYTE> MainDialogTemplate() {
    // Static, so the returned span stays valid after the call; a local vector would leave it
    // dangling.
    static const std::vector<BYTE> bytes = BuildDialogTemplate(kMainDialog);
    return bytes;
}

std::span<const BYTE> AboutDialogTemplate() {
    static const std::vector<BYTE> bytes = BuildDialogTemplate(kAboutDialog);
    return bytes;
}

std::span<const BYTE> PlayerDialogTemplate() {
    static const std::vector<BYTE> bytes = BuildDialogTemplate(kPlayerDialog);
    return bytes;
}
