// Message boxes: a real modal window over its owner that shows the text and the icon, and ends with IDOK
// however it is closed.
#include <gtest/gtest.h>  // before FLTK, whose X11 headers define names that googletest uses

#include <chrono>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <unistd.h>

#include <functional>
#include <string>

#include "platform/win32.h"
#include "platform/windows/message_box_seam.h"
#include "platform/windows/window_object.h"
#include "tests/app/window_helpers.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/template_builder.h"

namespace {

using testsupport::BuildTemplate;
using testsupport::DialogLayout;

// What the test saw of the box while it was on the screen.
struct SeenBox {
    bool shown = false;
    std::string caption, text;
    bool ownerEnabled = true;
    RECT box{}, owner{};
    unsigned long iconCentre = 0, iconCorner = 0;
    testapp::WindowManagerHints hints;
    unsigned long ownerWindow = 0;
};

// What a busy display may take: for the box to reach the screen, and then for its icon to be drawn.
constexpr auto kBoxShows = std::chrono::seconds(20);
constexpr auto kIconDrawn = std::chrono::seconds(10);

// Where the tests look at the icon, left of its middle: on the error icon's disc, on the warning's edge.
constexpr unsigned long kErrorIconLeftOfMiddle = 0xCC0000u;
constexpr unsigned long kWarningIconLeftOfMiddle = 0x604000u;

std::function<void(HWND box)> closeBox;
SeenBox seen;
HWND theOwner = nullptr;
unsigned long expectedIcon = 0;
std::chrono::steady_clock::time_point boxDeadline;

std::string TextOf(HWND window) {
    char text[1024] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

HWND ShownBox() {
    HWND box = platform::MessageBoxShownForTesting();
    return box && testsupport::IsOnScreen(box) ? box : nullptr;
}

void LookAtTheBox(void*) {
    HWND box = ShownBox();
    if (!box) {
        if (std::chrono::steady_clock::now() < boxDeadline) {
            Fl::repeat_timeout(0.02, LookAtTheBox);
            return;
        }
        ADD_FAILURE() << "the message box did not reach the screen within " << kBoxShows.count() << " s";
        if (HWND made = platform::MessageBoxShownForTesting()) EndDialog(made, IDOK);
        return;
    }
    // Other tests' windows may stand on the same place of the shared display: the box comes to the top.
    XRaiseWindow(fl_display, fl_xid(dynamic_cast<Fl_Window*>(box->widget)));
    seen.shown = true;
    seen.caption = TextOf(box);
    for (HWND child : box->children) {
        if (child->className == "static" && !TextOf(child).empty()) seen.text = TextOf(child);
    }
    seen.ownerEnabled = IsWindowEnabled(theOwner);
    GetWindowRect(box, &seen.box);
    GetWindowRect(theOwner, &seen.owner);
    seen.hints = testapp::WindowManagerHintsOf(testsupport::XWindowOf(box));
    seen.ownerWindow = testsupport::XWindowOf(theOwner);
    RECT icon{}, client{};
    GetWindowRect(GetDlgItem(box, 20), &icon);
    GetWindowRect(box, &client);
    const int centreX = (icon.left + icon.right) / 2 - client.left, centreY = (icon.top + icon.bottom) / 2 - client.top;
    // The box may not be drawn yet on a busy machine, and a window of a test beside this one may still
    // pass over it: looks until the icon that the box should have shows, raised each time.
    const auto deadline = std::chrono::steady_clock::now() + kIconDrawn;
    for (;;) {
        seen.iconCentre = testapp::PixelAt(box, centreX - 8, centreY);
        if (seen.iconCentre == expectedIcon || std::chrono::steady_clock::now() >= deadline) break;
        XRaiseWindow(fl_display, fl_xid(dynamic_cast<Fl_Window*>(box->widget)));
        testsupport::PumpEvents(0.05);
    }
    seen.iconCorner = testapp::PixelAt(box, icon.left - client.left, icon.top - client.top);  // outside the disc
    closeBox(box);
}

// Runs a message box over an owner dialog and closes it with close once its icon shows the colour
// expected left of its middle (or the wait for it ran out); returns what MessageBoxA returned.
int RunBox(const std::string& text, UINT type, unsigned long icon, std::function<void(HWND box)> close) {
    seen = {};
    closeBox = std::move(close);
    expectedIcon = icon;
    DialogLayout ownerLayout;
    ownerLayout.cx = 240;
    ownerLayout.cy = 160;
    ownerLayout.title = "Owner";
    static WORD ownerId = testsupport::RegisterTemplate(BuildTemplate(ownerLayout));
    static int result;
    static std::string shownText;
    static UINT shownType;
    result = -1;
    shownText = text;
    shownType = type;
    // The owner's own time covers its showing, the box's and the look at its icon.
    const double ownerSeconds = 10 + std::chrono::duration<double>(kBoxShows + kIconDrawn).count();
    INT_PTR ran = testsupport::RunDialog(ownerId, nullptr, [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        return message == WM_INITDIALOG ? 1 : 0;
    }, [](HWND owner) {
        theOwner = owner;
        // A place of this process's own on the shared display, away from where other tests' windows open.
        const int slot = static_cast<int>(getpid() % 24);
        SetWindowPos(owner, nullptr, 60 + (slot % 3) * 380, 150 + (slot / 3) * 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        boxDeadline = std::chrono::steady_clock::now() + kBoxShows;
        Fl::add_timeout(0.02, LookAtTheBox);
        result = MessageBoxA(owner, shownText.c_str(), "Reelsmith", shownType);
        Fl::remove_timeout(LookAtTheBox);
        EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
        EndDialog(owner, 1);
    }, 0, ownerSeconds);
    EXPECT_NE(ran, testsupport::kDialogTimedOut) << "the owner did not reach the screen, or its box did not end, within "
                                                 << ownerSeconds << " s";
    return result;
}

struct CloseCase {
    const char* name;
    std::function<void(HWND box)> close;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class MessageBoxCloses : public testing::TestWithParam<CloseCase> {};

TEST_P(MessageBoxCloses, ShowsTheTextOverItsDisabledOwnerAndGivesIdok) {
    const std::string text = "Reelsmith could not save clip.avi: shot & frame.bmp is not a bitmap.";
    EXPECT_EQ(RunBox(text, MB_OK | MB_ICONERROR, kErrorIconLeftOfMiddle, GetParam().close), IDOK);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, "Reelsmith");
    EXPECT_EQ(seen.text, text) << "'&' stands as it is";
    EXPECT_FALSE(seen.ownerEnabled);
    // Centred over the owner, give or take the rounding to dialog units.
    int boxCentreX = (seen.box.left + seen.box.right) / 2, ownerCentreX = (seen.owner.left + seen.owner.right) / 2;
    int boxCentreY = (seen.box.top + seen.box.bottom) / 2, ownerCentreY = (seen.owner.top + seen.owner.bottom) / 2;
    EXPECT_NEAR(boxCentreX, ownerCentreX, 8);
    EXPECT_NEAR(boxCentreY, ownerCentreY, 8);
    EXPECT_EQ(seen.hints.transientFor, seen.ownerWindow) << "it stands over its owner";
    EXPECT_EQ(seen.hints.windowType, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_EQ(seen.hints.motifFunctions, 4 | 32) << "Motif functions: it moves and closes, no more";
    EXPECT_EQ(seen.iconCentre, kErrorIconLeftOfMiddle) << "the error icon";
    EXPECT_NE(seen.iconCorner, kErrorIconLeftOfMiddle);
}

INSTANTIATE_TEST_SUITE_P(
    MessageBoxA, MessageBoxCloses,
    testing::Values(CloseCase{"Enter", [](HWND box) { testsupport::PressKey(box, FL_Enter); }},
                    CloseCase{"Escape", [](HWND box) { testsupport::PressKey(box, FL_Escape); }},
                    // The disabled owner below the pointer must not swallow the key on its way to the box.
                    CloseCase{"EscapeWithThePointerOverTheOwner",
                              [](HWND box) {
                                  Fl::belowmouse(theOwner->widget);
                                  testsupport::PressKey(box, FL_Escape);
                              }},
                    CloseCase{"CloseBox", [](HWND box) { testsupport::SendCloseRequest(box); }},
                    CloseCase{"ClickOnOk",
                              [](HWND box) {
                                  RECT button{}, client{};
                                  GetWindowRect(GetDlgItem(box, IDOK), &button);
                                  GetWindowRect(box, &client);
                                  testsupport::Click(box, (button.left + button.right) / 2 - client.left,
                                                     (button.top + button.bottom) / 2 - client.top);
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// A path longer than a line is broken at its slashes: every line fits the screen, and no character is lost.
TEST(MessageBoxA, WrapsALongPathAtItsSlashes) {
    std::string path = "/home/someone";
    while (path.size() < 280) path += "/a-rather-long-folder-name";
    const std::string text = "Reelsmith could not save " + path + "/clip.avi: the folder does not exist.";
    EXPECT_EQ(RunBox(text, MB_OK | MB_ICONWARNING, kWarningIconLeftOfMiddle,
                     [](HWND box) { testsupport::PressKey(box, FL_Escape); }),
              IDOK);
    ASSERT_TRUE(seen.shown);
    std::string joined;
    int lines = 0;
    std::size_t start = 0;
    while (start <= seen.text.size()) {
        std::size_t end = std::min(seen.text.find('\n', start), seen.text.size());
        std::string line = seen.text.substr(start, end - start);
        if (!joined.empty() && joined.back() != '/') joined += ' ';
        joined += line;
        ++lines;
        start = end + 1;
    }
    EXPECT_GT(lines, 2);
    EXPECT_EQ(joined, text);
    EXPECT_LT(seen.box.right - seen.box.left, Fl::w());
    EXPECT_EQ(seen.iconCentre, kWarningIconLeftOfMiddle) << "the warning icon";
}

TEST(MessageBoxA, TheSeamAnswersInPlaceOfAWindow) {
    platform::MessageBoxQuestion asked;
    platform::AnswerMessageBoxesForTesting([&](const platform::MessageBoxQuestion& question) {
        asked = question;
        return IDOK;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", nullptr, MB_ICONEXCLAMATION), IDOK);
    platform::AnswerMessageBoxesForTesting({});
    EXPECT_EQ(asked.text, "text");
    EXPECT_EQ(asked.caption, "Error");
    EXPECT_EQ(asked.type, MB_ICONWARNING);
}

}  // namespace
