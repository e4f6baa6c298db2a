// Window records: their lifetime, SendMessageA, CreateWindowExA with the child-window factories, and
// DestroyWindow.
#include "platform/windows/window_object.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "platform/windows/toolkit.h"
#include "platform/windows/window_records.h"

// Two shared containers carry a window's life: a set of live pointers decides which handles are
// answered, and a list holds records already destroyed but not yet freed. Creation tries the
// predefined controls, then a table of factories looked up by class name, and attaching a
// factory's window to its parent makes it live. Destruction takes a whole subtree out of the live
// set and parks its records, whose memory goes only at a later FreeDestroyedWindows call.
HWND__::~HWND__() { platform::toolkit::DestroyWidget(this); }

LRESULT HWND__::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

namespace platform {
namespace {

// Lookup goes by pointer value alone, so a handle can be tested without reading the record behind
// it.
std::unordered_set<HWND>& LiveWindows() {
    static std::unordered_set<HWND> windows;
    return windows;
}

std::vector<HWND>& DestroyedWindows() {
    static std::vector<HWND> windows;
    return windows;
}

std::vector<std::pair<std::string, ChildWindowFactory>>& ChildFactories() {
    static std::vector<std::pair<std::string, ChildWindowFactory>> factories;
    return factories;
}

ChildWindowFactory FindChildFactory(LPCSTR className) {
    for (auto& [name, factory] : ChildFactories()) {
        if (strcasecmp(name.c_str(), className) == 0) return factory;
    }
    return nullptr;
}

// Leaves window->parent set; AttachChildWindow overwrites it right after.
void DetachFromParent(HWND window) {
    if (!window->parent) return;
    auto& siblings = window->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
}

void DestroyTree(HWND window) {
    std::vector<HWND> children = window->children;  // each child leaves the list as it goes
    for (HWND child : children) {
        // A sibling's WM_DESTROY handler may already have destroyed this child, which the copied
        // list still holds.
        if (IsLiveWindow(child)) DestroyTree(child);
    }
    // Must come before the erase below: SendMessageA answers 0 for a window that is no longer
    // live, so WindowProc would miss the message.
    SendMessageA(window, WM_DESTROY, 0, 0);
    LiveWindows().erase(window);
    DetachFromParent(window);
    toolkit::DestroyWidget(window);
    DestroyedWindows().push_back(window);
}

// Keeps the low 16 bits: 0x10005 gives 5.
int ControlIdFrom(void* menuOrId) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(menuOrId) & 0xFFFF); }

}  // namespace

void RegisterLiveWindow(HWND window) { LiveWindows().insert(window); }
bool IsLiveWindow(HWND window) { return window && LiveWindows().count(window) != 0; }

void FreeDestroyedWindows() {
    toolkit::DeleteDestroyedWidgets();  // a service's widget may still refer to its record as it goes
    std::vector<HWND> destroyed;
    // Emptying the shared list first keeps the loop's vector unchanged if a deletion parks further
    // windows.
    destroyed.swap(DestroyedWindows());
    for (HWND window : destroyed) delete window;
}

HWND TopLevelOf(HWND window) {
    while (window && window->parent) window = window->parent;
    return window;
}

void RegisterChildWindowClass(const char* className, ChildWindowFactory factory) {
    if (!className || !factory) return;
    for (auto& entry : ChildFactories()) {
        if (strcasecmp(entry.first.c_str(), className) == 0) {
            // Registering a name again, in any case, replaces its factory, so the latest one wins.
            entry.second = factory;
            return;
        }
    }
    ChildFactories().emplace_back(className, factory);
}

// A service may attach its window itself (MCIWndCreateA) or leave it to CreateWindowExA; both may happen.
void AttachChildWindow(HWND parent, HWND child, int x, int y, int width, int height) {
    // The child need not be live yet, since this call registers it.
    if (!IsLiveWindow(parent) || !child) return;
    if (child->parent != parent) {
        DetachFromParent(child);
        child->parent = parent;
        parent->children.push_back(child);
    } else if (std::find(parent->children.begin(), parent->children.end(), child) == parent->children.end()) {
        // Reached when the child already names this parent but is not in its list; a repeated
        // attach finds it there and adds no duplicate.
        parent->children.push_back(child);
    }
    RegisterLiveWindow(child);
    toolkit::AttachWidget(parent, child, {x, y, std::max(0, width), std::max(0, height)});
}

}  // namespace platform

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!platform::IsLiveWindow(window)) return 0;
    return window->WindowProc(message, wParam, lParam);
}

HWND GetFocus() {
    for (HWND window : platform::LiveWindows()) {
        if (platform::toolkit::HasFocus(window)) return window;
    }
    return nullptr;
}

HWND SetFocus(HWND window) {
    // Read before the focus moves, and returned even when window is null or dead and nothing
    // changes.
    HWND previous = GetFocus();
    if (platform::IsLiveWindow(window)) platform::toolkit::FocusWidget(window);
    return previous;
}

BOOL IsWindow(HWND window) { return platform::IsLiveWindow(window) ? TRUE : FALSE; }

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menuOrId, HINSTANCE instance, LPVOID param) {
    // Only child windows are made here; top-level windows are dialogs, made from templates.
    if (!className || IS_INTRESOURCE(className) || !platform::IsLiveWindow(parent) || !(style & WS_CHILD)) {
        return nullptr;
    }
    int id = platform::ControlIdFrom(menuOrId);
    std::string text = windowName ? windowName : "";
    // Predefined classes take precedence: a factory registered under the same name is tried only
    // if this returns null.
    if (HWND control = platform::CreatePredefinedControl(parent, className, 0, text, 0, style, exStyle, x, y, width,
                                                         height, id)) {
        return control;
    }
    platform::ChildWindowFactory factory = platform::FindChildFactory(className);
    if (!factory) return nullptr;
    platform::ChildWindowRequest request{exStyle, className, windowName, style, x,        y,
                                         width,   height,    parent,     id,    instance, param};
    HWND child = factory(request);
    if (!child) return nullptr;
    // These three overwrite what the factory stored, while a class name it chose is kept.
    child->id = id;
    child->style = style;
    child->exStyle = exStyle;
    if (child->className.empty()) child->className = className;
    platform::AttachChildWindow(parent, child, x, y, width, height);
    return child;
}

BOOL DestroyWindow(HWND window) {
    if (!platform::IsLiveWindow(window)) return FALSE;
    // A dialog whose modal loop is running ends through that loop, which then destroys it.
    if (auto* dialog = dynamic_cast<platform::DialogRecord*>(window); dialog && dialog->running) {
        // Only the first request sets the result, so a value given earlier by EndDialog survives.
        // The dialog stays live after this returns TRUE, until its loop destroys it.
        if (!dialog->ended) {
            dialog->ended = true;
            dialog->result = 0;
            platform::toolkit::WakeModalLoop();
        }
        return TRUE;
    }
    platform::DestroyTree(window);
    return TRUE;
}
