// Modal dialogs: DialogBoxParamA builds a dialog from its template, sends WM_INITDIALOG and runs it with its
// owner disabled until EndDialog; the default dialog procedure and the commands that keys and the close box give.
#include <strings.h>

#include <algorithm>
#include <memory>

#include "platform/base/resources.h"
#include "platform/windows/dialog_template.h"
#include "platform/windows/dialog_units.h"
#include "platform/windows/toolkit.h"
#include "platform/windows/window_classes.h"
#include "platform/windows/window_records.h"

namespace platform {
namespace {

constexpr DWORD kButtonTypeMask = 0x0F;
constexpr WPARAM SIZE_RESTORED = 0;
constexpr int kLargestClientSize = 32767;  // X refuses larger windows

int nestedDialogs = 0;  // modal loops on the stack

WPARAM CommandWord(int id, WORD code) { return static_cast<WPARAM>(static_cast<WORD>(id)) | (static_cast<WPARAM>(code) << 16); }
LPARAM SizeWord(int width, int height) {
    return static_cast<LPARAM>(static_cast<DWORD>(std::clamp(width, 0, 0xFFFF)) |
                               (static_cast<DWORD>(std::clamp(height, 0, 0xFFFF)) << 16));
}

bool FindTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate* out) {
    HRSRC resource = FindResourceA(instance, name, RT_DIALOG());
    if (!resource) return false;
    const void* data = LockResource(LoadResource(instance, resource));
    DWORD size = SizeofResource(instance, resource);
    return data && ParseDialogTemplate(static_cast<const BYTE*>(data), size, out);
}

// A dialog's template position is taken from its owner's client area, or from the screen without one.
toolkit::Box DialogClientBox(const DialogTemplate& dialog, HWND owner) {
    POINT origin{0, 0};
    if (IsLiveWindow(owner)) ClientToScreen(owner, &origin);
    return {origin.x + DialogUnitsToPixelsX(dialog.x), origin.y + DialogUnitsToPixelsY(dialog.y),
            std::clamp(DialogUnitsToPixelsX(dialog.cx), 0, kLargestClientSize),
            std::clamp(DialogUnitsToPixelsY(dialog.cy), 0, kLargestClientSize)};
}

bool ResolveDialogClass(const DialogTemplate& dialog, HICON* icon) {
    *icon = nullptr;
    const TemplateName& name = dialog.windowClass;
    if (!name.isOrdinal && name.text.empty()) return true;          // the system dialog class
    if (name.isOrdinal) return name.ordinal == kDialogClassAtom;  // by atom: only the system dialog class
    const WNDCLASSA* registered = FindWindowClass(name.text.c_str());
    if (!registered) return false;
    *icon = registered->hIcon;
    return true;
}

bool CreateItems(DialogRecord* dialog, const DialogTemplate& dialogTemplate) {
    for (const DialogItemTemplate& item : dialogTemplate.items) {
        std::string text = item.title.isOrdinal ? std::string() : item.title.text;
        WORD iconOrdinal = item.title.isOrdinal ? item.title.ordinal : 0;
        int x = DialogUnitsToPixelsX(item.x), y = DialogUnitsToPixelsY(item.y);
        int width = DialogUnitsToPixelsX(item.cx), height = DialogUnitsToPixelsY(item.cy);
        int id = item.id;  // 65535 for the statics that nothing addresses, as the template holds it
        HWND control = nullptr;
        if (item.windowClass.isOrdinal) {
            control = CreatePredefinedControl(dialog, "", item.windowClass.ordinal, text, iconOrdinal, item.style,
                                              item.exStyle, x, y, width, height, id);
        } else {
            // A class by name: a predefined one, or one that a service registered (an animation control).
            control = CreateWindowExA(item.exStyle, item.windowClass.text.c_str(), text.c_str(), item.style | WS_CHILD,
                                      x, y, width, height, dialog,
                                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<WORD>(id))),
                                      nullptr, nullptr);
        }
        if (!control) return false;
    }
    return true;
}

std::unique_ptr<DialogRecord> BuildDialog(const DialogTemplate& dialogTemplate, HWND owner, DLGPROC procedure) {
    HICON icon = nullptr;
    // Controls measure their texts with the display's fonts while they are made, so the display comes first.
    if (!ResolveDialogClass(dialogTemplate, &icon) || !OpenDisplay()) return nullptr;
    auto dialog = std::make_unique<DialogRecord>();
    dialog->procedure = procedure;
    dialog->owner = IsLiveWindow(owner) ? owner : nullptr;
    dialog->icon = icon;
    dialog->style = dialogTemplate.style;
    dialog->exStyle = dialogTemplate.exStyle;
    dialog->className = dialogTemplate.windowClass.isOrdinal ? std::string() : dialogTemplate.windowClass.text;
    toolkit::FrameOptions options{DialogClientBox(dialogTemplate, dialog->owner),
                            dialogTemplate.title,
                            (dialogTemplate.style & WS_THICKFRAME) != 0,
                            (dialogTemplate.style & WS_MINIMIZEBOX) != 0,
                            (dialogTemplate.style & WS_MAXIMIZEBOX) != 0,
                            icon,
                            dialog->className};
    dialog->clientWidth = options.client.width;
    dialog->clientHeight = options.client.height;
    toolkit::CreateDialogFrame(dialog.get(), options);
    RegisterLiveWindow(dialog.get());
    if (!CreateItems(dialog.get(), dialogTemplate)) {
        dialog->procedure = nullptr;  // it never had WM_INITDIALOG, so it hears nothing of the failure
        DestroyWindow(dialog.release());
        return nullptr;
    }
    toolkit::FinishDialogFrame(dialog.get());
    return dialog;
}

HWND FirstTabStop(DialogRecord* dialog) {
    for (HWND child : dialog->children) {
        if ((child->style & WS_TABSTOP) && (child->style & WS_VISIBLE) && toolkit::CanTakeFocus(child)) return child;
    }
    return nullptr;
}

// The control that WM_INITDIALOG names in wParam gets the focus if the procedure answers 1; the
// procedure may have destroyed it meanwhile, so the first tab stop is looked up again.
void FocusFirstTabStop(DialogRecord* dialog) {
    if (HWND first = FirstTabStop(dialog)) toolkit::FocusWidget(first);
}

// The loop that a modal dialog runs: the owner is disabled before the dialog shows and enabled again
// before it hides, so that activation goes back to the owner.
void RunModalLoop(DialogRecord* dialog) {
    toolkit::ReleasePointerGrab();
    if (dialog->owner) EnableWindow(dialog->owner, FALSE);
    toolkit::SetModal(dialog);
    toolkit::ShowDialogFrame(dialog);
    while (!dialog->ended && toolkit::DialogFrameShown(dialog)) {
        toolkit::WaitForEvents();
        if (nestedDialogs == 1) FreeDestroyedWindows();
    }
    if (dialog->owner && IsLiveWindow(dialog->owner)) EnableWindow(dialog->owner, TRUE);
    toolkit::HideDialogFrame(dialog);
}

bool IsButtonOfType(HWND window, DWORD type) {
    auto* control = dynamic_cast<ControlRecord*>(window);
    return control && control->kind == ControlKind::Button && (control->style & kButtonTypeMask) == type;
}

bool IsPushButton(HWND window) { return IsButtonOfType(window, BS_PUSHBUTTON) || IsButtonOfType(window, BS_DEFPUSHBUTTON); }

HWND FirstDefaultButton(HWND dialog) {
    for (HWND child : dialog->children) {
        if (IsButtonOfType(child, BS_DEFPUSHBUTTON)) return child;
    }
    return nullptr;
}

// The button that Enter presses, drawn as the default: the push button with the focus, else the
// dialog's first of the default style. The dialog manager moves the default style with the focus
// the same way, so that the button drawn as the default is the one that Enter presses.
HWND CurrentDefaultButton(HWND dialog) {
    for (HWND child : dialog->children) {
        if (IsPushButton(child) && toolkit::HasFocus(child)) return child;
    }
    return FirstDefaultButton(dialog);
}

}  // namespace

LRESULT DialogRecord::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR handled = procedure ? procedure(this, message, wParam, lParam) : 0;
    if (handled || !IsLiveWindow(this)) return handled;
    return DefDlgProcA(this, message, wParam, lParam);
}

void NotifyParent(HWND control, WORD code) {
    if (!IsLiveWindow(control) || !control->parent) return;
    SendMessageA(control->parent, WM_COMMAND, CommandWord(control->id, code), reinterpret_cast<LPARAM>(control));
}

void DialogCloseRequested(HWND dialog) { SendMessageA(dialog, WM_CLOSE, 0, 0); }

void DialogEnterPressed(HWND dialog) {
    if (!IsLiveWindow(dialog)) return;
    HWND button = CurrentDefaultButton(dialog);
    int id = button ? button->id : IDOK;
    SendMessageA(dialog, WM_COMMAND, CommandWord(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool IsDrawnAsDefault(HWND button) {
    HWND dialog = IsLiveWindow(button) ? button->parent : nullptr;
    return dialog && CurrentDefaultButton(dialog) == button;
}

// Size reports reach the procedure only once its controls exist and WM_INITDIALOG has been answered.
void DialogClientResized(HWND window, int width, int height) {
    auto* dialog = dynamic_cast<DialogRecord*>(window);
    if (!dialog || !IsLiveWindow(dialog)) return;
    if (width == dialog->clientWidth && height == dialog->clientHeight) return;
    dialog->clientWidth = width;
    dialog->clientHeight = height;
    if (dialog->initialised) SendMessageA(dialog, WM_SIZE, SIZE_RESTORED, SizeWord(width, height));
}

}  // namespace platform

INT_PTR platform::RunDialogFromTemplate(const DialogTemplate& dialogTemplate, HWND owner, DLGPROC procedure,
                                        LPARAM initValue) {
    if (!procedure) return -1;
    std::unique_ptr<DialogRecord> dialog = BuildDialog(dialogTemplate, owner, procedure);
    if (!dialog) return -1;
    DialogRecord* record = dialog.get();
    ++nestedDialogs;
    record->running = true;
    WPARAM firstTabStop = reinterpret_cast<WPARAM>(FirstTabStop(record));
    if (SendMessageA(record, WM_INITDIALOG, firstTabStop, initValue) != 0 && !record->ended) {
        FocusFirstTabStop(record);
    }
    record->initialised = true;
    // A size set during WM_INITDIALOG is reported now that the procedure is ready for it.
    toolkit::Box client = toolkit::WidgetBox(record);
    if (client.width != record->clientWidth || client.height != record->clientHeight) {
        DialogClientResized(record, client.width, client.height);
    }
    if (!record->ended) RunModalLoop(record);
    record->running = false;
    INT_PTR result = record->result;
    DestroyWindow(dialog.release());
    if (--nestedDialogs == 0) FreeDestroyedWindows();
    return result;
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM initValue) {
    platform::DialogTemplate dialogTemplate;
    if (!procedure || !platform::FindTemplate(instance, templateName, &dialogTemplate)) return -1;
    return platform::RunDialogFromTemplate(dialogTemplate, owner, procedure, initValue);
}

BOOL EndDialog(HWND window, INT_PTR result) {
    auto* dialog = dynamic_cast<platform::DialogRecord*>(window);
    if (!dialog || !platform::IsLiveWindow(dialog)) return FALSE;
    dialog->ended = true;
    dialog->result = result;
    platform::toolkit::WakeModalLoop();
    return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!platform::IsLiveWindow(dialog)) return 0;
    switch (message) {
    case WM_CLOSE:
        // Closing a dialog is its cancel command, as Esc is.
        SendMessageA(dialog, WM_COMMAND, platform::CommandWord(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_SETTEXT:
        platform::toolkit::SetWidgetText(dialog, lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        return TRUE;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(platform::toolkit::WidgetText(dialog).size());
    case WM_GETTEXT: {
        std::string title = platform::toolkit::WidgetText(dialog);
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam == 0) return 0;
        std::size_t length = std::min<std::size_t>(title.size(), wParam - 1);
        title.copy(buffer, length);
        buffer[length] = '\0';
        return static_cast<LRESULT>(length);
    }
    default:
        return 0;
    }
}
