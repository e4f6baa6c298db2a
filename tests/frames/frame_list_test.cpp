// Add, Insert and Remove on the list of a real main window, with the open chooser answered by the test.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frames/frame_list.h"
#include "platform/choosers/chooser_seam.h"
#include "res/resource_ids.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Ends on IDCANCEL and does nothing else: the commands under test are called directly.
INT_PTR PlainMainProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return 1;
    if (message == WM_COMMAND && wParam == IDCANCEL) EndDialog(window, 1);
    return 0;
}

// A file to choose, which the list takes for a bitmap (the open chooser takes existing files only), in
// the folder or a folder inside it.
std::string MakeBitmapFile(const testsupport::TempFolder& folder, const std::string& relative) {
    fs::path file = folder.path() / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "BM";
    return file.string();
}

// Answers choosers from a queue (nullopt: cancel) and keeps every question asked.
class ScriptedChooser {
public:
    ScriptedChooser() {
        platform::AnswerChoosersForTesting([this](const platform::ChooserQuestion& question, std::string* chosen) {
            questions.push_back(question);
            if (answers.empty() || !answers.front()) {
                if (!answers.empty()) answers.pop_front();
                return false;
            }
            *chosen = *answers.front();
            answers.pop_front();
            return true;
        });
    }
    ~ScriptedChooser() { platform::AnswerChoosersForTesting({}); }

    std::deque<std::optional<std::string>> answers;
    std::vector<platform::ChooserQuestion> questions;
};

std::vector<std::string> Entries(HWND window) {
    std::vector<std::string> entries;
    LRESULT count = SendDlgItemMessageA(window, IDC_BITMAPS, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[300] = {};
        SendDlgItemMessageA(window, IDC_BITMAPS, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.emplace_back(text);
    }
    return entries;
}

LRESULT Selection(HWND window) { return SendDlgItemMessageA(window, IDC_BITMAPS, LB_GETCURSEL, 0, 0); }

void Fill(HWND window, const std::vector<std::string>& entries, int selection) {
    for (const std::string& entry : entries) {
        SendDlgItemMessageA(window, IDC_BITMAPS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    SendDlgItemMessageA(window, IDC_BITMAPS, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

// Runs body in a main window on the screen, then closes it as the close box does.
void InMainWindow(const std::function<void(HWND)>& body) {
    ASSERT_TRUE(testsupport::RegisterMainWindowClass());
    INT_PTR result = testsupport::RunDialog(static_cast<WORD>(IDD_MAIN), nullptr, PlainMainProc, [&](HWND window) {
        body(window);
        testsupport::SendCloseRequest(window);
    });
    EXPECT_EQ(result, 1);
}

enum class Command { Add, Insert, Remove };

struct Step {
    Command command;
    const char* answer;  // the file the chooser gives, relative to the folder; null: cancelled
    int result;          // what the command returns
};

struct FrameListCase {
    const char* name;
    std::vector<std::string> entries;  // relative names, in the folder
    int selection;                     // -1: none
    std::vector<Step> steps;
    std::vector<std::string> expectedEntries;
    int expectedSelection;
    std::size_t choosersShown;
};

void PrintTo(const FrameListCase& c, std::ostream* os) { *os << c.name; }

const FrameListCase kCases[] = {
    {"AddToEmptyList", {}, -1, {{Command::Add, "a.bmp", 1}}, {"a.bmp"}, 0, 1},
    {"AddWhileSelectedAppends", {"a.bmp", "b.bmp", "c.bmp"}, 0, {{Command::Add, "d.bmp", 1}},
     {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}, 3, 1},
    {"TwoAddsKeepTheirOrder", {}, -1, {{Command::Add, "z.bmp", 1}, {Command::Add, "a.bmp", 1}}, {"z.bmp", "a.bmp"}, 1, 2},
    {"SameFileTwiceGivesTwoEntries", {}, -1, {{Command::Add, "a.bmp", 1}, {Command::Add, "a.bmp", 1}},
     {"a.bmp", "a.bmp"}, 1, 2},
    {"AnyFileTypeIsListed", {}, -1, {{Command::Add, "notes.txt", 1}}, {"notes.txt"}, 0, 1},
    {"InsertIntoEmptyListShowsNoChooser", {}, -1, {{Command::Insert, "a.bmp", 0}}, {}, -1, 0},
    {"InsertWithoutSelectionShowsNoChooser", {"a.bmp", "b.bmp"}, -1, {{Command::Insert, "x.bmp", 0}},
     {"a.bmp", "b.bmp"}, -1, 0},
    {"InsertBeforeEntryZero", {"a.bmp", "b.bmp"}, 0, {{Command::Insert, "x.bmp", 1}}, {"x.bmp", "a.bmp", "b.bmp"}, 0, 1},
    {"InsertNeverAppends", {"a.bmp", "b.bmp", "c.bmp"}, 2, {{Command::Insert, "x.bmp", 1}},
     {"a.bmp", "b.bmp", "x.bmp", "c.bmp"}, 2, 1},
    {"TwoInsertsInARow", {"a.bmp", "b.bmp", "c.bmp"}, 1, {{Command::Insert, "x.bmp", 1}, {Command::Insert, "y.bmp", 1}},
     {"a.bmp", "y.bmp", "x.bmp", "b.bmp", "c.bmp"}, 1, 2},
    {"RemoveTheOnlyEntryThenRemoveAgain", {"a.bmp"}, 0, {{Command::Remove, nullptr, 1}, {Command::Remove, nullptr, 0}},
     {}, -1, 0},
    {"RemoveAMiddleEntry", {"a.bmp", "b.bmp", "c.bmp"}, 1, {{Command::Remove, nullptr, 1}}, {"a.bmp", "c.bmp"}, -1, 0},
    {"RemoveWithoutSelection", {"a.bmp", "b.bmp"}, -1, {{Command::Remove, nullptr, 0}}, {"a.bmp", "b.bmp"}, -1, 0},
    {"InsertAfterRemoveDoesNothing", {"a.bmp", "b.bmp"}, 0, {{Command::Remove, nullptr, 1}, {Command::Insert, "x.bmp", 0}},
     {"b.bmp"}, -1, 0},
    {"AddCancelledChangesNothing", {"a.bmp", "b.bmp"}, 0, {{Command::Add, nullptr, 0}}, {"a.bmp", "b.bmp"}, 0, 1},
    {"InsertCancelledChangesNothing", {"a.bmp", "b.bmp"}, 1, {{Command::Insert, nullptr, 0}}, {"a.bmp", "b.bmp"}, 1, 1},
};

class FrameListTest : public testing::TestWithParam<FrameListCase> {};

TEST_P(FrameListTest, EditsTheListAndItsSelection) {
    const FrameListCase& c = GetParam();
    testsupport::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    auto full = [&](const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back(MakeBitmapFile(folder, name));
        return paths;
    };
    ScriptedChooser chooser;
    for (const Step& step : c.steps) {
        if (step.command == Command::Remove) continue;
        chooser.answers.push_back(step.answer ? std::optional<std::string>(MakeBitmapFile(folder, step.answer)) : std::nullopt);
    }
    InMainWindow([&](HWND window) {
        Fill(window, full(c.entries), c.selection);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            FramePlacement placement =
                step.command == Command::Insert ? FramePlacement::BeforeTheSelection : FramePlacement::AtTheEnd;
            int result = step.command == Command::Remove ? RemoveFrameFile(window) : AddFrameFile(window, placement);
            EXPECT_EQ(result, step.result) << "step " << i + 1;
        }
        EXPECT_EQ(Entries(window), full(c.expectedEntries));
        EXPECT_EQ(Selection(window), c.expectedSelection);
    });
    EXPECT_EQ(chooser.questions.size(), c.choosersShown);
}

INSTANTIATE_TEST_SUITE_P(Commands, FrameListTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FrameListCase>& info) { return info.param.name; });

TEST(FrameListChooser, AsksForAnExistingBitmapOverTheMainWindow) {
    testsupport::TempFolder folder;
    ScriptedChooser chooser;
    chooser.answers = {std::nullopt, std::nullopt};
    HWND mainWindow = nullptr;
    InMainWindow([&](HWND window) {
        mainWindow = window;
        Fill(window, {MakeBitmapFile(folder, "a.bmp")}, 0);
        AddFrameFile(window, FramePlacement::AtTheEnd);
        AddFrameFile(window, FramePlacement::BeforeTheSelection);
    });
    ASSERT_EQ(chooser.questions.size(), 2u);
    for (const platform::ChooserQuestion& question : chooser.questions) {
        EXPECT_EQ(question.kind, platform::ChooserKind::Open);
        EXPECT_EQ(question.owner, mainWindow);
        using Filters = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(question.filters, (Filters{{"Bitmaps", "*.bmp"}, {"All Files", "*.*"}}));
        EXPECT_EQ(question.activeFilter, 0u);
        EXPECT_EQ(question.presetName, "");
        EXPECT_EQ(question.presetDirectory, "");
        EXPECT_TRUE(question.fileMustExist);
        EXPECT_FALSE(question.overwritePrompt);
    }
}

// A path fills the 300-character buffer with its terminator at most; a longer one fails the chooser.
TEST(FrameListChooser, KeepsA299CharacterPathWholeAndRefusesALongerOne) {
    testsupport::TempFolder folder;
    std::size_t base = folder.path().string().size() + 1;
    ASSERT_LT(base + 10, 299u);
    auto nameOfLength = [&](std::size_t total) {
        // Two names under the file system's limit for one; the slash between them counts too.
        std::string name = std::string(total - base - 5, 'n') + ".bmp";
        name.insert(100, "/");
        return name;
    };
    std::string fits = MakeBitmapFile(folder, nameOfLength(299));
    std::string tooLong = MakeBitmapFile(folder, nameOfLength(300));
    ASSERT_EQ(fits.size(), 299u);
    ASSERT_EQ(tooLong.size(), 300u);
    ScriptedChooser chooser;
    chooser.answers = {tooLong, fits};
    InMainWindow([&](HWND window) {
        EXPECT_EQ(AddFrameFile(window, FramePlacement::AtTheEnd), 0);
        EXPECT_TRUE(Entries(window).empty());
        EXPECT_EQ(AddFrameFile(window, FramePlacement::AtTheEnd), 1);
        EXPECT_EQ(Entries(window), std::vector<std::string>{fits});
    });
}

// Insert acts on what the user selected with the pointer, not only on a selection made by a command.
TEST(FrameListChooser, InsertGoesBeforeTheEntryTheUserClicked) {
    testsupport::TempFolder folder;
    ScriptedChooser chooser;
    std::string x = MakeBitmapFile(folder, "x.bmp");
    chooser.answers = {x};
    InMainWindow([&](HWND window) {
        std::vector<std::string> paths = {MakeBitmapFile(folder, "a.bmp"), MakeBitmapFile(folder, "b.bmp"), MakeBitmapFile(folder, "c.bmp")};
        Fill(window, paths, -1);
        Fl::flush();  // the list lays its lines out when it is drawn, before the pointer picks one
        RECT list{};
        GetWindowRect(GetDlgItem(window, IDC_BITMAPS), &list);
        POINT corner{list.left, list.top};
        ScreenToClient(window, &corner);
        int lineHeight = static_cast<int>(SendDlgItemMessageA(window, IDC_BITMAPS, LB_GETITEMHEIGHT, 0, 0));
        ASSERT_GT(lineHeight, 0);
        testsupport::Click(window, corner.x + 20, corner.y + 2 + lineHeight + lineHeight / 2);  // the second line
        ASSERT_EQ(Selection(window), 1);
        EXPECT_EQ(AddFrameFile(window, FramePlacement::BeforeTheSelection), 1);
        EXPECT_EQ(Entries(window), (std::vector<std::string>{paths[0], x, paths[1], paths[2]}));
        EXPECT_EQ(Selection(window), 1);
    });
}

}  // namespace

namespace {

// Accepts files as the main window does, and hands each drop to the frame list.
INT_PTR DropMainProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        DragAcceptFiles(window, TRUE);
        return 1;
    }
    if (message == WM_DROPFILES) return AddDroppedFrameFiles(window, reinterpret_cast<HDROP>(wParam));
    if (message == WM_COMMAND && wParam == IDCANCEL) EndDialog(window, 1);
    return 0;
}

std::string UriList(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) list += "file://" + path + "\r\n";
    return list;
}

// Dropped files go to the end of the list, as Add puts a file, in the order of their names (numbers by
// their value, the folder only between equal names), and the last of them is selected; a path longer than
// the list's entries is left out, and a drop with nothing to add changes nothing.
TEST(FrameListDrop, AppendsTheFilesInTheOrderOfTheirNames) {
    testsupport::TempFolder folder;
    std::string first = MakeBitmapFile(folder, "first.bmp");
    std::string ten = MakeBitmapFile(folder, "shot-10.bmp"), nine = MakeBitmapFile(folder, "shot-9.bmp");
    std::string one = MakeBitmapFile(folder, "z/shot-1.bmp"), two = MakeBitmapFile(folder, "shot-02.bmp");
    std::string sameName = MakeBitmapFile(folder, "a/shot-9.bmp");
    std::string deep = "d";
    while ((folder.path() / deep).string().size() < 300) deep += "/" + std::string(60, 'd');
    std::string tooLong = MakeBitmapFile(folder, deep + "/shot-0.bmp");
    ASSERT_TRUE(testsupport::RegisterMainWindowClass());
    testsupport::RunDialog(static_cast<WORD>(IDD_MAIN), nullptr, DropMainProc, [&](HWND window) {
        Fill(window, {first}, 0);
        RECT list{};
        GetWindowRect(GetDlgItem(window, IDC_BITMAPS), &list);
        POINT inside{list.left + 10, list.top + 10};
        ScreenToClient(window, &inside);
        EXPECT_EQ(testsupport::DropUriList(window, inside.x, inside.y, UriList({ten, nine, tooLong, one, sameName, two})), 1);
        EXPECT_EQ(Entries(window), (std::vector<std::string>{first, one, two, sameName, nine, ten}));
        EXPECT_EQ(Selection(window), 5);

        SendDlgItemMessageA(window, IDC_BITMAPS, LB_SETCURSEL, 0, 0);
        testsupport::DropUriList(window, inside.x, inside.y, UriList({tooLong, folder.Path("missing.bmp")}));
        EXPECT_EQ(Entries(window).size(), 6u);
        EXPECT_EQ(Selection(window), 0) << "nothing added, nothing changed";
        EndDialog(window, 1);
    });
}

}  // namespace
