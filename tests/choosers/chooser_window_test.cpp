// The real chooser window, typed into with real key presses under X. These tests take the keyboard
// focus of the display, so CTest runs them one at a time under the resource lock "x_keyboard".
#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <FL/Fl_Window.H>
#include <FL/x.H>

#include "platform/choosers/chooser_seam.h"
#include "platform/win32.h"
#include "app/chooser_requests.h"
#include "tests/app/window_helpers.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/template_builder.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::ChooserKind;

namespace fs = std::filesystem;

class ChooserWindow : public ::testing::Test {
protected:
    void SetUp() override { platform::ForgetChosenFoldersForTesting(); }
    testsupport::TempWorkingFolder working_{"reelsmith-chooser-window"};
    const fs::path& folder_ = working_.path();
};

// The real chooser window, driven by xdotool from another thread while the chooser's loop runs here.
// Keys are real (XTEST) key presses into the focused chooser: keys sent to the window with XSendEvent
// garble the name field, whose completion takes each synthetic key as a new name. Under load a key can
// come before the field is ready, or another test can take the focus: the name is typed again (into the
// chooser found afresh, as a refused name opens it again) until it closes, and after ten tries it is
// cancelled, so that the test fails instead of hanging (a focus that never comes is given up on too).
// before are keys pressed ahead of the typing, such as "ctrl+a" to select the field's text.
void TypeIntoChooser(const std::string& title, const std::string& typed, const std::string& before = "") {
    std::string script =
        "find() { xdotool search --all --onlyvisible --pid " + std::to_string(getpid()) + " --name '" + title +
        "' 2>/dev/null | head -1; }\n"
        "for i in $(seq 10); do\n"
        "  for j in $(seq 50); do w=$(find); [ -n \"$w\" ] && break; sleep 0.1; done\n"
        "  [ -z \"$w\" ] && exit 0\n"
        "  timeout 5 xdotool windowfocus --sync $w sleep 0.3 " + (before.empty() ? "" : "key --delay 30 " + before + " ") +
        "type --delay 30 '" + typed + "'\n"  // "type" takes the rest
        "  timeout 5 xdotool sleep 0.2 key Return\n"
        "  sleep 0.5\n"
        "  [ -z \"$(find)\" ] && exit 0\n"
        "done\n"
        // A refused name can leave a message over the chooser, which takes the first Esc.
        "for i in 1 2 3; do\n"
        "  timeout 5 xdotool windowfocus --sync $w key Escape; sleep 0.5\n"
        "  [ -z \"$(find)\" ] && exit 0\n"
        "done\n";
    if (std::FILE* shell = popen("bash >/dev/null 2>&1", "w")) {
        std::fputs(script.c_str(), shell);
        pclose(shell);
    }
}

// A chooser that the typing has not closed by then (its name refused, and the chooser opened again after
// the typing had seen it go) is cancelled, as its close box would, so that the test fails instead of hanging.
constexpr double kChooserDeadlineSeconds = 45;

struct ChooserDeadline {
    std::string title;
    bool passed = false;
};

void CancelChooserPastItsDeadline(void* data) {
    auto* deadline = static_cast<ChooserDeadline*>(data);
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        if (window->label() && deadline->title == window->label()) {
            deadline->passed = true;
            window->do_callback();
            break;
        }
    }
    Fl::repeat_timeout(1.0, CancelChooserPastItsDeadline, data);
}

// Runs the typing beside the chooser; once the chooser has returned, the event loop keeps running (so
// that the closed chooser really leaves the screen) until the typing has seen it go.
class ChooserDriver {
public:
    ChooserDriver(const std::string& title, const std::string& typed, const std::string& before = "")
        : deadline_{title},
          thread_([this, title, typed, before] {
              TypeIntoChooser(title, typed, before);
              done_ = true;
          }) {
        Fl::add_timeout(kChooserDeadlineSeconds, CancelChooserPastItsDeadline, &deadline_);
    }
    ~ChooserDriver() {
        testsupport::PumpUntil([this] { return done_.load(); }, 20);
        thread_.join();
        Fl::remove_timeout(CancelChooserPastItsDeadline, &deadline_);
        if (deadline_.passed) ADD_FAILURE() << "the chooser \"" << deadline_.title << "\" was still open after "
                                            << kChooserDeadlineSeconds << " s of typing into it";
    }

private:
    ChooserDeadline deadline_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

void CountTicks(void* data) {
    ++*static_cast<int*>(data);
    Fl::repeat_timeout(0.05, CountTicks, data);
}

TEST_F(ChooserWindow, OpenTakesATypedNameAndTimersKeepRunning) {
    std::ofstream(folder_ / "typed.bmp") << "x";
    std::string bitmap = (folder_ / "typed.bmp").string();
    int ticks = 0;
    Fl::add_timeout(0.05, CountTicks, &ticks);
    BOOL result = FALSE;
    char buffer[kPathBufferSize];
    {
        ChooserDriver driver("Open", "typed.bmp");
        OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
        result = GetOpenFileNameA(&request);
    }
    Fl::remove_timeout(CountTicks, &ticks);
    ASSERT_EQ(result, TRUE);
    EXPECT_EQ(std::string(buffer), bitmap);
    EXPECT_GT(ticks, 3);  // the chooser's loop kept the program's timers (its animation) going
}

TEST_F(ChooserWindow, SaveTakesANewName) {
    BOOL result = FALSE;
    char buffer[kPathBufferSize];
    {
        ChooserDriver driver("Save As", "made");
        OPENFILENAMEA request = SaveClipRequest(nullptr, buffer);
        result = GetSaveFileNameA(&request);
    }
    ASSERT_EQ(result, TRUE);
    EXPECT_EQ(std::string(buffer), (folder_ / "made").string());
}

// A name typed from "/" or "~" is taken as it stands, wherever the chooser shows: typed after the folder
// that the field shows, over the field's text once it is selected, or into the cleared field. A plain
// name typed over the selected text is a name in the folder that the chooser shows.
struct TypedPathCase {
    const char* name;
    ChooserKind kind;
    const char* before;    // keys pressed first: none, "ctrl+a" (select the field's text), or clearing it
    const char* typed;     // with FOLDER for a folder beside the current one, which the chooser does not show
    const char* expected;  // the same, HOME for the test's home folder
    bool opensInFolder = false;  // the request names FOLDER as the chooser's first folder
};

constexpr char kClearField[] = "End shift+Home BackSpace";

void PrintTo(const TypedPathCase& c, std::ostream* out) { *out << c.name; }

std::string Replaced(std::string text, const std::string& word, const std::string& by) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size())) {
        text.replace(at, word.size(), by);
    }
    return text;
}

class ChooserWindowTypedPath : public ChooserWindow, public testing::WithParamInterface<TypedPathCase> {};

TEST_P(ChooserWindowTypedPath, TakesThePathAsItStands) {
    const TypedPathCase& c = GetParam();
    fs::path other = folder_ / "elsewhere", home = folder_ / "home";
    fs::create_directories(other);
    fs::create_directories(home);
    std::ofstream(other / "far.bmp") << "x";
    std::ofstream(home / "near.bmp") << "x";
    std::ofstream(folder_ / "far.bmp") << "x";  // the same name where the chooser opens: not taken instead
    std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    const std::string typed = Replaced(c.typed, "FOLDER", other.string());
    const std::string expected = Replaced(Replaced(c.expected, "FOLDER", other.string()), "HOME", home.string());
    BOOL result = FALSE;
    char buffer[kPathBufferSize];
    {
        ChooserDriver driver(c.kind == ChooserKind::Open ? "Open" : "Save As", typed, c.before);
        OPENFILENAMEA request = c.kind == ChooserKind::Open ? OpenBitmapRequest(nullptr, buffer) : SaveClipRequest(nullptr, buffer);
        if (c.opensInFolder) request.lpstrInitialDir = other.c_str();
        result = c.kind == ChooserKind::Open ? GetOpenFileNameA(&request) : GetSaveFileNameA(&request);
    }
    setenv("HOME", previousHome.c_str(), 1);
    ASSERT_EQ(result, TRUE);
    EXPECT_EQ(std::string(buffer), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, ChooserWindowTypedPath,
    testing::Values(TypedPathCase{"OpenAbsolute", ChooserKind::Open, "", "FOLDER/far.bmp", "FOLDER/far.bmp"},
                    TypedPathCase{"OpenFromHome", ChooserKind::Open, "", "~/near.bmp", "HOME/near.bmp"},
                    TypedPathCase{"SaveAbsoluteNewName", ChooserKind::Save, "", "FOLDER/new.avi", "FOLDER/new.avi"},
                    TypedPathCase{"SaveFromHome", ChooserKind::Save, "", "~/made", "HOME/made"},
                    TypedPathCase{"OpenAbsoluteOverSelected", ChooserKind::Open, "ctrl+a", "FOLDER/far.bmp",
                                  "FOLDER/far.bmp"},
                    TypedPathCase{"OpenFromHomeOverSelected", ChooserKind::Open, "ctrl+a", "~/near.bmp",
                                  "HOME/near.bmp"},
                    TypedPathCase{"SaveAbsoluteOverSelected", ChooserKind::Save, "ctrl+a", "FOLDER/new.avi",
                                  "FOLDER/new.avi"},
                    TypedPathCase{"SaveFromHomeOverSelected", ChooserKind::Save, "ctrl+a", "~/made", "HOME/made"},
                    TypedPathCase{"OpenAbsoluteIntoCleared", ChooserKind::Open, kClearField, "FOLDER/far.bmp",
                                  "FOLDER/far.bmp"},
                    TypedPathCase{"SaveFromHomeIntoCleared", ChooserKind::Save, kClearField, "~/made", "HOME/made"},
                    TypedPathCase{"OpenNameOverSelected", ChooserKind::Open, "ctrl+a", "far.bmp", "FOLDER/far.bmp", true},
                    TypedPathCase{"SaveNameOverSelected", ChooserKind::Save, "ctrl+a", "new.avi", "FOLDER/new.avi", true}),
    [](const auto& info) { return std::string(info.param.name); });

// 1 when a widget labelled text is in group but hidden, 2 when it is shown, 0 when there is none.
int LabelledWidget(Fl_Group* group, const std::string& text) {
    for (int i = 0; group && i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (child->label() && child->label() == text) return child->visible() ? 2 : 1;
        if (int found = LabelledWidget(child->as_group(), text)) return found;
    }
    return 0;
}

struct PreviewSwitch {
    int seen = 0;
    int looksLeft = 200;
};

// The preview is off and cannot be turned on: it would show "?" for every bitmap.
void LookForThePreviewSwitch(void* data) {
    auto* look = static_cast<PreviewSwitch*>(data);
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        if (!window->label() || std::string(window->label()) != "Open") continue;
        look->seen = LabelledWidget(window, "Preview");
        window->do_callback();  // what the close box does: cancel
        return;
    }
    if (--look->looksLeft > 0) Fl::repeat_timeout(0.05, LookForThePreviewSwitch, data);
}

TEST_F(ChooserWindow, ThePreviewIsOff) {
    PreviewSwitch look;  // seen 1: the switch is there but hidden
    Fl::add_timeout(0.05, LookForThePreviewSwitch, &look);
    char buffer[kPathBufferSize];
    OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
    EXPECT_EQ(GetOpenFileNameA(&request), FALSE);
    Fl::remove_timeout(LookForThePreviewSwitch, &look);
    EXPECT_EQ(look.seen, 1);
}

// What the test saw of the chooser over its owner, before it cancelled it.
struct ChooserOverOwner {
    HWND owner = nullptr;
    bool seen = false;
    int centreX = 0, centreY = 0;
    testapp::WindowManagerHints hints;
    int looksLeft = 400;
};

void LookAtTheChooser(void* data) {
    auto* look = static_cast<ChooserOverOwner*>(data);
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        if (!window->label() || std::string(window->label()) != "Open" || !window->shown()) continue;
        look->seen = true;
        look->centreX = window->x() + window->w() / 2;
        look->centreY = window->y() + window->h() / 2;
        look->hints = testapp::WindowManagerHintsOf(fl_xid(window));
        window->do_callback();  // cancel
        return;
    }
    if (--look->looksLeft > 0) Fl::repeat_timeout(0.05, LookAtTheChooser, data);
}

// The chooser stands centred over the window that asks, not under the pointer, and is its dialog for the
// window manager: transient for it, of the dialog type, resizable but neither minimised nor maximised.
TEST_F(ChooserWindow, StandsCentredOverItsOwnerAsItsDialog) {
    testsupport::DialogLayout layout;
    static WORD ownerId = testsupport::RegisterTemplate(testsupport::BuildTemplate(layout));
    static ChooserOverOwner look;
    look = {};
    testsupport::RunDialog(ownerId, nullptr, [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        return message == WM_INITDIALOG;
    }, [](HWND owner) {
        SetWindowPos(owner, nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // away from the screen's edges
        look.owner = owner;
        Fl::add_timeout(0.05, LookAtTheChooser, &look);
        char buffer[kPathBufferSize];
        OPENFILENAMEA request = OpenBitmapRequest(owner, buffer);
        EXPECT_EQ(GetOpenFileNameA(&request), FALSE);
        Fl::remove_timeout(LookAtTheChooser, &look);
        RECT client{};
        GetClientRect(owner, &client);
        POINT centre{client.right / 2, client.bottom / 2};
        ClientToScreen(owner, &centre);
        ASSERT_TRUE(look.seen) << "no chooser within twenty seconds";
        EXPECT_NEAR(look.centreX, centre.x, 1);
        EXPECT_NEAR(look.centreY, centre.y, 1);
        EXPECT_EQ(look.hints.transientFor, testsupport::XWindowOf(owner));
        EXPECT_EQ(look.hints.windowType, "_NET_WM_WINDOW_TYPE_DIALOG");
        EXPECT_EQ(look.hints.motifFunctions, 2 | 4 | 32) << "Motif functions: resize 2, move 4, close 32";
        EndDialog(owner, 1);
    }, 0, 30);
}

}  // namespace
