// The output's checks before a save reads a frame: a frame is never the output, whatever name leads to
// it; a bitmap or a read-only file is replaced only when asked; an unreachable output is refused with the
// library's reason. The checks only look: the folder is left exactly as it was.
#include "avi/writing/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/avi/avi_test_support.h"

using namespace avitest;

namespace {

// The start of a bitmap file: "BM", the file's size, two reserved words, the pixels' offset, then the
// size of a BITMAPINFOHEADER (40), which is what marks it as a bitmap.
const Bytes kBitmapStart = {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0};
// "BM" but a header size of 0: some other file that happens to start so.
const Bytes kNotABitmap = {'B', 'M', 'W', ' ', 'i', 's', ' ', 'n', 'o', ' ', 'b', 'i', 't', 'm', 0, 0, 0, 0};

// a.bmp and b.bmp are frames; hard.avi is another name of a.bmp, link.avi a link to it, dangling.avi a
// link to new.avi, which does not exist; old.avi is a clip, shot.avi a bitmap, bm.avi neither; ro.avi is
// a read-only clip; empty.avi is empty; the others hold what their names say; loop1 and loop2 lead to
// each other; sub is a folder.
void MakeFolder(const TempFolder& folder) {
    WriteWholeFile(folder.Path("a.bmp"), kBitmapStart);
    WriteWholeFile(folder.Path("b.bmp"), kBitmapStart);
    WriteWholeFile(folder.Path("old.avi"), OldClipBytes());
    WriteWholeFile(folder.Path("empty.avi"), Bytes{});
    WriteWholeFile(folder.Path("rose.png"), Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13});
    WriteWholeFile(folder.Path("keep.mp4"), Bytes{0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'});
    WriteWholeFile(folder.Path("tool"), Bytes{0x7F, 'E', 'L', 'F', 2, 1, 1, 0});
    WriteWholeFile(folder.Path("sound.wav"), Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    WriteWholeFile(folder.Path("notes.avi"), Bytes{'n', 'o', 't', 'e', 's', '\n'});
    WriteWholeFile(folder.Path("shot.avi"), kBitmapStart);
    WriteWholeFile(folder.Path("bm.avi"), kNotABitmap);
    WriteWholeFile(folder.Path("ro.avi"), OldClipBytes());
    ASSERT_EQ(chmod(folder.Path("ro.avi").c_str(), 0444), 0);
    ASSERT_EQ(mkdir(folder.Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(link(folder.Path("a.bmp").c_str(), folder.Path("hard.avi").c_str()), 0);
    ASSERT_EQ(symlink("a.bmp", folder.Path("link.avi").c_str()), 0);
    ASSERT_EQ(symlink("new.avi", folder.Path("dangling.avi").c_str()), 0);
    ASSERT_EQ(symlink("loop2", folder.Path("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", folder.Path("loop2").c_str()), 0);
}

struct OutputCase {
    const char* name;
    std::vector<const char*> frames;  // names in the folder
    const char* output;               // likewise
    bool replaceProtected;
    const char* reason;  // "" when the output may be written; "{dir}" stands for the folder
};

const OutputCase kOutputCases[] = {
    {"ANewFileBesideTheFrames", {"a.bmp", "b.bmp"}, "new.avi", false, ""},
    {"AnOldClip", {"a.bmp"}, "old.avi", false, ""},
    {"AFrameThatIsMissing", {"missing.bmp"}, "new.avi", false, ""},
    {"TheSamePathAsAFrame", {"a.bmp", "b.bmp"}, "b.bmp", true,
     "is also frame 2 ({dir}/b.bmp), which the clip would destroy"},
    {"AnotherNameOfAFrame", {"a.bmp"}, "hard.avi", true, "is also frame 1 ({dir}/a.bmp), which the clip would destroy"},
    {"ALinkToAFrame", {"b.bmp", "a.bmp"}, "link.avi", true,
     "is also frame 2 ({dir}/a.bmp), which the clip would destroy"},
    {"AFrameByWayOfDotDot", {"a.bmp"}, "sub/../a.bmp", true,
     "is also frame 1 ({dir}/a.bmp), which the clip would destroy"},
    {"ALinkToWhereAMissingFrameWouldBe", {"new.avi"}, "dangling.avi", true,
     "is also frame 1 ({dir}/new.avi), which the clip would destroy"},
    {"ABitmap", {"a.bmp"}, "shot.avi", false, "is a bitmap file, not a clip, and is left as it is"},
    {"ABitmapWhenReplacingIsAskedFor", {"a.bmp"}, "shot.avi", true, ""},
    {"AFileThatOnlyStartsLikeABitmap", {"a.bmp"}, "bm.avi", false, "is not an AVI clip, and is left as it is"},
    {"AnEmptyFile", {"a.bmp"}, "empty.avi", false, ""},
    {"APicture", {"a.bmp"}, "rose.png", false, "is a PNG image, not a clip, and is left as it is"},
    {"AVideo", {"a.bmp"}, "keep.mp4", false, "is an MPEG-4 video, not a clip, and is left as it is"},
    {"AProgram", {"a.bmp"}, "tool", false, "is a program, not a clip, and is left as it is"},
    {"ARiffFileThatIsNoClip", {"a.bmp"}, "sound.wav", false, "is not an AVI clip, and is left as it is"},
    {"AText", {"a.bmp"}, "notes.avi", false, "is a text file, not a clip, and is left as it is"},
    {"AVideoWhenReplacingIsAskedFor", {"a.bmp"}, "keep.mp4", true, ""},
    {"ThisProgramEvenWhenReplacingIsAskedFor", {"a.bmp"}, "/proc/self/exe", true,
     "is this program itself, and is left as it is"},
    {"ADevice", {"a.bmp"}, "/dev/null", true, "cannot replace it: Invalid argument"},
    {"AReadOnlyClip", {"a.bmp"}, "ro.avi", false, "is read-only"},
    {"AReadOnlyClipWhenReplacingIsAskedFor", {"a.bmp"}, "ro.avi", true, ""},
    {"AMissingFolder", {"a.bmp"}, "none/new.avi", true, "cannot create a file in its folder: No such file or directory"},
    {"AFolder", {"a.bmp"}, "sub", true, "cannot replace it: Is a directory"},
    {"ALoopOfLinks", {"a.bmp"}, "loop1", true, "is a link in a loop of links, which leads to no file"},
};

class OutputChecks : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputChecks, AllowTheOutputOrRefuseItWithTheReason) {
    const OutputCase& c = GetParam();
    TempFolder folder;
    MakeFolder(folder);
    const std::string dir = folder.path().string();
    std::vector<std::string> frames;
    for (const char* frame : c.frames) frames.push_back(folder.Path(frame));
    const std::string output = c.output[0] == '/' ? std::string(c.output) : folder.Path(c.output);
    const auto before = FolderTree(folder);

    AviClipFailure failure{"untouched", "untouched"};
    const bool allowed = OutputMayBeWritten(frames, output, c.replaceProtected, &failure);
    std::string reason = c.reason;
    for (std::size_t at = reason.find("{dir}"); at != std::string::npos; at = reason.find("{dir}")) {
        reason.replace(at, 5, dir);
    }
    if (reason.empty()) {
        EXPECT_TRUE(allowed) << failure.reason;
        EXPECT_EQ(failure.reason, "untouched");
    } else {
        EXPECT_FALSE(allowed);
        EXPECT_EQ(failure.file, output);
        EXPECT_EQ(failure.reason, reason);
    }
    EXPECT_EQ(OutputMayBeWritten(frames, output, c.replaceProtected, nullptr), allowed) << "without a failure to fill";
    EXPECT_EQ(FolderTree(folder), before) << "the checks changed the folder";
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputChecks, testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
