// The main window's procedure and layout in a real main window made from the program's template.
#include <FL/Enumerations.H>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_instance.h"
#include "app/main_window.h"
#include "platform/choosers/chooser_seam.h"
#include "platform/windows/message_box_seam.h"
#include "platform/windows/window_object.h"
#include "res/resource_ids.h"
#include "tests/app/window_helpers.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/little_endian.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

LPARAM SizeWord(int width, int height) { return static_cast<LPARAM>((height & 0xFFFF) << 16 | (width & 0xFFFF)); }
WPARAM CommandWord(int id, int code) { return static_cast<WPARAM>((code & 0xFFFF) << 16 | (id & 0xFFFF)); }

RECT placeholderBeforeSetUp{};
std::string placeholderClass;

// MainDlgProc, with a look at the placeholder before the set-up replaces it.
INT_PTR ObservedMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        HWND placeholder = GetDlgItem(window, IDC_ANIMATION);
        placeholderBeforeSetUp = testapp::ClientRectOf(window, placeholder);
        placeholderClass = placeholder ? placeholder->className : "";
    }
    return MainDlgProc(window, message, wParam, lParam);
}

// Runs body in the main window on the screen; returns what the main window ended with.
INT_PTR RunMainWindow(const std::function<void(HWND)>& body, bool closeAfterwards = true) {
    EXPECT_TRUE(testsupport::RegisterMainWindowClass());
    AppInstance = GetModuleHandleA(nullptr);
    return testsupport::RunDialog(static_cast<WORD>(IDD_MAIN), nullptr, ObservedMainProc, [&](HWND window) {
        body(window);
        if (closeAfterwards) testsupport::SendCloseRequest(window);
    });
}

// Counts the choosers asked for and answers each with the next answer (empty: cancel).
class CountingChooser {
public:
    explicit CountingChooser(std::vector<std::string> answers = {}) : answers_(std::move(answers)) {
        platform::AnswerChoosersForTesting([this](const platform::ChooserQuestion& question, std::string* chosen) {
            questions.push_back(question);
            if (next_ >= answers_.size() || answers_[next_].empty()) {
                ++next_;
                return false;
            }
            *chosen = answers_[next_++];
            return true;
        });
    }
    ~CountingChooser() { platform::AnswerChoosersForTesting({}); }
    std::vector<platform::ChooserQuestion> questions;

private:
    std::vector<std::string> answers_;
    std::size_t next_ = 0;
};

LRESULT EntryCount(HWND window) { return SendDlgItemMessageA(window, IDC_BITMAPS, LB_GETCOUNT, 0, 0); }

std::string RateText(HWND window) {
    char text[64] = {};
    GetDlgItemTextA(window, IDC_RATE, text, sizeof text);
    return text;
}

TEST(MainWindowSetUp, RateTwoEmptyListAndTheAnimationAtThePlaceholderCorner) {
    RunMainWindow([](HWND window) {
        EXPECT_EQ(RateText(window), "2");
        EXPECT_EQ(EntryCount(window), 0);

        // The template's static stood there first, although the icon it names does not exist.
        EXPECT_FALSE(placeholderClass.empty());
        EXPECT_NE(placeholderClass, "SysAnimate32");
        EXPECT_GT(placeholderBeforeSetUp.right, placeholderBeforeSetUp.left);
        HWND animation = GetDlgItem(window, IDC_ANIMATION);
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->className, "SysAnimate32");
        EXPECT_EQ(animation->style, 0x50000003u);
        int withId1000 = 0;
        for (HWND child : window->children) withId1000 += IsWindow(child) && child->id == IDC_ANIMATION;
        EXPECT_EQ(withId1000, 1) << "the placeholder is gone";

        RECT box = testapp::ClientRectOf(window, animation);
        EXPECT_EQ(box.left, placeholderBeforeSetUp.left);
        EXPECT_EQ(box.top, placeholderBeforeSetUp.top);
        EXPECT_EQ(box.right - box.left, 32);
        EXPECT_EQ(box.bottom - box.top, 32);
    });
}

// The clip is found by name in the program's resources and plays: its rings change colour, and its white
// border is drawn in the window's own background. Other tests' windows may pass over this one on the shared
// display, so a sample counts only when the ring pixel shows a ring colour and the border matches the
// background beside it.
TEST(MainWindowSetUp, TheCornerPlaysTheEmbeddedClip) {
    RunMainWindow([](HWND window) {
        const std::set<unsigned long> rings = {0xFF0000, 0xFFFF00, 0x0000FF, 0x00FF00, 0xFF00FF};
        std::set<unsigned long> ringColours;
        std::string samples;
        int cleanSamples = 0;
        for (int sample = 0; sample < 60 && ringColours.size() < 3; ++sample) {
            testapp::MoveToAPlaceOfItsOwn(window);
            testsupport::PumpEvents(0.07);
            RECT box = testapp::ClientRectOf(window, GetDlgItem(window, IDC_ANIMATION));
            unsigned long ring = testapp::PixelAt(window, box.left + 2, box.top + 2);
            unsigned long border = testapp::PixelAt(window, box.left, box.top);
            unsigned long background = testapp::PixelAt(window, box.left + 40, box.top + 36);
            samples += " " + std::to_string(ring) + "/" + std::to_string(border) + "/" + std::to_string(background);
            if (!rings.count(ring) || border != background || border == 0xFFFFFF) continue;
            ++cleanSamples;
            ringColours.insert(ring);
        }
        EXPECT_GT(cleanSamples, 0) << "ring/border/background samples:" << samples;
        EXPECT_GE(ringColours.size(), 3u) << "the rings should move at 6 frames per second;" << samples;
    });
}

struct CommandCase {
    const char* name;
    WPARAM command;
    INT_PTR result;
    std::size_t choosers;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Only the whole wParam selects a command: a notification code in the high word does nothing.
const CommandCase kIgnoredCommands[] = {
    {"AddWithNotificationCode", CommandWord(IDC_ADD, 1), 0, 0},
    {"InsertWithNotificationCode", CommandWord(IDC_INSERT, 5), 0, 0},
    {"RemoveWithNotificationCode", CommandWord(IDC_REMOVE, 1), 0, 0},
    {"SaveWithNotificationCode", CommandWord(IDC_SAVE, 0x300), 0, 0},
    {"PlayWithNotificationCode", CommandWord(IDC_PLAY, 1), 0, 0},
    {"AboutWithNotificationCode", CommandWord(IDC_ABOUT, 1), 0, 0},
    {"CancelWithNotificationCode", CommandWord(IDCANCEL, 1), 0, 0},
    {"ListSelectionChange", CommandWord(IDC_BITMAPS, 1 /* LBN_SELCHANGE */), 0, 0},
    {"ListDoubleClick", CommandWord(IDC_BITMAPS, 2 /* LBN_DBLCLK */), 0, 0},
    {"RateFieldChange", CommandWord(IDC_RATE, 0x300 /* EN_CHANGE */), 0, 0},
    {"EnterWithoutDefaultButton", IDOK, 0, 0},
    {"UnknownIdentifier", 999, 0, 0},
};

class IgnoredCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(IgnoredCommandTest, DoesNothing) {
    const CommandCase& c = GetParam();
    CountingChooser chooser({"/"});
    RunMainWindow([&](HWND window) {
        SendDlgItemMessageA(window, IDC_BITMAPS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("/a.bmp"));
        SendDlgItemMessageA(window, IDC_BITMAPS, LB_SETCURSEL, 0, 0);
        EXPECT_EQ(MainDlgProc(window, WM_COMMAND, c.command, 0), c.result);
        EXPECT_EQ(EntryCount(window), 1);
        EXPECT_EQ(SendDlgItemMessageA(window, IDC_BITMAPS, LB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(RateText(window), "2");
        EXPECT_TRUE(testsupport::IsOnScreen(window)) << "the main window must not end";
    });
    EXPECT_EQ(chooser.questions.size(), c.choosers);
}

INSTANTIATE_TEST_SUITE_P(MainDlgProc, IgnoredCommandTest, testing::ValuesIn(kIgnoredCommands),
                         [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// A file that the list takes for a bitmap (only its name matters here).
std::string MakeBitmapFile(const testsupport::TempFolder& folder, const std::string& name) {
    std::ofstream(folder.Path(name)) << "BM";
    return folder.Path(name);
}

// Each button reaches its command, which hands its result back.
TEST(MainDlgProcCommands, EachButtonRunsItsCommand) {
    testsupport::TempFolder folder;
    std::string bitmap = MakeBitmapFile(folder, "a.bmp");
    // Add gets a file; Save and Play are cancelled.
    CountingChooser chooser({bitmap, "", ""});
    RunMainWindow([&](HWND window) {
        EXPECT_EQ(MainDlgProc(window, WM_COMMAND, IDC_INSERT, 0), 0) << "nothing selected";
        EXPECT_EQ(MainDlgProc(window, WM_COMMAND, IDC_SAVE, 0), 0) << "empty list: no chooser";
        EXPECT_EQ(MainDlgProc(window, WM_COMMAND, IDC_REMOVE, 0), 0);
        EXPECT_EQ(MainDlgProc(window, WM_COMMAND, IDC_ADD, 0), 1);
        EXPECT_EQ(EntryCount(window), 1);
        EXPECT_EQ(MainDlgProc(window, WM_COMMAND, IDC_SAVE, 0), 0) << "save chooser cancelled";
        EXPECT_EQ(MainDlgProc(window, WM_COMMAND, IDC_PLAY, 0), 1) << "player ended unseen";
        EXPECT_EQ(MainDlgProc(window, WM_COMMAND, IDC_REMOVE, 0), 1);
        EXPECT_EQ(EntryCount(window), 0);
    });
    ASSERT_EQ(chooser.questions.size(), 3u);
    EXPECT_EQ(chooser.questions[0].kind, platform::ChooserKind::Open);
    EXPECT_EQ(chooser.questions[0].filters.at(0).first, "Bitmaps");
    EXPECT_EQ(chooser.questions[1].kind, platform::ChooserKind::Save);
    EXPECT_EQ(chooser.questions[2].kind, platform::ChooserKind::Open);
    EXPECT_EQ(chooser.questions[2].filters.at(0).first, "AVI Files");
}

// A 2 x 2 bitmap of 24 bits per pixel, written field by field.
void WriteTinyBitmap(const std::string& path) {
    std::vector<std::uint8_t> bytes = {'B', 'M'};
    testsupport::Put32(bytes, 14 + 40 + 16);  // file size
    testsupport::Put32(bytes, 0);             // reserved
    testsupport::Put32(bytes, 14 + 40);       // offset of the rows
    testsupport::Put32(bytes, 40);            // BITMAPINFOHEADER
    testsupport::Put32(bytes, 2);             // width
    testsupport::Put32(bytes, 2);             // height
    testsupport::Put16(bytes, 1);             // planes
    testsupport::Put16(bytes, 24);            // bits per pixel
    for (int field = 0; field < 6; ++field) testsupport::Put32(bytes, 0);  // no compression, sizes, colours
    for (int row = 0; row < 2; ++row) {
        for (std::uint8_t value : {0, 0, 255, 0, 255, 0, 0, 0}) bytes.push_back(value);  // red, green, padding
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// What a Save tells the user: nothing, why it failed, about a frame or about the output itself, or that
// the animation control will not play the clip it saved.
enum class Said { Nothing, FrameReason, OutputReason, ControlWarning };

struct SaveMessageCase {
    const char* name;
    const char* frame;   // a name in the test's folder: good.bmp, png.bmp or gone.bmp
    const char* rate;
    const char* output;  // a name in the test's folder, empty for a cancelled chooser
    Said said;
};

void PrintTo(const SaveMessageCase& c, std::ostream* os) { *os << c.name; }

const SaveMessageCase kSaveMessageCases[] = {
    {"SavedStaysQuiet", "good.bmp", "2", "out.avi", Said::Nothing},
    {"RateZeroDoesNothing", "good.bmp", "0", "out.avi", Said::Nothing},
    {"CancelledChooserDoesNothing", "good.bmp", "2", "", Said::Nothing},
    {"PngNamedBmpNamesTheFrame", "png.bmp", "2", "out.avi", Said::FrameReason},
    {"MissingFrameNamesTheFrame", "gone.bmp", "2", "out.avi", Said::FrameReason},
    {"MissingFolderNamesTheOutputOnce", "good.bmp", "2", "no-such-folder/out.avi", Said::OutputReason},
    {"OutputThatIsTheFrameIsRefused", "good.bmp", "2", "good.bmp", Said::OutputReason},
    {"RateTheControlCannotPlayIsSavedWithAWarning", "good.bmp", "200", "out.avi", Said::ControlWarning},
};

class SaveMessageTest : public testing::TestWithParam<SaveMessageCase> {};

// The Save command tells the user when the clip was not put in place, naming the file it is about, and
// is quiet otherwise; the reason's own words are the writer's.
TEST_P(SaveMessageTest, SaysWhyASaveFailed) {
    const SaveMessageCase& c = GetParam();
    testsupport::TempFolder folder;
    WriteTinyBitmap(folder.Path("good.bmp"));
    std::ofstream(folder.Path("png.bmp"), std::ios::binary) << "\x89PNG\r\n\x1a\n and more";
    const std::string frame = folder.Path(c.frame), output = *c.output ? folder.Path(c.output) : "";
    CountingChooser chooser({output});
    std::vector<platform::MessageBoxQuestion> messages;
    platform::AnswerMessageBoxesForTesting([&](const platform::MessageBoxQuestion& question) {
        messages.push_back(question);
        return IDOK;
    });
    HWND mainWindow = nullptr;
    RunMainWindow([&](HWND window) {
        mainWindow = window;
        SendDlgItemMessageA(window, IDC_BITMAPS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(frame.c_str()));
        SetDlgItemTextA(window, IDC_RATE, c.rate);
        MainDlgProc(window, WM_COMMAND, IDC_SAVE, 0);
    });
    platform::AnswerMessageBoxesForTesting({});
    if (c.said == Said::Nothing) {
        EXPECT_TRUE(messages.empty()) << messages.front().text;
        return;
    }
    ASSERT_EQ(messages.size(), 1u);
    const platform::MessageBoxQuestion& message = messages[0];
    EXPECT_EQ(message.owner, mainWindow);
    EXPECT_EQ(message.caption, "Reelsmith");
    if (c.said == Said::ControlWarning) {
        EXPECT_EQ(message.type, MB_OK | MB_ICONWARNING);
        EXPECT_EQ(message.text, "Reelsmith saved " + output +
                                    ", but its rate of 200 frames a second is more than the 100 the animation "
                                    "control plays, which shows it at 100; the preview player plays it at its own "
                                    "rate.");
        return;
    }
    EXPECT_EQ(message.type, MB_OK | MB_ICONERROR);
    std::string start = "Reelsmith could not save " + output + ": " + (c.said == Said::FrameReason ? frame : "it") + " ";
    EXPECT_EQ(message.text.substr(0, start.size()), start) << message.text;
    std::string reason = message.text.substr(std::min(start.size(), message.text.size()));
    EXPECT_GT(reason.size(), 2u) << message.text;
    EXPECT_NE(reason.compare(0, output.size(), output), 0) << "the output is named once: " << message.text;
    EXPECT_EQ(message.text.back(), '.');
    EXPECT_EQ(message.text.find('\n'), std::string::npos) << "one line";
}

INSTANTIATE_TEST_SUITE_P(SaveAviFile, SaveMessageTest, testing::ValuesIn(kSaveMessageCases),
                         [](const testing::TestParamInfo<SaveMessageCase>& info) { return info.param.name; });

// Files dropped on the frame list reach the list through the main window's procedure.
TEST(MainDlgProcCommands, FilesDroppedOnTheListJoinIt) {
    testsupport::TempFolder folder;
    std::string b = MakeBitmapFile(folder, "b.bmp"), a = MakeBitmapFile(folder, "a.bmp");
    RunMainWindow([&](HWND window) {
        RECT list = testapp::ClientRectOf(window, GetDlgItem(window, IDC_BITMAPS));
        std::string uris = "file://" + b + "\r\nfile://" + a + "\r\n";
        EXPECT_EQ(testsupport::DropUriList(window, list.left + 10, list.top + 10, uris), 1);
        ASSERT_EQ(EntryCount(window), 2);
        char text[300] = {};
        SendDlgItemMessageA(window, IDC_BITMAPS, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::string(text), a);
        // A drop elsewhere on the window (here on Add) adds nothing.
        testsupport::DropUriList(window, 5, 5, uris);
        EXPECT_EQ(EntryCount(window), 2);
    });
}

TEST(MainDlgProcCommands, AboutRunsTheAboutBoxOverTheMainWindow) {
    RunMainWindow([](HWND window) {
        testapp::CloseWindowWhenShown("About Reelsmith");
        EXPECT_EQ(MainDlgProc(window, WM_COMMAND, IDC_ABOUT, 0), 1);
        EXPECT_TRUE(testapp::ClosedWindowWasSeen());
        EXPECT_TRUE(IsWindowEnabled(window)) << "the owner is usable again";
        EXPECT_EQ(RateText(window), "2");
    });
}

TEST(MainDlgProcCommands, CancelEndsTheMainWindowWithOne) {
    INT_PTR result = RunMainWindow([](HWND window) { EXPECT_EQ(MainDlgProc(window, WM_COMMAND, IDCANCEL, 0), 1); },
                                   false);
    EXPECT_EQ(result, 1);
}

// The close box (and so Esc) reach the main window as IDCANCEL.
TEST(MainDlgProcCommands, CloseBoxEndsTheMainWindowWithOne) {
    EXPECT_EQ(RunMainWindow([](HWND window) { testsupport::SendCloseRequest(window); }, false), 1);
}

TEST(MainDlgProcCommands, EscEndsTheMainWindowWithOne) {
    EXPECT_EQ(RunMainWindow([](HWND window) { testsupport::PressKey(window, FL_Escape); }, false), 1);
}

TEST(MainDlgProcCommands, MessagesItDoesNotHandleGiveZero) {
    RunMainWindow([](HWND window) {
        EXPECT_EQ(MainDlgProc(window, WM_CLOSE, 0, 0), 0);
        EXPECT_EQ(MainDlgProc(window, WM_TIMER, 1, 0), 0);
        EXPECT_EQ(MainDlgProc(window, WM_USER, 0, 0), 0);
        EXPECT_TRUE(testsupport::IsOnScreen(window));
    });
}

struct ButtonRow {
    int column;
    int height;
};

void ExpectButtonRow(HWND window, ButtonRow row, const char* when) {
    const int order[] = {IDC_ADD, IDC_INSERT, IDC_REMOVE, IDC_PLAY, IDC_SAVE, IDC_ABOUT};
    for (int i = 0; i < 6; ++i) {
        RECT box = testapp::ClientRectOf(window, GetDlgItem(window, order[i]));
        EXPECT_EQ(box.left, i * row.column) << when << ", button " << i + 1;
        EXPECT_EQ(box.top, 0) << when << ", button " << i + 1;
        EXPECT_EQ(box.right - box.left, row.column) << when << ", button " << i + 1;
        EXPECT_EQ(box.bottom - box.top, row.height) << when << ", button " << i + 1;
    }
}

int ListLineHeight(HWND window) {
    return static_cast<int>(SendDlgItemMessageA(window, IDC_BITMAPS, LB_GETITEMHEIGHT, 0, 0));
}

// The list asks for width x height and may be trimmed to whole lines, never more than one line's worth.
void ExpectListSize(HWND window, int width, int height, const char* when) {
    RECT box = testapp::ClientRectOf(window, GetDlgItem(window, IDC_BITMAPS));
    EXPECT_EQ(box.left, 6) << when;
    EXPECT_EQ(box.top, 88) << when;
    EXPECT_EQ(box.right - box.left, width) << when;
    EXPECT_LE(box.bottom - box.top, height) << when;
    EXPECT_GT(box.bottom - box.top, height - ListLineHeight(window)) << when;
}

// The worked example: 400 x 300 with Add 23 high and the list's corner at 6, 88.
TEST(LayoutMainWindow, WorkedExample) {
    RunMainWindow([](HWND window) {
        RECT add = testapp::ClientRectOf(window, GetDlgItem(window, IDC_ADD));
        ASSERT_EQ(add.bottom - add.top, 23) << "the template's 14 units at 13 pixels per 8";
        EXPECT_EQ(LayoutMainWindow(window, SizeWord(400, 300)), 1);
        ExpectButtonRow(window, {66, 23}, "400 x 300");
        ExpectListSize(window, 388, 206, "400 x 300");
    });
}

struct LayoutCase {
    const char* name;
    int width, height;
    int column;
    int listWidth, listHeight;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayoutCases[] = {
    {"WidthAMultipleOfSix", 396, 300, 66, 384, 206},
    {"TallerWindowKeepsButtonHeight", 400, 700, 66, 388, 606},
    {"NarrowerThanSixColumns", 5, 300, 0, 0, 206},  // 5 - 12 is below zero: the list keeps no width
    // The size word is unsigned: 65535 is the largest width, not -1. A list that wide is beyond what X
    // can show, so only the buttons are checked (listWidth -1).
    {"LargestSizeWordIsUnsigned", 65535, 65535, 10922, -1, -1},
};

class LayoutCaseTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutCaseTest, ButtonsAndListFollowTheSize) {
    const LayoutCase& c = GetParam();
    RunMainWindow([&](HWND window) {
        EXPECT_EQ(MainDlgProc(window, WM_SIZE, 0, SizeWord(c.width, c.height)), 1);
        ExpectButtonRow(window, {c.column, 23}, c.name);
        if (c.listWidth >= 0) ExpectListSize(window, c.listWidth, c.listHeight, c.name);
    });
}

INSTANTIATE_TEST_SUITE_P(LayoutMainWindow, LayoutCaseTest, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// Minimised (0 x 0), then restored: the full layout comes back, as if nothing had happened between.
TEST(LayoutMainWindow, ZeroSizeThenAFullOne) {
    RunMainWindow([](HWND window) {
        EXPECT_EQ(MainDlgProc(window, WM_SIZE, 1 /* SIZE_MINIMIZED */, SizeWord(0, 0)), 1);
        ExpectButtonRow(window, {0, 23}, "0 x 0");
        RECT list = testapp::ClientRectOf(window, GetDlgItem(window, IDC_BITMAPS));
        EXPECT_EQ(list.right - list.left, 0) << "a width below zero counts as zero";
        EXPECT_EQ(list.bottom - list.top, 0) << "a height below zero counts as zero";
        EXPECT_EQ(MainDlgProc(window, WM_SIZE, 0, SizeWord(400, 300)), 1);
        ExpectButtonRow(window, {66, 23}, "400 x 300 after 0 x 0");
        ExpectListSize(window, 388, 206, "400 x 300 after 0 x 0");
    });
}

// Below the template's size the six labels no longer fit: the window manager is asked to keep the window
// at least that large, and a smaller window is still laid out at that size, cut off at its edges.
TEST(LayoutMainWindow, NothingSmallerThanTheTemplate) {
    RunMainWindow([](HWND window) {
        testapp::Size smallest = testapp::SmallestSizeHint(window);
        EXPECT_EQ(smallest.width, 270);
        EXPECT_EQ(smallest.height, 176);
        SetWindowPos(window, nullptr, 0, 0, 61, 28, SWP_NOMOVE | SWP_NOZORDER);
        testsupport::PumpEvents(0.1);
        ExpectButtonRow(window, {45, 23}, "at 61 x 28");
        ExpectListSize(window, 258, 82, "at 61 x 28");
        SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
        testsupport::PumpEvents(0.1);
        ExpectButtonRow(window, {66, 23}, "at 400 x 300");
    });
}

// The list shows a tab in a name as an arrow, the same pixels as a name that holds the arrow itself;
// a path too long for the list shows its file name, which a path cut at the right edge would not.
TEST(FrameList, ShowsTabsAsMarksAndKeepsLongPathsNamesInView) {
    RunMainWindow([](HWND window) {
        testapp::MoveToAPlaceOfItsOwn(window);
        std::string folder = "/home/someone";
        while (folder.size() < 200) folder += "/frames-of-a-long-project";
        const std::string entries[] = {"/tmp/a\tb.bmp", "/tmp/a\u2192b.bmp", folder + "/zz-name.bmp", "/tmp/zz-name.bmp"};
        for (const std::string& entry : entries) {
            SendDlgItemMessageA(window, IDC_BITMAPS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        }
        testsupport::PumpEvents(0.2);
        RECT list = testapp::ClientRectOf(window, GetDlgItem(window, IDC_BITMAPS));
        const int line = ListLineHeight(window);
        auto row = [&](int index, int left, int right) {
            return testapp::PixelsOf(window, RECT{left, list.top + 2 + index * line, right, list.top + 2 + (index + 1) * line});
        };
        // A loaded machine may draw the list late: wait for both lines before comparing them.
        testsupport::PumpUntil([&] { return row(0, list.left + 2, list.right - 2) == row(1, list.left + 2, list.right - 2); },
                               3);
        EXPECT_EQ(row(0, list.left + 2, list.right - 2), row(1, list.left + 2, list.right - 2)) << "the tab is an arrow";
        // The name stands at the end of the long entry's line: the last pixels of that line show the same
        // text as the end of the short entry's line, right-aligned at the last drawn column.
        auto lastInk = [](const std::vector<unsigned long>& pixels, int width) {
            int last = -1;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                if (pixels[i] != 0xFFFFFF && static_cast<int>(i % width) > last) last = static_cast<int>(i % width);
            }
            return last;
        };
        const int width = list.right - list.left - 4;
        const int nameWidth = 40;  // pixels of "-name.bmp" and a little more, inside the name on both lines
        auto tail = [&](const std::vector<unsigned long>& pixels, int end) {
            std::vector<unsigned long> part;
            for (int y = 0; y < line; ++y) {
                for (int x = end - nameWidth; x <= end; ++x) part.push_back(pixels[static_cast<std::size_t>(y * width + x)]);
            }
            return part;
        };
        std::vector<unsigned long> longLine, shortLine;
        int longEnd = -1, shortEnd = -1;
        auto look = [&] {
            longLine = row(2, list.left + 2, list.right - 2);
            shortLine = row(3, list.left + 2, list.right - 2);
            longEnd = lastInk(longLine, width);
            shortEnd = lastInk(shortLine, width);
            return shortEnd > 40 && longEnd > 40 && tail(longLine, longEnd) == tail(shortLine, shortEnd);
        };
        testsupport::PumpUntil(look, 3);  // another test's window may pass over the list for a moment
        ASSERT_GT(shortEnd, 40);
        ASSERT_GT(longEnd, 40);
        EXPECT_EQ(tail(longLine, longEnd), tail(shortLine, shortEnd)) << "the long entry's name is not in view";
    });
}

// What each whole line of the list shows, top to bottom: 'S' the selected entry, 'T' another entry,
// ' ' nothing; and whether a scroll bar stands at its right. Read from the screen.
struct ListView {
    std::string lines;
    bool scrollBar = false;
};

ListView ShownListView(HWND window) {
    constexpr int kFrame = 2, kScrollBarWidth = 16;  // the sunken frame's width and FLTK's scroll bar's
    constexpr unsigned long kWhite = 0xFFFFFF;
    RECT list = testapp::ClientRectOf(window, GetDlgItem(window, IDC_BITMAPS));
    const int line = ListLineHeight(window);
    const int left = list.left + kFrame, right = list.right - kFrame, top = list.top + kFrame;
    const int width = right - left, lines = (list.bottom - kFrame - top) / line;
    std::vector<unsigned long> pixels = testapp::PixelsOf(window, RECT{left, top, right, top + lines * line});
    ListView view;
    if (width <= kScrollBarWidth || pixels.size() != static_cast<std::size_t>(width * lines * line)) return view;
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; };
    for (int i = 0; i < lines; ++i) {
        const int middle = i * line + line / 2;
        char shown = ' ';
        if (at(0, middle) != kWhite) {
            shown = 'S';  // the selection's colour fills the line from its left edge
        } else {
            for (int y = i * line; y < (i + 1) * line && shown == ' '; ++y) {
                for (int x = 0; x < width - kScrollBarWidth; ++x) {
                    if (at(x, y) != kWhite) shown = 'T';
                }
            }
        }
        view.lines.push_back(shown);
    }
    view.scrollBar = at(width - kScrollBarWidth / 2, line / 2) != kWhite && view.lines[0] != 'S';
    return view;
}

// The lines of a list of entries, the last one selected, when first of them are scrolled off its top.
std::string LinesScrolledBy(int entries, int first, int lines) {
    std::string shown;
    for (int i = first; i < first + lines; ++i) shown.push_back(i < entries - 1 ? 'T' : i == entries - 1 ? 'S' : ' ');
    return shown;
}

// The list after a change of the window's size: enlarged, it shows as many entries as fit (from the top
// when all of them fit, with no scroll bar that nothing needs); made smaller, it keeps the selection in
// view. The list holds 14 entries, the last one selected, as after adding them one by one.
struct ListResizeCase {
    const char* name;
    int firstWidth, firstHeight;  // 0: the template's size
    int width, height;
    bool allFit;  // all 14 entries fit the list at the second size
};

void PrintTo(const ListResizeCase& c, std::ostream* os) { *os << c.name; }

const ListResizeCase kListResizeCases[] = {
    {"EnlargedToShowThemAll", 0, 0, 420, 330, true},
    {"EnlargedToShowMoreOfThem", 0, 0, 400, 230, false},
    {"MadeSmallerAgain", 420, 330, 400, 230, false},
};

class ListResizeTest : public testing::TestWithParam<ListResizeCase> {};

TEST_P(ListResizeTest, ShowsAsManyEntriesAsFit) {
    const ListResizeCase& c = GetParam();
    constexpr int kEntries = 14;
    RunMainWindow([&](HWND window) {
        if (c.firstWidth > 0) SetWindowPos(window, nullptr, 0, 0, c.firstWidth, c.firstHeight, SWP_NOMOVE | SWP_NOZORDER);
        for (int i = 1; i <= kEntries; ++i) {
            std::string entry = "/tmp/frames/p" + std::to_string(100 + i).substr(1) + ".bmp";
            LRESULT index = SendDlgItemMessageA(window, IDC_BITMAPS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
            SendDlgItemMessageA(window, IDC_BITMAPS, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        }
        testsupport::PumpEvents(0.1);
        SetWindowPos(window, nullptr, 0, 0, c.width, c.height, SWP_NOMOVE | SWP_NOZORDER);
        testapp::MoveToAPlaceOfItsOwn(window);
        RECT list = testapp::ClientRectOf(window, GetDlgItem(window, IDC_BITMAPS));
        const int lines = (list.bottom - list.top - 4) / ListLineHeight(window);
        ASSERT_EQ(lines >= kEntries, c.allFit) << lines << " lines";
        const std::string expected = LinesScrolledBy(kEntries, c.allFit ? 0 : kEntries - lines, lines);
        ListView view;
        // A loaded machine may draw the list late, and another test's window may pass over it: the window
        // is raised again before each look.
        testsupport::PumpUntil([&] {
            testapp::MoveToAPlaceOfItsOwn(window);
            view = ShownListView(window);
            return view.lines == expected && view.scrollBar != c.allFit;
        }, 3);
        EXPECT_EQ(view.lines, expected);
        EXPECT_EQ(view.scrollBar, !c.allFit);
    });
}

INSTANTIATE_TEST_SUITE_P(FrameList, ListResizeTest, testing::ValuesIn(kListResizeCases),
                         [](const testing::TestParamInfo<ListResizeCase>& info) { return info.param.name; });

// The last entry brought into view from the top, by LB_SETCURSEL or by the End key, stands on the list's
// last line: the list does not scroll past it.
TEST(FrameList, ShowsTheLastEntryOnItsLastLine) {
    constexpr int kEntries = 14;
    RunMainWindow([&](HWND window) {
        testapp::MoveToAPlaceOfItsOwn(window);
        for (int i = 1; i <= kEntries; ++i) {
            std::string entry = "/tmp/frames/p" + std::to_string(100 + i).substr(1) + ".bmp";
            SendDlgItemMessageA(window, IDC_BITMAPS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        }
        RECT list = testapp::ClientRectOf(window, GetDlgItem(window, IDC_BITMAPS));
        const int lines = (list.bottom - list.top - 4) / ListLineHeight(window);
        ASSERT_LT(lines, kEntries / 2);
        const std::string expected = LinesScrolledBy(kEntries, kEntries - lines, lines);
        for (const char* how : {"LB_SETCURSEL", "End"}) {
            SendDlgItemMessageA(window, IDC_BITMAPS, LB_SETCURSEL, 0, 0);
            if (std::string(how) == "End") {
                SetFocus(GetDlgItem(window, IDC_BITMAPS));
                testsupport::PressKey(window, FL_End);
            } else {
                SendDlgItemMessageA(window, IDC_BITMAPS, LB_SETCURSEL, kEntries - 1, 0);
            }
            ASSERT_EQ(SendDlgItemMessageA(window, IDC_BITMAPS, LB_GETCURSEL, 0, 0), kEntries - 1) << how;
            ListView view;
            testsupport::PumpUntil([&] {
                testapp::MoveToAPlaceOfItsOwn(window);
                view = ShownListView(window);
                return view.lines == expected;
            }, 3);
            EXPECT_EQ(view.lines, expected) << how;
        }
    });
}

// A real change of the window's size reaches the layout through the dialog host's size message.
TEST(LayoutMainWindow, FollowsARealResize) {
    RunMainWindow([](HWND window) {
        RECT frame{};
        GetWindowRect(window, &frame);
        SetWindowPos(window, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
        testsupport::PumpEvents(0.1);
        RECT client{};
        GetClientRect(window, &client);
        ASSERT_GT(client.right, 300);
        ExpectButtonRow(window, {client.right / 6, 23}, "after resizing");
        ExpectListSize(window, client.right - 12, client.bottom - 94, "after resizing");
    });
}

}  // namespace
