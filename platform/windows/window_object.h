// What an HWND points at: the record of one window of the layer, shared by dialogs, controls and child windows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/windows/windows.h"

class Fl_Widget;

// A window of the layer. Services that make child windows (the animation control, the media window)
// derive from it and answer their own messages in WindowProc; the dialog host makes the rest.
struct HWND__ {
    HWND__() = default;
    HWND__(const HWND__&) = delete;
    HWND__& operator=(const HWND__&) = delete;
    virtual ~HWND__();

    // Where SendMessageA lands. The default answers 0 to everything.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    Fl_Widget* widget = nullptr;  // the toolkit widget that shows the window; owned, deleted with the window
    HWND parent = nullptr;
    std::vector<HWND> children;  // in creation order, which is also the tab order
    int id = 0;                  // control identifier within the parent dialog
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string className;
    std::map<std::string, HANDLE> properties;  // SetPropA / GetPropA / RemovePropA
};

namespace platform {

// What CreateWindowExA passes on to the service that owns a window class.
struct ChildWindowRequest {
    DWORD exStyle;
    LPCSTR className;
    LPCSTR windowName;
    DWORD style;
    int x, y, width, height;  // client coordinates of the parent
    HWND parent;
    int id;
    HINSTANCE instance;
    LPVOID param;
};

// Makes the window (its record and widget) or returns null; the dialog host then attaches it.
using ChildWindowFactory = HWND (*)(const ChildWindowRequest& request);

// Lets CreateWindowExA make windows of this class name (compared without regard to case).
void RegisterChildWindowClass(const char* className, ChildWindowFactory factory);

// Puts a child made by a service into its parent: the record joins the parent's children and its
// widget joins the parent's toolkit window at (x, y) in client coordinates, with the given size.
void AttachChildWindow(HWND parent, HWND child, int x, int y, int width, int height);

}  // namespace platform
