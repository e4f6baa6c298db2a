// Program entry: registers the main window's class and runs the main window until it ends.
#include "app/app_instance.h"
#include "app/main_window.h"
#include "res/resource_ids.h"

namespace {

// The class that the main template names: the system dialog class under our own name and instance.
bool RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSA windowClass;
    if (!GetClassInfoA(nullptr, WC_DIALOG, &windowClass)) return false;
    windowClass.lpszClassName = "REEL32";
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.lpfnWndProc = DefDlgProcA;
    return LOWORD(RegisterClassA(&windowClass)) != 0;
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*showCommand*/) {
    AppInstance = instance;
    if (!RegisterMainWindowClass(instance)) return 0;
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDlgProc, 0);
    return 0;
}
