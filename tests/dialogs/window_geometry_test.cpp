// Window geometry, the deferred batch, child windows from services, destruction, classes and the
// window-manager hints, checked on real windows (the hints with xprop).
#include <gtest/gtest.h>  // before FLTK, whose X11 headers define names that googletest uses

#include <FL/Fl.H>
#include <FL/Fl_Box.H>

#include <array>
#include <cstdio>
#include <string>

#include "platform/win32.h"
#include "platform/windows/window_object.h"
#include "tests/app/window_helpers.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/template_builder.h"

namespace {

using testsupport::BuildTemplate;
using testsupport::DialogLayout;

// Shared by the child window's procedure and by DestroyOnClick. It outlives each test, so a test
// that reads it clears it first.
std::vector<std::pair<UINT, int>> seen;  // message and control id, for the messages of interest

// Returns 1 for WM_INITDIALOG and 0 for everything else, which marks the other messages as not
// handled here.
INT_PTR PlainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Sizes and positions are in dialog units, while the tests measure pixels: across is units * 6 /
// 4, down is units * 13 / 8, with halves rounded up. So button 2 at 30 units starts at 45 px, and
// the dialog is 180 px wide.
DialogLayout ThreeButtons() {
    DialogLayout layout;
    layout.cx = 120;
    layout.controls = {testsupport::Button(1, "&One", 0, 0, 30, 14), testsupport::Button(2, "&Two", 30, 0, 30, 14),
                     testsupport::ListBox(3, 4, 20, 100, 30, LBS_NOINTEGRALHEIGHT)};
    return layout;
}

// Shows the layout as a dialog, runs body on it once it is up, then ends it. Since body is a plain
// function pointer, the test lambdas cannot capture: whatever they need from outside must be
// static or global.
void RunWith(const DialogLayout& layout, DLGPROC procedure, void (*body)(HWND)) {
    static void (*run)(HWND);
    run = body;
    WORD id = testsupport::RegisterTemplate(BuildTemplate(layout));
    testsupport::RunDialog(id, nullptr, procedure, [](HWND dialog) {
        run(dialog);
        // The body may have destroyed the dialog itself, hence the check. A failed ASSERT inside
        // the body returns only from the body, so the dialog is still ended here.
        if (IsWindow(dialog)) EndDialog(dialog, 1);
    });
}

TEST(Geometry, DeferredChangesWaitForTheEndOfTheBatchThenApplyTogether) {
    RunWith(ThreeButtons(), PlainProc, [](HWND d) {
        HDWP batch = BeginDeferWindowPos(3);
        ASSERT_NE(batch, nullptr);
        // The handle is taken afresh from every call, because DeferWindowPos may return a
        // different one, or null when the batch has failed.
        batch = DeferWindowPos(batch, GetDlgItem(d, 1), nullptr, 50, 40, 20, 10, SWP_NOZORDER);
        batch = DeferWindowPos(batch, GetDlgItem(d, 2), nullptr, 0, 0, 70, 25, SWP_NOZORDER | SWP_NOMOVE);
        // A negative size is taken as zero: the list asks for -5 by -1 and is expected to end up 0
        // by 0.
        batch = DeferWindowPos(batch, GetDlgItem(d, 3), nullptr, 0, 0, -5, -1, SWP_NOZORDER | SWP_NOMOVE);
        EXPECT_EQ(testsupport::ControlRectInClient(d, 1).left, 0);  // nothing moved yet
        EXPECT_TRUE(EndDeferWindowPos(batch));
        struct Expected {
            int id, left, top, width, height;
        };
        // SWP_NOMOVE makes the 0, 0 position passed for items 2 and 3 irrelevant, so they keep
        // their template places: 30 units is 45 px, and 4, 20 units is 6, 32.5 px, which rounds to
        // 33.
        for (Expected e : {Expected{1, 50, 40, 20, 10}, Expected{2, 45, 0, 70, 25}, Expected{3, 6, 33, 0, 0}}) {
            RECT r = testsupport::ControlRectInClient(d, e.id);
            EXPECT_EQ(r.left, e.left) << e.id;
            EXPECT_EQ(r.top, e.top) << e.id;
            EXPECT_EQ(r.right - r.left, e.width) << e.id;
            EXPECT_EQ(r.bottom - r.top, e.height) << e.id;
        }
    });
}

TEST(Geometry, ABadWindowAbandonsTheBatchAndBadHandlesAreRefused) {
    RunWith(ThreeButtons(), PlainProc, [](HWND d) {
        HDWP batch = BeginDeferWindowPos(2);
        batch = DeferWindowPos(batch, GetDlgItem(d, 1), nullptr, 50, 40, 20, 10, SWP_NOZORDER);
        // The null window makes this call return null, and the valid change queued before it is
        // lost too: button 1 is still at 0 afterwards.
        batch = DeferWindowPos(batch, nullptr, nullptr, 0, 0, 1, 1, SWP_NOZORDER);
        EXPECT_EQ(batch, nullptr);
        EXPECT_FALSE(EndDeferWindowPos(batch));
        EXPECT_EQ(testsupport::ControlRectInClient(d, 1).left, 0);
        EXPECT_EQ(BeginDeferWindowPos(-1), nullptr);
        EXPECT_FALSE(SetWindowPos(nullptr, nullptr, 0, 0, 1, 1, 0));
        RECT r{};
        // The handle is not null but the address of a RECT, so a null check alone would not refuse
        // it.
        EXPECT_FALSE(GetWindowRect(reinterpret_cast<HWND>(&r), &r));  // not a window at all
        EXPECT_FALSE(GetClientRect(nullptr, &r));
    });
}

TEST(Geometry, ClientAndScreenCoordinatesAgree) {
    RunWith(ThreeButtons(), PlainProc, [](HWND d) {
        RECT dialog{}, client{};
        GetWindowRect(d, &dialog);
        GetClientRect(d, &client);
        // 120 units * 6 / 4 = 180 px; below, 60 * 13 / 8 = 97.5, which rounds to 98.
        EXPECT_EQ(client.right, 180);
        EXPECT_EQ(client.bottom, 98);  // 60 units
        POINT p{0, 0};
        ClientToScreen(d, &p);
        // The client origin is the window's own top left corner, so the window rectangle includes
        // no caption or border. Other tests rely on this when they turn screen positions into
        // client ones by subtraction.
        EXPECT_EQ(p.x, dialog.left);
        EXPECT_EQ(p.y, dialog.top);
        SetWindowPos(d, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        GetWindowRect(d, &dialog);
        EXPECT_EQ(dialog.left, 200);
        EXPECT_EQ(dialog.top, 150);
        RECT button{};
        GetWindowRect(GetDlgItem(d, 2), &button);
        // 200 for the dialog's new left edge plus 45 for the button's place inside it.
        EXPECT_EQ(button.left, 245);  // the control moves with its dialog
    });
}

// A service's child window, as the animation control and the media window are made.
struct ChildRecord : HWND__ {
    // Records every message under the child's id and answers 42 to WM_USER, a value that shows
    // SendMessageA reached this procedure and passed its result back.
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        seen.push_back({message, id});
        return message == WM_USER ? 42 : 0;
    }
};

// CreateWindowExA calls this for the registered class, and a null return makes the creation fail.
// Neither the id nor the requested place is applied here: the box starts as 1 by 1 at the origin,
// and the test then expects id 1000 and a height of 32, so both are set after this returns.
HWND MakeChild(const platform::ChildWindowRequest& request) {
    if (request.style & 1) return nullptr;  // this service refuses odd styles
    auto* child = new ChildRecord;
    child->widget = new Fl_Box(0, 0, 1, 1);
    return child;
}

TEST(ChildWindows, CreateWindowExAMakesAServiceChildThatJoinsTheDialog) {
    platform::RegisterChildWindowClass("TestChild", MakeChild);
    seen.clear();
    RunWith(ThreeButtons(), PlainProc, [](HWND d) {
        // Registered as "TestChild" but asked for in lower case, since class names ignore case.
        // For a child window the menu argument carries the control id, here 1000.
        HWND child = CreateWindowExA(0, "testchild", nullptr, WS_CHILD | WS_VISIBLE, 10, 12, 32, 32, d,
                                     reinterpret_cast<void*>(1000), nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetDlgItem(d, 1000), child);
        EXPECT_EQ(SendMessageA(child, WM_USER, 0, 0), 42);
        RECT r = testsupport::ControlRectInClient(d, 1000);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.bottom - r.top, 32);
        // Three refusals, each returning null: an odd style that MakeChild turns down, a class
        // nobody registered, and a child without a parent.
        EXPECT_EQ(CreateWindowExA(0, "TestChild", nullptr, WS_CHILD | 1, 0, 0, 1, 1, d, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", nullptr, WS_CHILD, 0, 0, 1, 1, d, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(CreateWindowExA(0, "TestChild", nullptr, WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
        // A predefined class by name works the same way.
        HWND label = CreateWindowExA(0, "STATIC", "made later", WS_CHILD | WS_VISIBLE, 0, 70, 60, 10, d,
                                     reinterpret_cast<void*>(77), nullptr, nullptr);
        char text[32];
        GetDlgItemTextA(d, 77, text, sizeof text);
        EXPECT_EQ(label, GetDlgItem(d, 77));
        EXPECT_STREQ(text, "made later");
    });
    // The child heard WM_DESTROY when its dialog went.
    EXPECT_EQ(seen.back(), (std::pair<UINT, int>{WM_DESTROY, 1000}));
}

// Destroys the button that sent the command while its click is still being handled.
INT_PTR DestroyOnClick(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // Id 0 stands for the dialog itself. The button's own WM_DESTROY does not come to this
    // procedure.
    if (message == WM_DESTROY) seen.push_back({message, 0});
    // The low word of wParam is the control id and the high word the notification code, which is 0
    // for a click, so a click on button 1 arrives as exactly 1.
    if (message == WM_COMMAND && wParam == 1) {
        HWND button = GetDlgItem(dialog, 1);
        EXPECT_TRUE(DestroyWindow(button));
        // The handle must be dead at once, though the click that led here is still on the call
        // stack: it is no window, cannot be destroyed twice, and its id finds nothing.
        EXPECT_FALSE(IsWindow(button));
        EXPECT_FALSE(DestroyWindow(button));
        EXPECT_EQ(GetDlgItem(dialog, 1), nullptr);
    }
    return message == WM_INITDIALOG;
}

TEST(ChildWindows, AControlDestroyedWhileItsClickIsHandledIsGoneSafely) {
    seen.clear();
    RunWith(ThreeButtons(), DestroyOnClick, [](HWND d) {
        // Button 1 covers 0 to 45 px across and 0 to 23 px down, so 10, 10 hits it. Pumping events
        // before the second click lets any work put off during the first one run.
        testsupport::Click(d, 10, 10);
        testsupport::PumpEvents(0.05);
        testsupport::Click(d, 10, 10);  // where the button was: nothing happens
        EXPECT_NE(GetDlgItem(d, 2), nullptr);
    });
    // Exactly one record: the dialog's own end, and nothing from the button.
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, int>>{{WM_DESTROY, 0}}));
}

TEST(Classes, SystemDialogClassRegisteredCopyAndTheApplicationIcon) {
    WNDCLASSA record{};
    ASSERT_TRUE(GetClassInfoA(nullptr, WC_DIALOG, &record));
    EXPECT_EQ(record.lpfnWndProc, DefDlgProcA);
    EXPECT_EQ(record.cbWndExtra, DLGWINDOWEXTRA);
    EXPECT_EQ(record.hIcon, nullptr);
    HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
    ASSERT_NE(icon, nullptr);
    // Loading the same system icon again gives the same handle, not a new one.
    EXPECT_EQ(LoadIconA(nullptr, IDI_APPLICATION), icon);
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1000)), nullptr);  // the program has none
    // Only the name and the icon change; the rest stays as GetClassInfoA filled it in, so the new
    // class behaves like the system dialog class.
    record.lpszClassName = "TESTCLASS";
    record.hIcon = icon;
    ATOM atom = RegisterClassA(&record);
    EXPECT_NE(atom, 0);
    EXPECT_EQ(RegisterClassA(&record), 0);  // already there
    WNDCLASSA copy{};
    // The lookup ignores case, so "testclass" finds "TESTCLASS".
    ASSERT_TRUE(GetClassInfoA(nullptr, "testclass", &copy));
    EXPECT_EQ(copy.hIcon, icon);
    EXPECT_FALSE(GetClassInfoA(nullptr, "NOCLASS", &copy));
}

std::string Xprop(HWND dialog, const char* property) {
    // Error output is merged in, so a failing test prints what xprop complained about. If the
    // command cannot be started, the result is empty.
    std::string command = "xprop -id " + std::to_string(testsupport::XWindowOf(dialog)) + " " + property + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> chunk;
        while (std::fgets(chunk.data(), chunk.size(), pipe)) output += chunk.data();
        pclose(pipe);
    }
    return output;
}

TEST(WindowManagerHints, MainStyleResizesAndMinimisesButNeverMaximisesAndShowsTheClassIcon) {
    WNDCLASSA record{};
    GetClassInfoA(nullptr, WC_DIALOG, &record);
    record.lpszClassName = "HINTSCLASS";
    record.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    RegisterClassA(&record);
    struct Case {
        DWORD style;
        const char* windowClass;
        const char* hints;  // flags, functions: resize 2, move 4, minimise 8, maximise 16, close 32
        bool icon;
    };
    // The functions are sums of the bits above: 0x2e is 2 + 4 + 8 + 32, 0x24 is 4 + 32, and 0x26
    // is 2 + 4 + 32. In the styles, 0x00040000 (thick frame) brings the resize bit and 0x00020000
    // (minimise box) the minimise bit.
    const Case cases[] = {
        {0x90CE00C4, "HINTSCLASS", "0x3, 0x2e,", true},  // the main window
        {0x90C800C4, "", "0x3, 0x24,", false},           // the About box: fixed size
        {0x90CC00C4, "", "0x3, 0x26,", false},           // the player: resizable only
    };
    for (const Case& c : cases) {
        DialogLayout layout;
        layout.style = c.style;
        layout.windowClass = c.windowClass;
        // Static because the body cannot capture the loop variable. It is assigned separately,
        // since an initialiser would run only for the first case.
        static Case current;
        current = c;
        RunWith(layout, PlainProc, [](HWND d) {
            EXPECT_NE(Xprop(d, "_MOTIF_WM_HINTS").find(current.hints), std::string::npos) << Xprop(d, "_MOTIF_WM_HINTS");
            // Either of two ways of printing the icon's size counts as an icon being present.
            EXPECT_EQ(Xprop(d, "_NET_WM_ICON").find("32, 32") != std::string::npos ||
                          Xprop(d, "_NET_WM_ICON").find("Icon (32 x 32)") != std::string::npos,
                      current.icon)
                << Xprop(d, "_NET_WM_ICON").substr(0, 80);
        });
    }
}

// A dialog with an owner tells the window manager that it stands over that owner (FLTK alone would name
// the window shown last) and that it is a dialog; the main window, which has none, tells neither.
TEST(WindowManagerHints, ADialogIsTransientForItsOwnerAndOfTheDialogType) {
    DialogLayout nested;
    nested.title = "Nested";
    // Static so that the lambda below, which must not capture, can still use it.
    static WORD nestedId = testsupport::RegisterTemplate(BuildTemplate(nested));
    RunWith(ThreeButtons(), PlainProc, [](HWND owner) {
        const testapp::WindowManagerHints main = testapp::WindowManagerHintsOf(testsupport::XWindowOf(owner));
        EXPECT_EQ(main.transientFor, 0u);
        EXPECT_EQ(main.windowType, "");
        // Calls RunDialog directly, not RunWith, because this body captures the owner and the test
        // needs the result: 1 comes only from the EndDialog inside the body.
        INT_PTR ran = testsupport::RunDialog(nestedId, owner, PlainProc, [owner](HWND dialog) {
            const testapp::WindowManagerHints hints = testapp::WindowManagerHintsOf(testsupport::XWindowOf(dialog));
            EXPECT_EQ(hints.transientFor, testsupport::XWindowOf(owner));
            EXPECT_EQ(hints.windowType, "_NET_WM_WINDOW_TYPE_DIALOG");
            EndDialog(dialog, 1);
        });
        EXPECT_EQ(ran, 1) << "the nested dialog reached the screen";
    });
}

}  // namespace
