// The open and save choosers: what they ask, what they give back, and the 300-character buffer.
#include <gtest/gtest.h>  // before FLTK, whose X11 headers define names that googletest uses

#include <FL/Fl.H>
#include <FL/x.H>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/choosers/chooser_seam.h"
#include "platform/win32.h"
#include "app/chooser_requests.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/template_builder.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class FileChooser : public ::testing::Test {
protected:
    void TearDown() override { platform::AnswerChoosersForTesting(nullptr); }
    std::string MakeFile(const std::string& name) {
        std::ofstream(folder_ / name) << "x";
        return (folder_ / name).string();
    }
    testsupport::TempWorkingFolder working_{"reelsmith-chooser"};
    const fs::path& folder_ = working_.path();
};

TEST_F(FileChooser, OpenRequestBecomesTheQuestionAndTheAnswerAFullPath) {
    std::string bitmap = MakeFile("frame one.bmp");
    platform::ChooserQuestion asked;
    platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion& q, std::string* chosen) {
        asked = q;
        *chosen = "frame one.bmp";  // relative to the current folder, as a user may type it
        return true;
    });
    char buffer[kPathBufferSize];
    OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
    ASSERT_EQ(GetOpenFileNameA(&request), TRUE);
    EXPECT_EQ(std::string(buffer), bitmap);
    EXPECT_EQ(std::string(buffer + request.nFileOffset), "frame one.bmp");
    EXPECT_EQ(std::string(buffer + request.nFileExtension), "bmp");

    EXPECT_EQ(asked.kind, platform::ChooserKind::Open);
    EXPECT_EQ(asked.title, "Open");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(asked.filters, (Pairs{{"Bitmaps", "*.bmp"}, {"All Files", "*.*"}}));
    EXPECT_EQ(asked.activeFilter, 0u);  // the default text "*.bmp" is the first filter's pattern
    EXPECT_EQ(asked.presetName, "");
    EXPECT_TRUE(asked.fileMustExist);
    EXPECT_FALSE(asked.overwritePrompt);
}

TEST_F(FileChooser, SaveTakesANewNameWithoutExtensionAndAnExistingFileWithoutAsking) {
    std::string existing = MakeFile("old.avi");
    for (std::string answer : {std::string("clip"), existing}) {
        platform::ChooserQuestion asked;
        platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion& q, std::string* chosen) {
            asked = q;
            *chosen = answer;
            return true;
        });
        char buffer[kPathBufferSize];
        OPENFILENAMEA request = SaveClipRequest(nullptr, buffer);
        ASSERT_EQ(GetSaveFileNameA(&request), TRUE) << answer;
        EXPECT_EQ(std::string(buffer), (folder_ / fs::path(answer).filename()).string());
        EXPECT_EQ(asked.kind, platform::ChooserKind::Save);
        EXPECT_FALSE(asked.overwritePrompt);
        EXPECT_FALSE(asked.fileMustExist);
    }
}

// A leading "~" is the home folder: of the user running the program, or of the user it names. A name
// that only begins with "~" and names nobody is a name in the current folder.
TEST_F(FileChooser, ATildeAnswerIsTheHomeFolder) {
    fs::path home = folder_ / "home";
    fs::create_directories(home);
    std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    const struct { std::string answer, expected; } cases[] = {
        {"~/clip.avi", (home / "clip.avi").string()},
        {"~", home.string()},  // a folder: not a file name, so the chooser fails
        {"~" + std::string(me->pw_name) + "/clip.avi", std::string(me->pw_dir) + "/clip.avi"},
        {"~nobody-of-that-name/clip.avi", (folder_ / "~nobody-of-that-name/clip.avi").string()},
    };
    for (const auto& c : cases) {
        platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string* chosen) {
            *chosen = c.answer;
            return true;
        });
        char buffer[kPathBufferSize] = "";
        OPENFILENAMEA request = SaveClipRequest(nullptr, buffer);
        BOOL chosen = GetSaveFileNameA(&request);
        if (fs::is_directory(c.expected)) {
            EXPECT_EQ(chosen, FALSE) << c.answer;
        } else {
            EXPECT_EQ(chosen, TRUE) << c.answer;
            EXPECT_EQ(std::string(buffer), c.expected) << c.answer;
        }
    }
    setenv("HOME", previousHome.c_str(), 1);
}

TEST_F(FileChooser, PathsMustFitTheBufferWithTheirTerminator) {
    struct Case {
        std::size_t length;
        BOOL result;
    };
    for (Case c : {Case{298, TRUE}, Case{299, TRUE}, Case{300, FALSE}, Case{1000, FALSE}}) {
        std::string path = "/" + std::string(c.length - 1, 'p');
        platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string* chosen) {
            *chosen = path;
            return true;
        });
        char buffer[kPathBufferSize];
        OPENFILENAMEA request = SaveClipRequest(nullptr, buffer);
        EXPECT_EQ(GetSaveFileNameA(&request), c.result) << c.length;
        EXPECT_EQ(std::string(buffer), c.result ? path : "*.avi") << c.length;
    }
}

TEST_F(FileChooser, CancelAndUnusableAnswersGiveZero) {
    MakeFile("real.bmp");
    struct Case {
        const char* what;
        std::vector<std::string> answers;  // empty string: the user cancels
        BOOL result;
    };
    const Case cases[] = {
        {"cancelled", {""}, FALSE},
        {"missing file, then cancelled", {"missing.bmp", ""}, FALSE},
        {"a folder, then a real file", {".", "real.bmp"}, TRUE},
        {"missing file, then a real one", {"missing.bmp", "real.bmp"}, TRUE},
    };
    for (const Case& c : cases) {
        std::size_t next = 0;
        platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string* chosen) {
            if (next >= c.answers.size() || c.answers[next].empty()) return false;
            *chosen = c.answers[next++];
            return true;
        });
        char buffer[kPathBufferSize];
        OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
        EXPECT_EQ(GetOpenFileNameA(&request), c.result) << c.what;
    }
}

TEST_F(FileChooser, MalformedRequestsFailWithoutAsking) {
    bool asked = false;
    platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string*) {
        asked = true;
        return false;
    });
    char buffer[kPathBufferSize];
    OPENFILENAMEA wrongSize = OpenBitmapRequest(nullptr, buffer);
    wrongSize.lStructSize = 88;
    OPENFILENAMEA noBuffer = OpenBitmapRequest(nullptr, buffer);
    noBuffer.lpstrFile = nullptr;
    OPENFILENAMEA noRoom = OpenBitmapRequest(nullptr, buffer);
    noRoom.nMaxFile = 0;
    for (OPENFILENAMEA* request : {&wrongSize, &noBuffer, &noRoom}) EXPECT_EQ(GetOpenFileNameA(request), FALSE);
    EXPECT_EQ(GetOpenFileNameA(nullptr), FALSE);
    EXPECT_FALSE(asked);
}

TEST_F(FileChooser, DefaultTextWithANameIsPresetAndAnOddPatternBecomesTheActiveFilter) {
    struct Case {
        const char* defaultText;
        std::string presetName, presetDirectory;
        std::size_t filterCount, activeFilter;
    };
    const Case cases[] = {
        {"*.avi", "", "", 2, 0},
        {"*.*", "", "", 2, 1},
        {"*.dib", "", "", 3, 0},
        {"/clips/out.avi", "out.avi", "/clips/", 2, 0},
        {"", "", "", 2, 0},
    };
    for (const Case& c : cases) {
        platform::ChooserQuestion asked;
        platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion& q, std::string*) {
            asked = q;
            return false;
        });
        char buffer[kPathBufferSize];
        OPENFILENAMEA request = SaveClipRequest(nullptr, buffer);
        lstrcpyA(buffer, c.defaultText);
        GetSaveFileNameA(&request);
        EXPECT_EQ(asked.presetName, c.presetName) << c.defaultText;
        EXPECT_EQ(asked.presetDirectory, c.presetDirectory) << c.defaultText;
        EXPECT_EQ(asked.filters.size(), c.filterCount) << c.defaultText;
        EXPECT_EQ(asked.activeFilter, c.activeFilter) << c.defaultText;
    }
}

TEST(FileChooserWithoutDisplay, FailsInsteadOfEndingTheProcess) {
    if (fl_display) GTEST_SKIP() << "this process has its display open already";
    setenv("DISPLAY", ":nonexistent", 1);
    char buffer[kPathBufferSize];
    OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
    EXPECT_EQ(GetOpenFileNameA(&request), FALSE);
    EXPECT_STREQ(buffer, "*.bmp");
}

INT_PTR PlainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(FileChooser, OwnerIsDisabledWhileTheChooserRunsAndEnabledAfter) {
    testsupport::DialogLayout layout;
    WORD id = testsupport::RegisterTemplate(testsupport::BuildTemplate(layout));
    static std::vector<int> enabled;
    enabled.clear();
    testsupport::RunDialog(id, nullptr, PlainProc, [](HWND owner) {
        platform::AnswerChoosersForTesting([owner](const platform::ChooserQuestion& q, std::string*) {
            enabled.push_back(IsWindowEnabled(owner));
            EXPECT_EQ(q.owner, owner);
            return false;
        });
        char buffer[kPathBufferSize];
        OPENFILENAMEA request = OpenBitmapRequest(owner, buffer);
        GetOpenFileNameA(&request);
        enabled.push_back(IsWindowEnabled(owner));
        EndDialog(owner, 1);
    });
    EXPECT_EQ(enabled, (std::vector<int>{0, 1}));
}

}  // namespace
