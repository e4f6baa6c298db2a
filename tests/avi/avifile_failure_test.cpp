// The AVI library when things go wrong: failed writes, full disks, folders it cannot write, calls it refuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/avifile/avi_format.h"
#include "platform/avifile/temporary_files.h"
#include "tests/avi/avi_test_support.h"

using namespace avitest;

namespace {

const Bytes kOldContent = OldClipBytes();

std::vector<PackedFrame> TestFrames(int count) {
    std::vector<PackedFrame> frames;
    for (int t = 0; t < count; ++t) frames.push_back(MakeTestFrame(64, 48, t));  // 3072 bytes of rows
    return frames;
}

Bytes RgbOfFirst(const std::vector<PackedFrame>& frames, int count) {
    Bytes rgb;
    for (int t = 0; t < count; ++t) {
        Bytes one = ExpandToRgb(frames[t].block.data());
        rgb.insert(rgb.end(), one.begin(), one.end());
    }
    return rgb;
}

// Makes the file's stream at 4 frames per second in the frame's format and writes the frame into it.
void WriteOneFrame(PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    info.dwRate = 4;
    ASSERT_EQ(AVIFileCreateStreamA(file, stream, &info), 0);
    ASSERT_EQ(AVIStreamSetFormat(*stream, 0, const_cast<BYTE*>(frame.block.data()), 1064), 0);
    ASSERT_EQ(AVIStreamWrite(*stream, 0, 1, const_cast<BYTE*>(frame.Rows()), static_cast<LONG>(frame.RowBytes()),
                             AVIIF_KEYFRAME, nullptr, nullptr),
              0);
}

// The test frames' chunks: a head and 3072 bytes of rows each, the first at the alignment boundary.
constexpr std::uint64_t kFirstFrame = platform::avifile::kFirstFrameAlignment;
constexpr std::uint64_t kChunk = platform::avifile::kChunkHeadBytes + 3072;

struct WriteFault {
    const char* name;
    platform::AviFileFaults faults;
    bool frameWriteFails;  // else only the completion meets the fault
    int framesKept;  // -1: no frame is kept or the completion fails too, and the old file must stay
    const char* reason;  // the library's reason for the first failure, "" when there is none
};

class AviWriteFaults : public testing::TestWithParam<WriteFault> {
protected:
    void TearDown() override { platform::InjectAviFileFaultsForTesting({}); }
};

}  // namespace

TEST_P(AviWriteFaults, FramesBeforeTheFailureReplaceTheOldFileOrNothingDoes) {
    const WriteFault& fault = GetParam();
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    WriteWholeFile(path, kOldContent);
    std::vector<PackedFrame> frames = TestFrames(6);

    platform::InjectAviFileFaultsForTesting(fault.faults);
    platform::AviFileReport report;
    HRESULT written = WriteClip(path, frames, 5, &report);
    platform::InjectAviFileFaultsForTesting({});
    EXPECT_EQ(written != 0, fault.frameWriteFails);
    ASSERT_TRUE(report.completed);
    HRESULT first = written != 0 ? written : report.completion;
    EXPECT_EQ(first == 0 ? std::string() : platform::AVIFileErrorText(first, &report), fault.reason);

    EXPECT_EQ(folder.Names(), std::vector<std::string>{"clip.avi"}) << "a temporary file was left";
    if (fault.framesKept < 0) {
        EXPECT_NE(report.completion, 0);
        EXPECT_EQ(report.bytes, 0u);
        EXPECT_EQ(ReadWholeFile(path), kOldContent);
        return;
    }
    EXPECT_EQ(report.completion, 0);
    EXPECT_EQ(report.bytes, ReadWholeFile(path).size());
    ProbedStream probed = Probe(path);
    EXPECT_EQ(probed.codec, "rawvideo");
    EXPECT_EQ(probed.frames, fault.framesKept);
    EXPECT_TRUE(DecodeToRgb(path) == RgbOfFirst(frames, fault.framesKept));
}

// Write 1 is the headers, write k + 2 is frame k.
INSTANTIATE_TEST_SUITE_P(
    Faults, AviWriteFaults,
    testing::Values(
        WriteFault{"FirstFrameFails", {.failWrite = 2}, true, -1, "cannot write: Input/output error"},
        WriteFault{"FourthFrameFails", {.failWrite = 5}, true, 3, "Input/output error"},
        WriteFault{"HeadersFail", {.failWrite = 1}, true, -1, "cannot write: Input/output error"},
        WriteFault{"DiskFullInFourthFrame", {.capacity = kFirstFrame + 3 * kChunk + 1000}, true, 3,
                   "No space left on device"},
        WriteFault{"DiskFullAlsoForTheIndex", {.capacity = kFirstFrame + 3 * kChunk + 10}, true, -1,
                   "cannot write: No space left on device"},
        WriteFault{"DiskFullInTheHeaders", {.capacity = 1000}, true, -1, "cannot write: No space left on device"},
        WriteFault{"RenameFails", {.failCommit = true}, false, -1, "cannot put it in place: Input/output error"},
        // NFS without its lock service: the lock only guards a live file against the clean-up of leftovers,
        // which cannot lock there either, so the save goes on, and leaves no file behind.
        WriteFault{"FolderCannotLock", {.lockError = ENOLCK}, false, 6, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AviReplace, AnExistingFileIsReplacedAndKeepsItsMode) {
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    WriteWholeFile(path, kOldContent);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteClip(path, TestFrames(2), 3), 0);
    EXPECT_EQ(Probe(path).frames, 2);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"clip.avi"});
}

TEST(AviReplace, ALinkStaysAndTheFileItNamesIsReplaced) {
    TempFolder folder;
    std::string target = folder.Path("real.avi"), link = folder.Path("link.avi");
    WriteWholeFile(target, kOldContent);
    ASSERT_EQ(symlink("real.avi", link.c_str()), 0);
    ASSERT_EQ(WriteClip(link, TestFrames(1), 3), 0);
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Probe(target).frames, 1);
}

TEST(AviReplace, DiscardedFileLeavesTheOldOne) {
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    WriteWholeFile(path, kOldContent);
    AVIFileInit();
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), 0);
    platform::AVIFileDiscardOnRelease(file);
    AVIFileRelease(file);
    AVIFileExit();
    EXPECT_EQ(ReadWholeFile(path), kOldContent);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"clip.avi"});
}

TEST(AviReplace, TheFileIsCompletedWhenItsLastHandleIsReleased) {
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    std::vector<PackedFrame> frames = TestFrames(1);
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), 0);
    WriteOneFrame(file, &stream, frames[0]);
    EXPECT_EQ(AVIFileRelease(file), 1u);  // the stream still holds it
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    AVIFileExit();
    EXPECT_EQ(Probe(path).frames, 1);
}

namespace {

struct ModeCase {
    const char* name;
    unsigned oldMode;  // 0: there is no old file
    bool otherOwner;   // the old file belongs to another user and group (the superuser's case)
    mode_t umask;
    unsigned mode;  // of the temporary file from its creation, and of the clip
};

class AviReplaceMode : public testing::TestWithParam<ModeCase> {};

constexpr uid_t kOtherUser = 4321;
constexpr gid_t kOtherGroup = 8765;

// The one temporary file beside the clip while it is written.
std::string TemporaryOf(const TempFolder& folder) {
    for (const std::string& name : folder.Names())
        if (name.rfind(".clip.avi.", 0) == 0) return folder.Path(name);
    return {};
}

}  // namespace

// The replacement is never readable by more users than the clip will be, not even while it is written.
TEST_P(AviReplaceMode, TheTemporaryFileHasTheClipsModeAndOwnerFromItsCreation) {
    const ModeCase& c = GetParam();
    if (c.otherOwner && geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    if (c.oldMode != 0) {
        WriteWholeFile(path, kOldContent);
        ASSERT_EQ(chmod(path.c_str(), c.oldMode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
        }
    }
    const uid_t owner = c.otherOwner ? kOtherUser : geteuid();
    const gid_t group = c.otherOwner ? kOtherGroup : getegid();
    mode_t oldUmask = umask(c.umask);
    std::vector<PackedFrame> frames = TestFrames(1);
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), 0);
    umask(oldUmask);
    struct stat info;
    ASSERT_EQ(stat(TemporaryOf(folder).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << "while it is written";
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    WriteOneFrame(file, &stream, frames[0]);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    AVIFileExit();
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << "once in place";
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(Probe(path).frames, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AviReplaceMode,
    testing::Values(ModeCase{"NewFileTakesTheUmask", 0, false, 022, 0644},
                    ModeCase{"NewFileUnderAPrivateUmask", 0, false, 077, 0600},
                    ModeCase{"PrivateOldFile", 0600, false, 022, 0600},
                    ModeCase{"OldFileWiderThanTheUmask", 0666, false, 077, 0666},
                    ModeCase{"ReadOnlyOldFile", 0444, false, 022, 0444},
                    ModeCase{"OldFileOfAnotherUser", 0640, true, 022, 0640}),
    [](const auto& info) { return std::string(info.param.name); });

// What a process that was killed while saving left is removed by the next save to the same target;
// a temporary file whose lock is held belongs to a save still running, and other names are not ours.
TEST(AviReplace, StaleTemporaryFilesOfTheTargetAreRemovedAndNamed) {
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    WriteWholeFile(path, kOldContent);
    const std::vector<std::string> kept = {".clip.avi.ABCDEFGH.part", ".clip.avi.abcdefg.part", ".clip.avi.live1234.part",
                                           ".other.avi.abcdefgh.part", "clip.avi.abcdefgh.part"};
    for (const std::string& name : kept) WriteWholeFile(folder.Path(name), kOldContent);
    WriteWholeFile(folder.Path(".clip.avi.k1lled00.part"), kOldContent);
    int live = open(folder.Path(".clip.avi.live1234.part").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    platform::AviFileReport report;
    ASSERT_EQ(WriteClip(path, TestFrames(1), 3, &report), 0);
    close(live);
    EXPECT_EQ(report.removedLeftovers, std::vector<std::string>{folder.Path(".clip.avi.k1lled00.part")});
    std::vector<std::string> expected = kept;
    expected.push_back("clip.avi");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);
    EXPECT_EQ(Probe(path).frames, 1);
}

// Where the file system cannot lock, a temporary file that a save holds cannot be told from one that a
// killed save left: none is removed, and the save still works.
TEST(AviReplace, InAFolderThatCannotLockNoTemporaryFileIsTakenForALeftover) {
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    WriteWholeFile(folder.Path(".clip.avi.k1lled00.part"), kOldContent);
    platform::InjectAviFileFaultsForTesting({.lockError = ENOLCK});
    platform::AviFileReport report;
    HRESULT written = WriteClip(path, TestFrames(1), 3, &report);
    platform::InjectAviFileFaultsForTesting({});
    ASSERT_EQ(written, 0);
    EXPECT_TRUE(report.removedLeftovers.empty());
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{".clip.avi.k1lled00.part", "clip.avi"}));
    EXPECT_EQ(Probe(path).frames, 1);
}

namespace {

// What happens to the output's place while its clip is written: after AVIFileOpenA, before the release
// that puts the clip in place (or, for the first, between the save's check of the output and the open).
enum class Change {
    LinkToAFrameBeforeTheOpen,  // out.avi becomes a link to the frame a.bmp before the file is opened
    LinkToAFrame,               // out.avi becomes a link to the frame a.bmp
    AnotherNameOfAFrame,        // out.avi becomes another name (a hard link) of the frame a.bmp
    FolderRenamed,              // the folder clips/ becomes moved/
    FolderRenamedAndRenameFails,
};

struct OutputChange {
    const char* name;
    Change change;
    const char* reason;  // the completion's reason ({frame}: the frame's path), "" when the clip is put in place
    const char* clipAt;  // where the clip is afterwards, "" for nowhere
};

std::string WithFrame(std::string text, const std::string& frame) {
    std::size_t at = text.find("{frame}");
    return at == std::string::npos ? text : text.replace(at, 7, frame);
}

void PrintTo(const OutputChange& change, std::ostream* out) { *out << change.name; }

class AviOutputChanges : public testing::TestWithParam<OutputChange> {
protected:
    void TearDown() override { platform::InjectAviFileFaultsForTesting({}); }
};

void MakeChange(const TempFolder& folder, Change change) {
    const std::string out = folder.Path("clips/out.avi"), frame = folder.Path("clips/a.bmp");
    switch (change) {
        case Change::LinkToAFrameBeforeTheOpen:
        case Change::LinkToAFrame:
            ASSERT_EQ(unlink(out.c_str()), 0);
            ASSERT_EQ(symlink("a.bmp", out.c_str()), 0);
            break;
        case Change::AnotherNameOfAFrame:
            ASSERT_EQ(unlink(out.c_str()), 0);
            ASSERT_EQ(link(frame.c_str(), out.c_str()), 0);
            break;
        case Change::FolderRenamedAndRenameFails:
            platform::InjectAviFileFaultsForTesting({.failCommit = true});
            [[fallthrough]];
        case Change::FolderRenamed:
            ASSERT_EQ(rename(folder.Path("clips").c_str(), folder.Path("moved").c_str()), 0);
            break;
    }
}

}  // namespace

// The name is checked again as the clip is put in place: a frame never becomes the clip, and every step
// is made in the folder opened at the start, so a renamed folder keeps no temporary file either way.
TEST_P(AviOutputChanges, NeverPutTheClipInPlaceOfAFrameNorLeaveATemporaryFile) {
    const OutputChange& c = GetParam();
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.Path("clips").c_str(), 0755), 0);
    const std::string out = folder.Path("clips/out.avi"), frame = folder.Path("clips/a.bmp");
    WriteWholeFile(frame, {'B', 'M', 'f', 'r', 'a', 'm', 'e'});
    WriteWholeFile(out, kOldContent);
    std::vector<PackedFrame> frames = TestFrames(2);
    if (c.change == Change::LinkToAFrameBeforeTheOpen) MakeChange(folder, c.change);

    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    platform::AviFileReport report;
    ASSERT_EQ(AVIFileOpenA(&file, out.c_str(), OF_WRITE | OF_CREATE, nullptr, &report), 0);
    const std::vector<std::string> framePaths{frame};
    platform::AVIFileKeepApart(file, framePaths);
    WriteOneFrame(file, &stream, frames[0]);
    if (c.change != Change::LinkToAFrameBeforeTheOpen) MakeChange(folder, c.change);
    // What is there before the release, the clip's temporary file left out, must stay. It is named
    // after the output, or after the frame when the output is a link to it.
    std::map<std::string, std::string> before = FolderTree(folder);
    std::erase_if(before, [](const auto& entry) {
        const std::string name = std::filesystem::path(entry.first).filename();
        return platform::avifile::IsTemporaryName(name, platform::avifile::TemporaryPrefix("out.avi")) ||
               platform::avifile::IsTemporaryName(name, platform::avifile::TemporaryPrefix("a.bmp"));
    });
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    AVIFileExit();
    platform::InjectAviFileFaultsForTesting({});

    ASSERT_TRUE(report.completed);
    EXPECT_EQ(report.completion == 0 ? std::string() : platform::AVIFileErrorText(report.completion, &report),
              WithFrame(c.reason, frame));
    ExpectTreeBut(folder, before, c.clipAt, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AviOutputChanges,
    testing::Values(
        OutputChange{"LinkToAFrameBeforeTheOpen", Change::LinkToAFrameBeforeTheOpen,
                     "has become frame 1 ({frame}) during the save, which the clip would destroy", ""},
        OutputChange{"LinkToAFrame", Change::LinkToAFrame,
                     "has become frame 1 ({frame}) during the save, which the clip would destroy", ""},
        OutputChange{"AnotherNameOfAFrame", Change::AnotherNameOfAFrame,
                     "has become frame 1 ({frame}) during the save, which the clip would destroy", ""},
        OutputChange{"FolderRenamed", Change::FolderRenamed, "", "moved/out.avi"},
        OutputChange{"FolderRenamedAndRenameFails", Change::FolderRenamedAndRenameFails,
                     "cannot put it in place: Input/output error", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnwritablePlace {
    const char* name;
    const char* relativePath;
    const char* reason;
};

class AviUnwritable : public testing::TestWithParam<UnwritablePlace> {};

TEST_P(AviUnwritable, OpenFailsWithTheReasonAndTouchesNothing) {
    const UnwritablePlace& place = GetParam();
    TempFolder folder;
    WriteWholeFile(folder.Path("file"), kOldContent);
    ASSERT_EQ(mkdir(folder.Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.Path("locked").c_str(), 0555), 0);
    if (std::string(place.name) == "ReadOnlyFolder" && geteuid() == 0) {
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    }
    std::vector<std::string> before = folder.Names();

    AVIFileInit();
    PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
    platform::AviFileReport report;
    HRESULT result =
        AVIFileOpenA(&file, folder.Path(place.relativePath).c_str(), OF_WRITE | OF_CREATE, nullptr, &report);
    AVIFileExit();
    EXPECT_EQ(result, AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    EXPECT_NE(platform::AVIFileErrorText(result, &report).find(place.reason), std::string::npos)
        << platform::AVIFileErrorText(result, &report);
    EXPECT_EQ(folder.Names(), before);
    EXPECT_EQ(ReadWholeFile(folder.Path("file")), kOldContent);
}

INSTANTIATE_TEST_SUITE_P(
    Places, AviUnwritable,
    testing::Values(UnwritablePlace{"MissingFolder", "missing/clip.avi", "No such file or directory"},
                    UnwritablePlace{"FileAsFolder", "file/clip.avi", "Not a directory"},
                    UnwritablePlace{"TargetIsAFolder", "folder", "Is a directory"},
                    UnwritablePlace{"ReadOnlyFolder", "locked/clip.avi", "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RefusedCall {
    const char* name;
    HRESULT expected;
    // Runs the refused call on a freshly opened file; the stream is made with `info` unless
    // the case does it itself.
    std::function<HRESULT(PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame)> call;
};

AVISTREAMINFOA VideoInfo() {
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    info.dwRate = 2;
    return info;
}

HRESULT MakeStream(PAVIFILE file, PAVISTREAM* stream) {
    AVISTREAMINFOA info = VideoInfo();
    return AVIFileCreateStreamA(file, stream, &info);
}

HRESULT MakeFormattedStream(PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
    HRESULT result = MakeStream(file, stream);
    if (result == 0) result = AVIStreamSetFormat(*stream, 0, const_cast<BYTE*>(frame.block.data()), 1064);
    return result;
}

HRESULT WriteFrame(PAVISTREAM stream, LONG start, const PackedFrame& frame, LONG samples = 1) {
    return AVIStreamWrite(stream, start, samples, const_cast<BYTE*>(frame.Rows()),
                          static_cast<LONG>(frame.RowBytes()), AVIIF_KEYFRAME, nullptr, nullptr);
}

const RefusedCall kRefusedCalls[] = {
    {"SecondStream", AVIERR_UNSUPPORTED,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame&) {
         MakeStream(file, stream);
         PAVISTREAM second = nullptr;
         AVISTREAMINFOA info = VideoInfo();
         return AVIFileCreateStreamA(file, &second, &info);
     }},
    {"AudioStream", AVIERR_UNSUPPORTED,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame&) {
         AVISTREAMINFOA info = VideoInfo();
         info.fccType = MakeFourCC('a', 'u', 'd', 's');
         return AVIFileCreateStreamA(file, stream, &info);
     }},
    {"RateZero", AVIERR_BADPARAM,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame&) {
         AVISTREAMINFOA info = VideoInfo();
         info.dwRate = 0;
         return AVIFileCreateStreamA(file, stream, &info);
     }},
    {"FrameRectangleBeyondSixteenBits", AVIERR_BADPARAM,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame&) {
         AVISTREAMINFOA info = VideoInfo();
         SetRect(&info.rcFrame, 0, 0, 40000, 10);
         return AVIFileCreateStreamA(file, stream, &info);
     }},
    {"FrameBeforeFormat", AVIERR_BADFORMAT,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
         MakeStream(file, stream);
         return WriteFrame(*stream, 0, frame);
     }},
    {"FormatShorterThanABitmapHeader", AVIERR_BADFORMAT,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
         MakeStream(file, stream);
         return AVIStreamSetFormat(*stream, 0, const_cast<BYTE*>(frame.block.data()), 39);
     }},
    {"HeaderSizeBeyondTheFormat", AVIERR_BADFORMAT,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
         MakeStream(file, stream);
         Bytes format(frame.block.begin(), frame.block.begin() + 1064);
         format[1] = 0x10;  // biSize 4136
         return AVIStreamSetFormat(*stream, 0, format.data(), 1064);
     }},
    {"FormatChangedAfterFrames", AVIERR_UNSUPPORTED,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
         MakeFormattedStream(file, stream, frame);
         WriteFrame(*stream, 0, frame);
         Bytes format(frame.block.begin(), frame.block.begin() + 1064);
         format[40] ^= 1;
         return AVIStreamSetFormat(*stream, 0, format.data(), 1064);
     }},
    {"FrameOutOfOrder", AVIERR_BADPARAM,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
         MakeFormattedStream(file, stream, frame);
         return WriteFrame(*stream, 1, frame);
     }},
    {"TwoSamplesAtOnce", AVIERR_UNSUPPORTED,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
         MakeFormattedStream(file, stream, frame);
         return WriteFrame(*stream, 0, frame, 2);
     }},
    {"NegativeByteCount", AVIERR_BADPARAM,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
         MakeFormattedStream(file, stream, frame);
         return AVIStreamWrite(*stream, 0, 1, const_cast<BYTE*>(frame.Rows()), -1, 0, nullptr, nullptr);
     }},
    {"FramePastTheFileSizeCap", AVIERR_TOOLARGE,
     [](PAVIFILE file, PAVISTREAM* stream, const PackedFrame& frame) {
         MakeFormattedStream(file, stream, frame);
         // Refused before a byte is read: the buffer is far smaller than the count.
         HRESULT result = AVIStreamWrite(*stream, 0, 1, const_cast<BYTE*>(frame.Rows()), 0x7FFFF000, 0,
                                         nullptr, nullptr);
         if (WriteFrame(*stream, 0, frame) != 0) return HRESULT{1};  // the stream must still take frames
         return result;
     }},
};

class AviRefusedCalls : public testing::TestWithParam<RefusedCall> {};

}  // namespace

TEST_P(AviRefusedCalls, AreRefusedWithTheirCodeAndLeaveNoTemporaryFile) {
    const RefusedCall& refused = GetParam();
    TempFolder folder;
    PackedFrame frame = MakeTestFrame(8, 8, 0);
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, folder.Path("clip.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), 0);
    EXPECT_EQ(refused.call(file, &stream, frame), refused.expected);
    if (stream) AVIStreamRelease(stream);
    AVIFileRelease(file);
    AVIFileExit();
    // Either a complete file or none: never a temporary one.
    std::vector<std::string> names = folder.Names();
    EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"clip.avi"});
    if (!names.empty()) {
        EXPECT_EQ(Probe(folder.Path("clip.avi")).codec, "rawvideo");
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, AviRefusedCalls, testing::ValuesIn(kRefusedCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AviRefusedCalls, OpenNeedsTheLibraryAndTheWriteMode) {
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_NOTINIT);
    AVIFileInit();
    EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr), AVIERR_BADFLAGS);
    EXPECT_EQ(AVIFileOpenA(&file, nullptr, OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileOpenA(nullptr, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileCreateStreamA(nullptr, nullptr, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamRelease(nullptr), 0u);
    EXPECT_EQ(AVIFileRelease(nullptr), 0u);
    AVIFileExit();
    EXPECT_TRUE(folder.Names().empty());
}
