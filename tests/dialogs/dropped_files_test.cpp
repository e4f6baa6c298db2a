// Files dropped from a file manager: the URI list read into paths, and the drop that a dialog accepting
// files gets as WM_DROPFILES when a list is dropped on its list box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/windows/dropped_files.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/temp_folder.h"
#include "tests/support/template_builder.h"

namespace {

using testsupport::BuildTemplate;
using testsupport::DialogLayout;

// Two sets of checks stand here. The first gives URI lists as plain text to PathsOfUriList and
// compares the paths that come back. The second sends a list through a live dialog: DropOnList
// empties the shared vectors, runs the dialog and drops on it, DropProc copies what WM_DROPFILES
// brings into those vectors, and the test compares them once the dialog has ended. The vectors
// hold the result of the latest run only, so they have to be read before the next DropOnList.
struct UriCase {
    // Also becomes the end of the test's name, where googletest takes only letters, digits and
    // underscores, and no name twice.
    const char* name;
    const char* list;
    std::vector<std::string> paths;
};

// googletest finds this by argument lookup and prints the name in a failure instead of the bytes
// of the struct.
void PrintTo(const UriCase& c, std::ostream* out) { *out << c.name; }

class UriListCase : public testing::TestWithParam<UriCase> {};

TEST_P(UriListCase, GivesTheLocalPathsInOrder) { EXPECT_EQ(platform::PathsOfUriList(GetParam().list), GetParam().paths); }

// Escapes are decoded byte by byte: %20 is a space, %23 is '#', and %e2%86%92 are the three UTF-8
// bytes of U+2192. A bad entry costs only its own line: "%2" is cut short, "%zz" is not
// hexadecimal and "%00" would end the path early, yet the "%41" line after them still gives
// "/cA.bmp".
INSTANTIATE_TEST_SUITE_P(
    PathsOfUriList, UriListCase,
    testing::Values(
        UriCase{"OnePerLineWithCrLf", "file:///a/b.bmp\r\nfile:///a/c.bmp\r\n", {"/a/b.bmp", "/a/c.bmp"}},
        UriCase{"PercentEncoded", "file:///my%20frames/shot%231%e2%86%92.bmp", {"/my frames/shot#1\u2192.bmp"}},
        UriCase{"LocalhostAndPlainPaths", "file://localhost/x.bmp\n/plain/y.bmp\n", {"/x.bmp", "/plain/y.bmp"}},
        UriCase{"CommentsOtherHostsAndSchemesLeftOut",
                "# a comment\nfile://elsewhere/x.bmp\nhttp://example.org/z.bmp\nrelative.bmp\n\nfile:///ok.bmp",
                {"/ok.bmp"}},
        UriCase{"BadEscapesLeftOut", "file:///a%2\nfile:///b%zz.bmp\nfile:///nul%00.bmp\nfile:///c%41.bmp", {"/cA.bmp"}}),
    [](const auto& info) { return std::string(info.param.name); });

// At file scope because DropProc is a plain function with nowhere to keep captured state.
std::vector<std::string> dropped;
std::vector<UINT> lengths;

// Accepts files (or not, with init value 0) and reads every drop as the program does.
INT_PTR DropProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam is the init value that DropOnList passes: 1 to accept files, 0 to refuse them.
        DragAcceptFiles(dialog, lParam != 0);
        return 1;
    }
    if (message != WM_DROPFILES) return 0;
    auto drop = reinterpret_cast<HDROP>(wParam);
    // Index 0xFFFFFFFF asks for the number of files instead of a path.
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Without a buffer the call gives the path's length, not counting the terminating NUL.
        lengths.push_back(DragQueryFileA(drop, i, nullptr, 0));
        char path[300];
        DragQueryFileA(drop, i, path, sizeof path);
        dropped.emplace_back(path);
    }
    char small[5];
    // Five bytes hold four characters and the NUL, so 4 is the number copied and not the full
    // length.
    EXPECT_EQ(DragQueryFileA(drop, 0, small, sizeof small), 4u) << "cut to the buffer";
    EXPECT_EQ(DragQueryFileA(drop, count, small, sizeof small), 0u);
    // Has to follow the last read of a path, since the handle answers nothing after it.
    DragFinish(drop);
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 0u) << "a finished drop is gone";
    return 1;
}

std::string FileUri(const std::string& path) {
    std::string uri = "file://";
    for (char c : path) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    return uri;
}

// Drops on the list box of a dialog; accept says whether the dialog accepts files.
int DropOnList(const std::string& list, bool accept) {
    dropped.clear();
    lengths.clear();
    DialogLayout layout;
    layout.controls = {testsupport::ListBox(106, 4, 4, 90, 40, LBS_NOTIFY)};
    // Registered on the first call and reused by the later ones, as the layout does not change.
    static const WORD id = testsupport::RegisterTemplate(BuildTemplate(layout));
    static int taken;
    static std::string theList;
    // Assigned apart from the declaration, because a static's initialiser would run on the first
    // call only.
    theList = list;
    // Stays -1 if the dialog's body never runs, which neither test takes for an answer.
    taken = -1;
    testsupport::RunDialog(id, nullptr, DropProc, [](HWND dialog) {
        taken = testsupport::DropUriList(dialog, 30, 30, theList);
        EndDialog(dialog, 1);
    }, accept ? 1 : 0);
    return taken;
}

// Five entries go in and two come out: the folder, the file that was never made and the http
// address are left out. "b frame.bmp" stands before "a.bmp" in the list, so a sorted result would
// fail.
TEST(DroppedFiles, ADialogThatAcceptsFilesGetsTheFilesOfTheDropInItsOrder) {
    testsupport::TempFolder folder;
    std::ofstream(folder.Path("b frame.bmp")) << "BM";
    std::ofstream(folder.Path("a.bmp")) << "BM";
    std::filesystem::create_directories(folder.Path("a folder"));
    const std::string list = FileUri(folder.Path("b frame.bmp")) + "\r\n" + FileUri(folder.Path("a folder")) + "\r\n" +
                             FileUri(folder.Path("missing.bmp")) + "\r\nhttp://example.org/x.bmp\r\n" +
                             FileUri(folder.Path("a.bmp")) + "\r\n";
    EXPECT_EQ(DropOnList(list, true), 1);
    EXPECT_EQ(dropped, (std::vector<std::string>{folder.Path("b frame.bmp"), folder.Path("a.bmp")}));
    EXPECT_EQ(lengths, (std::vector<UINT>{static_cast<UINT>(folder.Path("b frame.bmp").size()),
                                          static_cast<UINT>(folder.Path("a.bmp").size())}));
}

TEST(DroppedFiles, ADialogThatDoesNotAcceptFilesRefusesTheDrag) {
    testsupport::TempFolder folder;
    std::ofstream(folder.Path("a.bmp")) << "BM";
    EXPECT_EQ(DropOnList(FileUri(folder.Path("a.bmp")), false), 0);
    EXPECT_TRUE(dropped.empty());
}

}  // namespace
