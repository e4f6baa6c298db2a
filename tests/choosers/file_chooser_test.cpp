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
    void SetUp() override { platform::ForgetChosenFoldersForTesting(); }
    void TearDown() override {
        platform::AnswerChoosersForTesting(nullptr);
        platform::ForgetChosenFoldersForTesting();
    }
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
        // Copied out, because the question is checked only after the chooser has returned.
        asked = q;
        *chosen = "frame one.bmp";  // relative to the current folder, as a user may type it
        return true;
    });
    char buffer[kPathBufferSize];
    OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
    ASSERT_EQ(GetOpenFileNameA(&request), TRUE);
    EXPECT_EQ(std::string(buffer), bitmap);
    // Both offsets index the buffer: the first points just past the last slash, the second just
    // past the last dot, so reading on from them to the terminator gives "frame one.bmp" and
    // "bmp".
    EXPECT_EQ(std::string(buffer + request.nFileOffset), "frame one.bmp");
    EXPECT_EQ(std::string(buffer + request.nFileExtension), "bmp");

    EXPECT_EQ(asked.kind, platform::ChooserKind::Open);
    EXPECT_EQ(asked.title, "Open");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(asked.filters, (Pairs{{"Bitmaps", "*.bmp"}, {"All Files", "*.*"}}));
    EXPECT_EQ(asked.activeFilter, 0u);  // the default text "*.bmp" is the first filter's pattern
    // A default text that is only a pattern selects a filter and is not offered as a file name.
    EXPECT_EQ(asked.presetName, "");
    EXPECT_TRUE(asked.fileMustExist);
    EXPECT_FALSE(asked.overwritePrompt);
}

TEST_F(FileChooser, SaveTakesANewNameWithoutExtensionAndAnExistingFileWithoutAsking) {
    std::string existing = MakeFile("old.avi");
    // The first answer is relative and names no file yet, and must come back without an added
    // extension; the second is the full path of a file that exists.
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
        request.Flags |= OFN_NOCHANGEDIR;  // the name without a home stays in the test's folder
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

// A path is kept as the system resolves it: a folder part with "." or ".." in it is the folder reached,
// after a link too ("link/.." is the parent of where the link leads), while a plain path keeps its links.
TEST_F(FileChooser, AnAnswerIsKeptAsTheSystemResolvesIt) {
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "shots");
    fs::create_directories(folder_ / "deep" / "inner");
    fs::create_symlink(folder_ / "deep" / "inner", folder_ / "link");
    MakeFile("shots/a.bmp");
    MakeFile("deep/a.bmp");
    MakeFile("a.bmp");
    std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", (folder_ / "home").c_str(), 1);
    const std::string top = folder_.string();
    const struct { std::string answer, expected; } cases[] = {
        {"~/../shots/a.bmp", top + "/shots/a.bmp"},
        {top + "/shots/./a.bmp", top + "/shots/a.bmp"},
        {top + "//shots/a.bmp", top + "/shots/a.bmp"},
        {"shots/../shots/a.bmp", top + "/shots/a.bmp"},
        {top + "/link/../a.bmp", top + "/deep/a.bmp"},  // not the a.bmp beside the link
        {top + "/link/../../a.bmp", top + "/a.bmp"},
    };
    for (const auto& c : cases) {
        platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string* chosen) {
            *chosen = c.answer;
            return true;
        });
        char buffer[kPathBufferSize];
        OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
        request.Flags |= OFN_NOCHANGEDIR;  // relative answers stay relative to the test's folder
        ASSERT_EQ(GetOpenFileNameA(&request), TRUE) << c.answer;
        EXPECT_EQ(std::string(buffer), c.expected) << c.answer;
    }
    // A plain path through a link stays as it was chosen.
    MakeFile("deep/inner/b.bmp");
    platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string* chosen) {
        *chosen = top + "/link/b.bmp";
        return true;
    });
    char buffer[kPathBufferSize];
    OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
    ASSERT_EQ(GetOpenFileNameA(&request), TRUE);
    EXPECT_EQ(std::string(buffer), top + "/link/b.bmp");
    setenv("HOME", previousHome.c_str(), 1);
}

// Each kind of chooser (the bitmaps', the saved clips', the played clips') opens where it last took a
// file, for the rest of the run. A choice also makes its folder the current one, unless the request has
// OFN_NOCHANGEDIR, so that a kind not used yet opens where the last file of any kind was chosen.
TEST_F(FileChooser, EachKindOpensWhereItLastTookAFileAndAChoiceMovesTheCurrentFolder) {
    for (const char* sub : {"shots", "clips", "played"}) fs::create_directories(folder_ / sub);
    MakeFile("shots/a.bmp");
    MakeFile("played/p.avi");
    const std::string shots = (folder_ / "shots").string(), clips = (folder_ / "clips").string(),
                      played = (folder_ / "played").string();
    auto asFolder = [](const std::string& path) { return path + "/"; };  // as a question names a folder
    enum Use { kAdd, kSave, kPlay };
    struct Step {
        Use use;
        std::string answer;       // empty: cancelled
        std::string opensIn;      // the question's folder; empty: the current folder
        std::string currentAfter;  // the current folder afterwards
    };
    const Step steps[] = {
        {kAdd, "shots/a.bmp", "", shots},
        {kAdd, "a.bmp", asFolder(shots), shots},  // relative to the current folder, which the choice moved
        {kSave, clips + "/out.avi", "", clips},
        {kAdd, "", asFolder(shots), clips},  // cancelled: nothing moves
        {kSave, "next.avi", asFolder(clips), clips},
        {kPlay, played + "/p.avi", "", played},
        {kSave, clips + "/out.avi", asFolder(clips), clips},
        {kAdd, shots + "/a.bmp", asFolder(shots), shots},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(&step - steps));
        platform::ChooserQuestion asked;
        platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion& q, std::string* chosen) {
            asked = q;
            *chosen = step.answer;
            return !step.answer.empty();
        });
        char buffer[kPathBufferSize];
        OPENFILENAMEA request = step.use == kAdd    ? OpenBitmapRequest(nullptr, buffer)
                                : step.use == kSave ? SaveClipRequest(nullptr, buffer)
                                                    : OpenClipRequest(nullptr, buffer);
        BOOL chosen = step.use == kSave ? GetSaveFileNameA(&request) : GetOpenFileNameA(&request);
        EXPECT_EQ(chosen, step.answer.empty() ? FALSE : TRUE);
        EXPECT_EQ(asked.presetDirectory, step.opensIn);
        EXPECT_EQ(fs::current_path().string(), step.currentAfter);
    }

    // OFN_NOCHANGEDIR keeps the current folder; the kind still opens where its file was chosen next time.
    platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string* chosen) {
        *chosen = played + "/p.avi";
        return true;
    });
    char buffer[kPathBufferSize];
    OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
    request.Flags |= OFN_NOCHANGEDIR;
    ASSERT_EQ(GetOpenFileNameA(&request), TRUE);
    EXPECT_EQ(fs::current_path().string(), shots);

    // A folder named by the request comes first; a remembered folder that is gone is passed over.
    platform::ChooserQuestion asked;
    platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion& q, std::string*) {
        asked = q;
        return false;
    });
    request = OpenBitmapRequest(nullptr, buffer);
    GetOpenFileNameA(&request);
    EXPECT_EQ(asked.presetDirectory, asFolder(played));
    lstrcpyA(buffer, (folder_ / "elsewhere" / "*.bmp").c_str());
    GetOpenFileNameA(&request);
    EXPECT_EQ(asked.presetDirectory, asFolder((folder_ / "elsewhere").string()));
    fs::remove_all(folder_ / "played");
    request = OpenBitmapRequest(nullptr, buffer);
    GetOpenFileNameA(&request);
    EXPECT_EQ(asked.presetDirectory, "");
}

TEST_F(FileChooser, PathsMustFitTheBufferWithTheirTerminator) {
    struct Case {
        std::size_t length;
        BOOL result;
    };
    // Lengths leave out the terminator: 299 characters and the zero fill the 300 bytes exactly,
    // while 300 characters would need 301.
    for (Case c : {Case{298, TRUE}, Case{299, TRUE}, Case{300, FALSE}, Case{1000, FALSE}}) {
        // The leading slash makes the path absolute, so no folder is put before it and its length
        // stays exactly c.length.
        std::string path = "/" + std::string(c.length - 1, 'p');
        platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string* chosen) {
            *chosen = path;
            return true;
        });
        char buffer[kPathBufferSize];
        OPENFILENAMEA request = SaveClipRequest(nullptr, buffer);
        EXPECT_EQ(GetSaveFileNameA(&request), c.result) << c.length;
        // A path that does not fit leaves the default text in the buffer, not a shortened path.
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
        // Lives outside the function so that it carries over when one request asks again after
        // refusing an answer.
        std::size_t next = 0;
        platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string* chosen) {
            // The size test must come first, as it guards the indexing. With "missing.bmp" then
            // "real.bmp", the first call hands out the missing name, the open chooser refuses it
            // and asks again, and the second call gives the file, hence TRUE. With "" in second
            // place that call cancels, hence FALSE.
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
    // Each request starts out complete and has one field spoilt, so a failure points at that
    // field.
    OPENFILENAMEA wrongSize = OpenBitmapRequest(nullptr, buffer);
    wrongSize.lStructSize = 88;
    OPENFILENAMEA noBuffer = OpenBitmapRequest(nullptr, buffer);
    noBuffer.lpstrFile = nullptr;
    OPENFILENAMEA noRoom = OpenBitmapRequest(nullptr, buffer);
    noRoom.nMaxFile = 0;
    for (OPENFILENAMEA* request : {&wrongSize, &noBuffer, &noRoom}) EXPECT_EQ(GetOpenFileNameA(request), FALSE);
    EXPECT_EQ(GetOpenFileNameA(nullptr), FALSE);
    // The results alone prove little: the function cancels, so a request that did reach it would
    // return FALSE as well.
    EXPECT_FALSE(asked);
}

TEST_F(FileChooser, DefaultTextWithANameIsPresetAndAnOddPatternBecomesTheActiveFilter) {
    struct Case {
        const char* defaultText;
        std::string presetName, presetDirectory;
        std::size_t filterCount, activeFilter;
    };
    // "*.*" matches the second filter, index 1. "*.dib" matches neither, so a third is added and
    // is active at index 0. A path is split after its last slash, and the directory keeps that
    // slash. Empty text falls back to the first filter.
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
        // Must follow the building of the request, which puts its own default text into the same
        // buffer.
        lstrcpyA(buffer, c.defaultText);
        GetSaveFileNameA(&request);
        EXPECT_EQ(asked.presetName, c.presetName) << c.defaultText;
        EXPECT_EQ(asked.presetDirectory, c.presetDirectory) << c.defaultText;
        EXPECT_EQ(asked.filters.size(), c.filterCount) << c.defaultText;
        EXPECT_EQ(asked.activeFilter, c.activeFilter) << c.defaultText;
    }
}

TEST(FileChooserWithoutDisplay, FailsInsteadOfEndingTheProcess) {
    // Once FLTK has opened a display it keeps that connection, and changing DISPLAY would no
    // longer have an effect.
    if (fl_display) GTEST_SKIP() << "this process has its display open already";
    setenv("DISPLAY", ":nonexistent", 1);
    char buffer[kPathBufferSize];
    OPENFILENAMEA request = OpenBitmapRequest(nullptr, buffer);
    EXPECT_EQ(GetOpenFileNameA(&request), FALSE);
    EXPECT_STREQ(buffer, "*.bmp");
}

// Handles nothing but the initial message, so the dialog stays open until the code run inside it
// calls EndDialog.
INT_PTR PlainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(FileChooser, OwnerIsDisabledWhileTheChooserRunsAndEnabledAfter) {
    testsupport::DialogLayout layout;
    WORD id = testsupport::RegisterTemplate(testsupport::BuildTemplate(layout));
    // Static so that the lambda below can use it without a capture; cleared because it outlives a
    // single run of the test.
    static std::vector<int> enabled;
    enabled.clear();
    testsupport::RunDialog(id, nullptr, PlainProc, [](HWND owner) {
        platform::AnswerChoosersForTesting([owner](const platform::ChooserQuestion& q, std::string*) {
            // Sampled while the chooser is asking, when the owner must be disabled (0); the second
            // sample, taken after the call has returned, must be 1 even though the chooser was
            // cancelled.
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
