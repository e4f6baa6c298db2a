// Dialogs built from templates: where controls land, what keys and the close box send, modality.
#include <gtest/gtest.h>  // before FLTK, whose X11 headers define names that googletest uses

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <vector>

#include "platform/win32.h"
#include "platform/windows/window_object.h"
#include "tests/app/window_helpers.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/template_builder.h"

namespace {

using testsupport::BuildTemplate;
using testsupport::DialogLayout;

// One call of the dialog procedure, without its window. The parameters are kept as raw values, so
// a pointer in lParam may no longer be valid once the call is over.
struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A dialog procedure is a plain function without state of its own, so the record lives here.
// Nested dialogs that use RecordingProc write into the same list, in the order the messages
// arrive.
std::vector<Message> received;

// Records every message and ends on IDCANCEL with 7, or on IDOK with 8.
INT_PTR RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before anything is decided, so the command that ends the dialog is in the list as
    // well.
    received.push_back({message, wParam, lParam});
    if (message == WM_INITDIALOG) return 1;
    if (message == WM_COMMAND && wParam == IDCANCEL) EndDialog(dialog, 7);
    if (message == WM_COMMAND && wParam == IDOK) EndDialog(dialog, 8);
    return 0;
}

// Keeps the order of arrival and the whole wParam, so a comparison covers the notification code,
// the id and the number of commands at once.
std::vector<WPARAM> Commands() {
    std::vector<WPARAM> commands;
    for (const Message& m : received) {
        if (m.message == WM_COMMAND) commands.push_back(m.wParam);
    }
    return commands;
}

// The main window's first rows, in the units of its template.
DialogLayout MainLikeDialog() {
    // The frame brings the size, position and title that the tests check; only the controls are
    // set here. There is no button with IDOK or IDCANCEL, so those commands can only come from the
    // dialog host. LBS_NOINTEGRALHEIGHT keeps the list's height independent of the font.
    DialogLayout layout = testsupport::MainWindowFrame();
    layout.controls = {
        testsupport::Button(100, "&Add", 0, 0, 30, 14),
        testsupport::Button(101, "&Insert", 30, 0, 30, 14),
        testsupport::Static(0xFFFF, "&Playback Rate:", 26, 24, 52, 8),
        testsupport::Edit(105, 78, 22, 12, 12),
        testsupport::Static(0xFFFF, "&Bitmaps:", 4, 44, 28, 8),
        testsupport::ListBox(106, 4, 54, 172, 52, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT),
        testsupport::Icon(1000, 1000, 2, 18, 18, 20),
    };
    return layout;
}

class DialogHost : public ::testing::Test {
protected:
    // Tests that run several dialogs in a loop must clear the record again for each one.
    void SetUp() override { received.clear(); }
};

TEST_F(DialogHost, BuildsControlsAtTheirPixelPlacesWithIdsTextsAndClasses) {
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    INT_PTR result = testsupport::RunDialog(id, nullptr, RecordingProc, [](HWND dialog) {
        RECT client{};
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.right, 270);   // 180 units * 6 / 4
        EXPECT_EQ(client.bottom, 176);  // 108 units * 13 / 8, rounded
        RECT window{};
        GetWindowRect(dialog, &window);
        EXPECT_EQ(window.left, 9);   // 6 units from the screen's corner
        EXPECT_EQ(window.top, 29);   // 18 units

        struct Expected {
            int id, left, top, width, height;
            const char* text;
        };
        // Across, a unit is 6/4 pixels, down it is 13/8, rounded. The edit at 78, 22 with 12 by 12
        // units lands at 117 and 35.75, so 36, and measures 18 by 19.5, so 20.
        const Expected table[] = {
            {100, 0, 0, 45, 23, "&Add"},
            {101, 45, 0, 45, 23, "&Insert"},
            {105, 117, 36, 18, 20, ""},
            {106, 6, 88, 258, 85, ""},
        };
        for (const Expected& e : table) {
            RECT r = testsupport::ControlRectInClient(dialog, e.id);
            EXPECT_EQ(r.left, e.left) << e.id;
            EXPECT_EQ(r.top, e.top) << e.id;
            EXPECT_EQ(r.right - r.left, e.width) << e.id;
            EXPECT_EQ(r.bottom - r.top, e.height) << e.id;
            // Starts with some text, so an empty result shows that the call really wrote an empty
            // string.
            char text[64] = "x";
            GetDlgItemTextA(dialog, e.id, text, sizeof text);
            EXPECT_STREQ(text, e.text) << e.id;
            EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, e.id)), e.id);
        }
        EXPECT_NE(GetDlgItem(dialog, 1000), nullptr);  // a missing icon leaves the static empty, but there
        char title[32] = "";
        SendMessageA(dialog, WM_GETTEXT, sizeof title, reinterpret_cast<LPARAM>(title));
        EXPECT_STREQ(title, "Reelsmith");
        EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
        // 3 differs from the 7 and 8 of RecordingProc, so the result shows that this call ended
        // the dialog.
        EndDialog(dialog, 3);
    });
    EXPECT_EQ(result, 3);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().message, WM_INITDIALOG);
}

// Enter from a control that is no push button gives IDOK when the dialog has no default button.
TEST_F(DialogHost, EscAndTheCloseBoxGiveCancelAndEnterGivesOkWithoutADefaultButton) {
    struct Case {
        const char* what;
        void (*act)(HWND);
        INT_PTR result;
        WPARAM command;
    };
    const Case cases[] = {
        {"Esc", [](HWND d) { testsupport::PressKey(d, FL_Escape); }, 7, IDCANCEL},
        {"Enter", [](HWND d) {
             SetFocus(GetDlgItem(d, 106));
             testsupport::PressKey(d, FL_Enter);
         }, 8, IDOK},
        {"keypad Enter", [](HWND d) {
             SetFocus(GetDlgItem(d, 105));
             testsupport::PressKey(d, FL_KP_Enter);
         }, 8, IDOK},
        {"close box", [](HWND d) { testsupport::SendCloseRequest(d); }, 7, IDCANCEL},
    };
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    for (const Case& c : cases) {
        received.clear();
        static void (*act)(HWND);
        act = c.act;
        INT_PTR result = testsupport::RunDialog(id, nullptr, RecordingProc, [](HWND dialog) { act(dialog); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(Commands(), std::vector<WPARAM>{c.command}) << c.what;
    }
}

// The one button whose corners wear the default's black outline, 0 for none, -1 for more than one.
int OutlinedButton(HWND dialog) {
    int outlined = 0;
    for (HWND child : dialog->children) {
        if (child->className != "button") continue;
        RECT box = testsupport::ControlRectInClient(dialog, child->id);
        if (testapp::PixelAt(dialog, box.left, box.top) == 0x000000 &&
            testapp::PixelAt(dialog, box.right - 1, box.bottom - 1) == 0x000000) {
            outlined = outlined == 0 ? child->id : -1;
        }
    }
    return outlined;
}

// Enter presses the push button that has the focus, as the dialog manager moves the default style with
// the focus; from any other control it presses the first button of the default style, or gives IDOK
// when there is none. The button drawn with the default's outline is always the one that Enter presses.
TEST_F(DialogHost, EnterPressesTheFocusedPushButtonElseTheFirstDefaultOneAndThatOneIsDrawnAsDefault) {
    DialogLayout player;  // the player's two buttons, both of the default style, beside an edit and a list
    player.controls = {testsupport::Edit(50, 0, 0, 40, 12), testsupport::ListBox(51, 0, 14, 40, 30),
                       testsupport::Button(IDOK, "&Play", 0, 46, 40, 14, BS_DEFPUSHBUTTON),
                       testsupport::Button(IDCANCEL, "OK", 40, 46, 40, 14, BS_DEFPUSHBUTTON)};
    static const WORD playerId = testsupport::RegisterTemplate(BuildTemplate(player));
    static const WORD mainId = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    struct Case {
        WORD dialog;
        int focus;
        WPARAM command;      // what Enter gives
        int drawnAsDefault;  // the one button with the outline, 0 for none
    };
    const Case cases[] = {
        {playerId, 50, IDOK, IDOK},          {playerId, 51, IDOK, IDOK},
        {playerId, IDOK, IDOK, IDOK},        {playerId, IDCANCEL, IDCANCEL, IDCANCEL},
        {mainId, 100, 100, 100},             {mainId, 101, 101, 101},
        {mainId, 106, IDOK, 0},              {mainId, 105, IDOK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog == playerId ? "the player" : "the main window") + ", focus on " + std::to_string(c.focus));
        received.clear();
        static const Case* current;
        current = &c;
        testsupport::RunDialog(c.dialog, nullptr, RecordingProc, [](HWND dialog) {
            testapp::MoveToAPlaceOfItsOwn(dialog);
            SetFocus(GetDlgItem(dialog, current->focus));
            // A window of a test beside this one may pass over the buttons for a moment.
            int outlined = -1;
            testsupport::PumpUntil([&] {
                XRaiseWindow(fl_display, testsupport::XWindowOf(dialog));
                outlined = OutlinedButton(dialog);
                return outlined == current->drawnAsDefault;
            });
            EXPECT_EQ(outlined, current->drawnAsDefault) << "the button drawn with the default's outline";
            testsupport::PressKey(dialog, FL_Enter);
            if (IsWindow(dialog)) EndDialog(dialog, 1);
        });
        EXPECT_EQ(Commands(), std::vector<WPARAM>{c.command});
    }
}

TEST_F(DialogHost, RealEscKeyFromXEndsTheDialog) {
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    // The key goes through the X server here instead of straight to the dialog. The body does not
    // end the dialog, so the result 7 depends on the key arriving.
    INT_PTR result = testsupport::RunDialog(id, nullptr, RecordingProc,
                                            [](HWND dialog) { EXPECT_TRUE(testsupport::XdotoolKey(dialog, "Escape")); });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(Commands(), std::vector<WPARAM>{IDCANCEL});
}

TEST_F(DialogHost, EndDialogDuringInitShowsNothingAndReturnsItsValue) {
    // Static because the lambdas below must convert to plain function pointers and cannot capture.
    // They are reset on a separate line so that a repeated run of the test starts afresh.
    static bool everShown, looked;
    everShown = looked = false;
    auto endAtOnce = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            EndDialog(dialog, 5);
            // The callback waits until the event loop next runs, after this WM_INITDIALOG has
            // returned. It can therefore see a window that the host would show in spite of
            // EndDialog.
            Fl::add_timeout(0.0, [](void* d) {
                everShown = everShown || testsupport::IsOnScreen(static_cast<HWND>(d));
                looked = true;
            }, dialog);
            return 1;
        }
        return 0;
    };
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, endAtOnce, 0), 5);
    // Without this wait everShown could be false merely because the callback had not run yet.
    EXPECT_TRUE(testsupport::PumpUntil([] { return looked; }, 10)) << "the look after the dialog's set-up never ran";
    EXPECT_FALSE(everShown);
    // No FLTK window may remain shown once the dialog has returned.
    EXPECT_EQ(Fl::first_window(), nullptr);
}

TEST_F(DialogHost, MissingOrMalformedTemplateGivesMinusOne) {
    std::vector<BYTE> good = BuildTemplate(MainLikeDialog());
    // Without its last three bytes the template ends in the middle of its data, and the reader has
    // to notice this.
    std::vector<BYTE> cut(good.begin(), good.begin() + static_cast<long>(good.size()) - 3);
    DialogLayout unknownClass = MainLikeDialog();
    unknownClass.windowClass = "NOSUCHCLASS";
    // Here the dialog itself is valid and its only control names an unknown class, so one bad
    // control must make the whole creation fail.
    DialogLayout unknownControl;
    unknownControl.controls = {{"NoSuchControl", "", 5, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10}};
    // An id that has no template registered, in contrast to the three registered but unusable ones
    // below.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(29999), nullptr, RecordingProc, 0), -1);
    for (const std::vector<BYTE>& bytes : {cut, BuildTemplate(unknownClass), BuildTemplate(unknownControl)}) {
        WORD id = testsupport::RegisterTemplate(bytes);
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, RecordingProc, 0), -1);
    }
    EXPECT_TRUE(received.empty());  // the procedure never heard of them
}

// Without a display the dialog cannot be made: -1, and the process goes on (FLTK alone would end it).
TEST(DialogHostWithoutDisplay, GivesMinusOne) {
    // The display is opened once per process, so this can only be tested where no earlier test has
    // opened it. Run together with the others it may be skipped.
    if (fl_display) GTEST_SKIP() << "this process has its display open already";
    // The last argument, 1, replaces a DISPLAY that is already set. The change stays in force for
    // the rest of the process.
    setenv("DISPLAY", ":nonexistent", 1);
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, RecordingProc, 0), -1);
}

TEST_F(DialogHost, NotificationCodesReachTheProcedureUnchanged) {
    DialogLayout layout = MainLikeDialog();
    WORD id = testsupport::RegisterTemplate(BuildTemplate(layout));
    testsupport::RunDialog(id, nullptr, RecordingProc, [](HWND dialog) {
        // Filling the list and moving the focus must not send commands: the two expected below
        // belong to the key and the typed digit alone.
        SendDlgItemMessageA(dialog, 106, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
        SendDlgItemMessageA(dialog, 106, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
        SetFocus(GetDlgItem(dialog, 106));
        testsupport::PressKey(dialog, FL_Down);  // the user moves the selection: LBN_SELCHANGE
        SetFocus(GetDlgItem(dialog, 105));
        testsupport::TypeText(dialog, "4");  // the user types: EN_CHANGE
        EndDialog(dialog, 1);
    });
    std::vector<WPARAM> commands = Commands();
    // An ASSERT, as the elements read next would not exist in a shorter list.
    ASSERT_EQ(commands.size(), 2u);
    // MAKEWPARAM puts the id in the low word and the code in the high word. RecordingProc compares
    // the whole value, so such a notification does not end the dialog.
    EXPECT_EQ(commands[0], MAKEWPARAM(106, LBN_SELCHANGE));
    EXPECT_EQ(commands[1], MAKEWPARAM(105, EN_CHANGE));
}

TEST_F(DialogHost, ClickingTheListSendsOneSelectionChangeAndADoubleClickOneMore) {
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    testsupport::RunDialog(id, nullptr, RecordingProc, [](HWND dialog) {
        SendDlgItemMessageA(dialog, 106, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
        SendDlgItemMessageA(dialog, 106, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
        Fl::flush();  // the list lays its lines out when it is first drawn
        RECT list{};
        GetWindowRect(GetDlgItem(dialog, 106), &list);
        // A point 20 pixels in and 6 down from the list's corner, inside its first line.
        // GetWindowRect works in screen coordinates, while Click takes them relative to the
        // dialog, hence the conversion.
        POINT firstItem{list.left + 20, list.top + 6};
        ScreenToClient(dialog, &firstItem);
        testsupport::Click(dialog, firstItem.x, firstItem.y);
        // The extra 1 marks this as the second click of a double click.
        testsupport::Click(dialog, firstItem.x, firstItem.y, 1);
        EXPECT_EQ(SendDlgItemMessageA(dialog, 106, LB_GETCURSEL, 0, 0), 0);
        EndDialog(dialog, 1);
    });
    // The second click hits the item that is already selected, so it reports LBN_DBLCLK without
    // another LBN_SELCHANGE.
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{MAKEWPARAM(106, LBN_SELCHANGE), MAKEWPARAM(106, LBN_DBLCLK)}));
}

TEST_F(DialogHost, WmSizeComesOnlyAfterInitAndOnlyWhenTheClientSizeChanges) {
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    testsupport::RunDialog(id, nullptr, RecordingProc, [](HWND dialog) {
        RECT window{};
        GetWindowRect(dialog, &window);
        // SWP_NOSIZE makes the two zeros meaningless, so the window only moves.
        SetWindowPos(dialog, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // a move: no size report
        SetWindowPos(dialog, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
        SetWindowPos(dialog, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);  // same size again
        EndDialog(dialog, 1);
    });
    std::vector<LPARAM> sizes;
    // The dialog may not report a size before its procedure has had WM_INITDIALOG, where a program
    // sets up what its size handler uses.
    bool initSeen = false;
    for (const Message& m : received) {
        if (m.message == WM_INITDIALOG) initSeen = true;
        if (m.message == WM_SIZE) {
            EXPECT_TRUE(initSeen);
            sizes.push_back(m.lParam);
        }
    }
    // Of the three calls only the second changes the size, so there is one report. It carries 400
    // by 300, the size given to SetWindowPos, so no frame is subtracted for the client area.
    EXPECT_EQ(sizes, std::vector<LPARAM>{MAKELPARAM(400, 300)});
}

// FLTK reports a window that the window manager minimises as FL_HIDE, and FL_SHOW when it is back.
TEST_F(DialogHost, MinimisingReportsZeroSizeAndRestoringTheFullSize) {
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    testsupport::RunDialog(id, nullptr, RecordingProc, [](HWND dialog) {
        // The two events are passed in by hand, so the test does not depend on a window manager
        // that can minimise.
        Fl::handle(FL_HIDE, static_cast<Fl_Window*>(dialog->widget));
        Fl::handle(FL_SHOW, static_cast<Fl_Window*>(dialog->widget));
        EndDialog(dialog, 1);
    });
    std::vector<LPARAM> sizes;
    for (const Message& m : received) {
        if (m.message == WM_SIZE) sizes.push_back(m.lParam);
    }
    // The restored size is the template's 180 by 108 units in pixels, 270 by 176.
    EXPECT_EQ(sizes, (std::vector<LPARAM>{MAKELPARAM(0, 0), MAKELPARAM(270, 176)}));
}

// A nested dialog disables its owner until it ends, and is placed from the owner's client area.
TEST_F(DialogHost, NestedDialogDisablesItsOwnerUntilItEnds) {
    static WORD innerId;
    static std::vector<int> ownerEnabled;
    // Static data survives a repeated run of the test, which would otherwise find the three old
    // entries in front of its own.
    ownerEnabled.clear();
    DialogLayout inner;
    inner.x = 8;
    inner.y = 8;
    innerId = testsupport::RegisterTemplate(BuildTemplate(inner));
    WORD outerId = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    // Both dialogs use RecordingProc. The outer body runs the inner dialog to its end before it
    // goes on, so the three entries in ownerEnabled show the owner before, during and after it.
    INT_PTR result = testsupport::RunDialog(outerId, nullptr, RecordingProc, [](HWND owner) {
        ownerEnabled.push_back(IsWindowEnabled(owner));
        static HWND theOwner;
        // The inner body cannot capture owner, so it reads the handle from this static.
        theOwner = owner;
        INT_PTR innerResult = testsupport::RunDialog(innerId, owner, RecordingProc, [](HWND dialog) {
            ownerEnabled.push_back(IsWindowEnabled(theOwner));
            RECT ownerRect{}, rect{};
            GetWindowRect(theOwner, &ownerRect);
            GetWindowRect(dialog, &rect);
            EXPECT_EQ(rect.left - ownerRect.left, 12);  // 8 units across
            EXPECT_EQ(rect.top - ownerRect.top, 13);    // 8 units down
            // A click on the owner's Add button does nothing while the nested dialog runs.
            testsupport::Click(theOwner, 10, 10);
            // Esc goes to the nested dialog, which has no controls at all. RecordingProc ends that
            // one with 7, while the owner stays open until it gets its own EndDialog.
            testsupport::PressKey(dialog, FL_Escape);
        });
        EXPECT_EQ(innerResult, 7);
        ownerEnabled.push_back(IsWindowEnabled(owner));
        EndDialog(owner, 2);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ownerEnabled, (std::vector<int>{1, 0, 1}));
    // The record holds the commands of both dialogs. Point 10, 10 lies on "&Add", so a click that
    // got through would add 100 in front of IDCANCEL.
    EXPECT_EQ(Commands(), std::vector<WPARAM>{IDCANCEL});  // no IDC_ADD from the click
}

TEST_F(DialogHost, ClickOnAButtonSendsItsCommand) {
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    testsupport::RunDialog(id, nullptr, RecordingProc, [](HWND dialog) {
        // "&Insert" covers 45 to 90 pixels across and 0 to 23 down, so this point is 5 pixels
        // inside its left edge.
        testsupport::Click(dialog, 50, 10);
        EndDialog(dialog, 1);
    });
    EXPECT_EQ(Commands(), std::vector<WPARAM>{101});
}

TEST_F(DialogHost, InitReturningOneFocusesTheFirstTabStop) {
    WORD id = testsupport::RegisterTemplate(BuildTemplate(MainLikeDialog()));
    testsupport::RunDialog(id, nullptr, RecordingProc, [](HWND dialog) {
        // "&Add" is the first control in the template that can take the focus. RecordingProc
        // returns 1 for WM_INITDIALOG, which lets the host set it there.
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 100));
        EXPECT_EQ(received.front().wParam, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 100)));  // WM_INITDIALOG named it
        EndDialog(dialog, 1);
    });
}

}  // namespace
