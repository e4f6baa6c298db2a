// The identifiers of the program's dialog templates and of the main window's controls.
#pragma once

// Dialog templates
constexpr int IDD_MAIN = 10000;
constexpr int IDD_ABOUT = 10001;
constexpr int IDD_PLAYER = 10002;

// Main window controls
constexpr int IDC_ADD = 100;
constexpr int IDC_INSERT = 101;
constexpr int IDC_REMOVE = 102;
constexpr int IDC_SAVE = 103;
constexpr int IDC_ABOUT = 104;
constexpr int IDC_RATE = 105;
constexpr int IDC_BITMAPS = 106;
constexpr int IDC_PLAY = 107;
constexpr int IDC_ANIMATION = 1000;  // the placeholder static, then the animation control that replaces it

// A static that the code never addresses: -1 in the template's 16-bit identifier field.
constexpr int IDC_STATIC = 65535;

// The embedded clip, found by name among the resources of this type.
#define CLIP_RESOURCE_NAME "CUSTAVI"
#define CLIP_RESOURCE_TYPE "AVI"
