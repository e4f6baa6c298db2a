// reelsmith-make under an address-space limit (ulimit -v): a frame too large for the memory the process
// may take is refused with the figures before anything is written, instead of the program dying
// part-way; a clip of any number of frames that fit is written under the same limit; and whichever
// allocation of a save fails first, the save ends with a message that says memory ran short.
//
// The save's budget is the smaller of what the limit leaves and what the machine has available less a
// reserve for the rest of the desktop. A machine busy with other builds can have less available than a
// limit; a run there is bound by the machine, not by the limit: it still ends with the clip or a message
// about memory, but it proves nothing of what the limit allows, and is not counted for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/avi/avi_test_support.h"

using namespace avitest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kLimitKilobytes = 600 * 1024;

// What the save leaves to the rest of the desktop of the machine's available memory, and a margin for
// what the machine's other work takes or gives back while a run goes on.
constexpr std::uint64_t kDesktopReserveKilobytes = 256 * 1024;
constexpr std::uint64_t kMachineMarginKilobytes = 128 * 1024;

// The kernel's estimate of the memory that can be had without swapping (MemAvailable).
std::uint64_t AvailableKilobytes() {
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info) return UINT64_MAX;
    char line[128];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info)) found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
    std::fclose(info);
    return found ? kilobytes : UINT64_MAX;
}

struct LimitedRun {
    int status = -1;
    std::string err;
    bool machineBound = false;  // the machine had less available than the limit allows
    std::uint64_t availableKilobytes = 0;
};

// Runs reelsmith-make in the folder under the limit; its standard error comes back.
LimitedRun MakeUnderLimit(const TempFolder& folder, const std::string& arguments, int limitKilobytes = kLimitKilobytes) {
    LimitedRun run;
    std::string errFile = folder.Path("stderr.txt");
    const std::uint64_t before = AvailableKilobytes();
    RunCommand("cd " + Quoted(folder.path()) + " && ulimit -v " + std::to_string(limitKilobytes) + " && " +
                   Quoted(REELSMITH_MAKE) + " " + arguments + " 2>" + Quoted(errFile),
               &run.status);
    run.availableKilobytes = std::min(before, AvailableKilobytes());
    run.machineBound = run.availableKilobytes <
                       static_cast<std::uint64_t>(limitKilobytes) + kDesktopReserveKilobytes + kMachineMarginKilobytes;
    Bytes err = ReadWholeFile(errFile);
    run.err.assign(err.begin(), err.end());
    unlink(errFile.c_str());
    return run;
}

std::string BoundByTheMachine(std::uint64_t availableKilobytes) {
    return "the machine had only " + std::to_string(availableKilobytes >> 10) +
           " MB available: every limit that lets the save go so far was bound by the machine, not by the limit";
}

}  // namespace

TEST(MakeMemoryLimit, LargeFramesAreWrittenAsLongAsOneFitsAndRefusedWithTheFiguresWhenNoneDoes) {
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
    TempFolder folder;
    // 4000 x 3000: 12 MB a frame at 8 bits, 48 MB loaded; 32 of them are 384 MB of 8-bit frames, more
    // than fits beside the program under 300 MB, but a few at a time fit.
    int status = -1;
    RunCommand("convert -size 4000x3000 gradient:red-blue -type TrueColor BMP3:" + Quoted(folder.Path("big.bmp")),
               &status);
    ASSERT_EQ(status, 0);
    std::string frames;
    for (int i = 0; i < 32; ++i) frames += " big.bmp";
    LimitedRun written = MakeUnderLimit(folder, "-o out.avi" + frames, 300 * 1024);
    if (written.machineBound && written.status != 0) GTEST_SKIP() << BoundByTheMachine(written.availableKilobytes);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 32);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"big.bmp", "out.avi"}));

    // Under 80 MB not one frame fits beside the program: refused, and the clip before stays.
    LimitedRun refused = MakeUnderLimit(folder, "-o out.avi big.bmp big.bmp", 80 * 1024);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("out.avi: needs 93 MB of memory for frames of 4000 x 3000, more than the"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 32) << "the clip before stays";
}

// A small first frame and a large second one, which is scaled down: from limits where the program can
// hardly start to limits where the clip fits, every run either writes the clip or says that memory ran
// short, at reading, scaling, converting or writing; none ends by an uncaught exception.
TEST(MakeMemoryLimit, EveryLimitGivesTheClipOrAMessageAboutMemory) {
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limits";
    TempFolder folder;
    int status = -1;
    RunCommand("convert -size 640x480 gradient:red-blue -type TrueColor BMP3:" + Quoted(folder.Path("small.bmp")) +
                   " && convert -size 1920x1080 gradient:green-blue -type TrueColor BMP3:" +
                   Quoted(folder.Path("large.bmp")),
               &status);
    ASSERT_EQ(status, 0);
    int written = 0, refusedWhileScaling = 0, machineBound = 0;
    std::uint64_t leastAvailable = UINT64_MAX;
    // Finely where the program can hardly start (the runtime's own reserve for a lack of memory is
    // made there, or not), then every 3 MB.
    std::vector<int> limits;
    for (int kilobytes = 5 * 1024; kilobytes < 8 * 1024; kilobytes += 128) limits.push_back(kilobytes);
    for (int megabytes = 9; megabytes <= 96; megabytes += 3) limits.push_back(megabytes * 1024);
    for (int kilobytes : limits) {
        SCOPED_TRACE("limit " + std::to_string(kilobytes) + " KB");
        LimitedRun run = MakeUnderLimit(folder, "-o out.avi small.bmp large.bmp", kilobytes);
        if (run.err.find("error while loading shared libraries") != std::string::npos) continue;  // too small to start
        if (run.status == 0) {
            ++written;
            EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 2);
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("memory"), std::string::npos) << run.err;
            if (run.machineBound) {
                ++machineBound;
                leastAvailable = std::min(leastAvailable, run.availableKilobytes);
            } else if (run.err.find("large.bmp: cannot be scaled to ") != std::string::npos &&
                       run.err.find("(out of memory: it needs ") !=
                       std::string::npos) {
                ++refusedWhileScaling;
            }
        }
        unlink(folder.Path("out.avi").c_str());
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"large.bmp", "small.bmp"}));
    }
    if ((written == 0 || refusedWhileScaling == 0) && machineBound > 0) GTEST_SKIP() << BoundByTheMachine(leastAvailable);
    EXPECT_GT(written, 0) << "no limit was large enough";
    EXPECT_GT(refusedWhileScaling, 0) << "no limit let the second frame load but not be scaled";
}

// Many tiny frames with the fixed table, under limits around what the save needs: what grows with the
// number of frames (their timing, the index) is counted in the budget or met with a message, never with
// an uncaught exception.
TEST(MakeMemoryLimit, ManyTinyFramesGiveTheClipOrAMessageAboutMemory) {
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limits";
    TempFolder folder;
    int status = -1;
    RunCommand("convert -size 2x2 xc:red " + Quoted(folder.Path("tiny.bmp")), &status);
    ASSERT_EQ(status, 0);
    // Too long for one argument of the shell's command: the shell reads the list itself.
    std::string list;
    for (int i = 0; i < 30000; ++i) list += "tiny.bmp\n";
    WriteWholeFile(folder.Path("frames.txt"), Bytes(list.begin(), list.end()));
    int written = 0;
    std::uint64_t leastAvailable = UINT64_MAX;
    for (int megabytes = 16; megabytes <= 64; megabytes += 16) {
        SCOPED_TRACE("limit " + std::to_string(megabytes) + " MB");
        LimitedRun run = MakeUnderLimit(folder, "--colours fixed -o out.avi $(cat frames.txt)", megabytes * 1024);
        if (run.err.find("error while loading shared libraries") != std::string::npos) continue;  // too small to start
        if (run.status == 0) {
            ++written;
            EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 30000);
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("memory"), std::string::npos) << run.err;
            if (run.machineBound) leastAvailable = std::min(leastAvailable, run.availableKilobytes);
        }
        unlink(folder.Path("out.avi").c_str());
    }
    if (written == 0 && leastAvailable != UINT64_MAX) GTEST_SKIP() << BoundByTheMachine(leastAvailable);
    EXPECT_GT(written, 0) << "no limit was large enough";
}

// Frames that the media module decodes, from limits too small to load FFmpeg's libraries to limits where
// the clip fits: every run writes the clip or says what memory kept from it (the module could not be
// loaded under the limit, or the frames would not fit), never that the module is missing, a thread's
// error or a damage the file does not have. A still image needs no decoder threads at all.
TEST(MakeMemoryLimit, ImagesAndVideosUnderEveryLimitGiveTheClipOrSayWhatMemoryKeptFromIt) {
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limits";
    TempFolder folder;
    int status = -1;
    RunCommand("cd " + Quoted(folder.path()) + " && convert -size 64x48 gradient:red-blue still.png && " +
                   "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4 video.mp4",
               &status);
    ASSERT_EQ(status, 0);
    for (const char* frame : {"still.png", "video.mp4"}) {
        int written = 0, moduleRefused = 0;
        std::uint64_t leastAvailable = UINT64_MAX;
        for (int megabytes = 60; megabytes <= 420; megabytes += 20) {
            SCOPED_TRACE(std::string(frame) + " under " + std::to_string(megabytes) + " MB");
            LimitedRun run = MakeUnderLimit(folder, std::string("-o out.avi ") + frame, megabytes * 1024);
            if (run.err.find("error while loading shared libraries") != std::string::npos) continue;  // too small to start
            if (run.status == 0) {
                ++written;
                EXPECT_EQ(Probe(folder.Path("out.avi")).frames, std::string(frame) == "still.png" ? 1 : 10);
                unlink(folder.Path("out.avi").c_str());
                continue;
            }
            EXPECT_EQ(run.status, 1) << run.err;
            const std::string moduleText = std::string("reelsmith-make: ") + frame +
                                           ": is no bitmap, and the media module that decodes other images and videos "
                                           "cannot be loaded (";
            if (run.err.rfind(moduleText, 0) == 0) {
                ++moduleRefused;
                EXPECT_NE(run.err.find("); the process may use no more than " + std::to_string(megabytes) +
                                       " MB of memory\n"),
                          std::string::npos)
                    << run.err;
            } else {
                EXPECT_NE(run.err.find("memory"), std::string::npos) << run.err;
                if (run.machineBound) leastAvailable = std::min(leastAvailable, run.availableKilobytes);
            }
            EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
        }
        if (written == 0 && leastAvailable != UINT64_MAX) GTEST_SKIP() << frame << ": " << BoundByTheMachine(leastAvailable);
        EXPECT_GT(written, 0) << frame << ": no limit was large enough";
        EXPECT_GT(moduleRefused, 0) << frame << ": every limit was large enough for FFmpeg's libraries";
    }
}

// An RLE8 bitmap of one column and two million rows whose code ends at once (the rest is the first
// colour): a file of about a kilobyte. Scaled to a first frame of 64 x 48, it takes no more than its
// own pixels and the scaled ones, far below a limit that a scaled copy of every source row (gigabytes)
// would break.
TEST(MakeMemoryLimit, ATallRle8FrameIsScaledWithinItsOwnSize) {
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
    TempFolder folder;
    MakeBitmapFiles({{folder.Path("first.bmp"), 64, 48, 1}});
    Bytes tall;
    auto put16 = [&](std::uint32_t v) { tall.push_back(v & 0xFF), tall.push_back(v >> 8 & 0xFF); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const std::uint32_t colours = 2, code = 2, offset = 14 + 40 + 4 * colours;
    tall = {'B', 'M'};
    put32(offset + code);  // file size
    put32(0);              // reserved
    put32(offset);         // where the code starts
    put32(40);             // BITMAPINFOHEADER
    put32(1);              // width
    put32(2000000);        // height, bottom-up
    put16(1);              // planes
    put16(8);              // bits per pixel
    put32(1);              // BI_RLE8
    put32(code);           // size of the code
    put32(0), put32(0);    // pixels per metre
    put32(colours), put32(0);
    for (BYTE c : {0, 0, 200, 0, 0, 255, 0, 0}) tall.push_back(c);  // red, green (blue, green, red, 0)
    tall.push_back(0), tall.push_back(1);  // end of bitmap
    WriteWholeFile(folder.Path("tall.bmp"), tall);

    LimitedRun run = MakeUnderLimit(folder, "-o out.avi first.bmp tall.bmp", 200 * 1024);
    if (run.machineBound && run.status != 0) GTEST_SKIP() << BoundByTheMachine(run.availableKilobytes);
    ASSERT_EQ(run.status, 0) << run.err;
    ProbedStream probed = Probe(folder.Path("out.avi"));
    EXPECT_EQ(probed.frames, 2);
    EXPECT_EQ(probed.width, 64);
    EXPECT_EQ(probed.height, 48);
}

// A good 640 x 480 H.264 video under a fine sweep of limits around what FFmpeg's libraries and the save
// need: every run writes the clip or says that memory ran short, never that the video is damaged (the
// decoder turned a picture it had no memory for into "no frame"), and none ends by a signal (the
// process once aborted when it closed the video's decoder and its frame threads).
TEST(MakeMemoryLimit, AGoodVideoUnderEveryLimitIsNeverCalledDamaged) {
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limits";
    TempFolder folder;
    int status = -1;
    RunCommand("cd " + Quoted(folder.path()) +
                   " && ffmpeg -v error -f lavfi -i testsrc=size=640x480:rate=10:duration=2 -c:v libx264 -threads 1 "
                   "-pix_fmt yuv420p video.mp4",
               &status);
    ASSERT_EQ(status, 0);
    int written = 0, refused = 0;
    for (int megabytes = 150; megabytes <= 330; megabytes += 3) {
        SCOPED_TRACE("limit " + std::to_string(megabytes) + " MB");
        LimitedRun run = MakeUnderLimit(folder, "-o out.avi video.mp4", megabytes * 1024);
        if (run.err.find("error while loading shared libraries") != std::string::npos) continue;  // too small to start
        if (run.status == 0) {
            ++written;
            EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 20);
        } else {
            ++refused;
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("memory"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
        }
        unlink(folder.Path("out.avi").c_str());
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"video.mp4"}));
    }
    EXPECT_GT(written, 0) << "no limit was large enough";
    EXPECT_GT(refused, 0) << "every limit was large enough";
}
