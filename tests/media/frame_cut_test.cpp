// The frame decoding of reelsmith-make on files cut at every byte: a small GIF, animated PNG, AVI,
// Matroska file and MPEG-TS stream, each made by FFmpeg, and a clip of reelsmith-make's own. Every cut
// that loses or damages a picture is refused; a cut may be taken only where it loses nothing of any
// picture (an AVI's index after its frames), and in MPEG-TS, which declares neither a count nor an end,
// where it falls between the packets of two pictures: the pictures before it are then those of the
// whole stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clip_files.h"
#include "platform/media/frame_decoder_module.h"

using namespace media_test;

namespace {

struct Decoded {
    bool refused = false;
    std::string reason;
    std::vector<std::vector<std::uint32_t>> pictures;
};

Decoded DecodeEveryPicture(const ReelsmithFramesApi* api, const std::string& path) {
    Decoded decoded;
    char reason[256] = {};
    ReelsmithFrameReader* reader = api->open(path.c_str(), 0, reason, sizeof reason);
    if (!reader) {
        decoded.refused = true;
        decoded.reason = reason;
        return decoded;
    }
    int width = 0, height = 0;
    api->size(reader, &width, &height);
    for (;;) {
        std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        double seconds = 0;
        int status = api->next_frame(reader, words.data(), &seconds, reason, sizeof reason);
        if (status == REELSMITH_NO_MORE_PICTURES) break;
        if (status != REELSMITH_PICTURE_READY) {
            decoded.refused = true;
            decoded.reason = reason;
            break;
        }
        decoded.pictures.push_back(std::move(words));
    }
    api->close(reader);
    return decoded;
}

struct CutCase {
    const char* name;
    const char* file;
    const char* ffmpegOutput;  // FFmpeg's options for the file, after the test pattern's input
    int pictures;
    int betweenPictures;       // 0, or the packet size at whose multiples a cut may fall between pictures
    bool savedByUs;            // the file is reelsmith-make's own clip of what FFmpeg wrote
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutFiles : public testing::TestWithParam<CutCase> {};

}  // namespace

TEST_P(CutFiles, EveryCutThatLosesOrDamagesAPictureIsRefused) {
    const CutCase& c = GetParam();
    const ReelsmithFramesApi* api = platform::media::FrameDecoderApi();
    ASSERT_NE(api, nullptr) << platform::media::FrameDecoderFailure();
    TempFolder folder;
    const std::string whole = folder.Path(c.file);
    // Pictures of 16 x 12, each different; -bitexact keeps the files the same on every machine.
    const std::string written = c.savedByUs ? folder.Path("source.avi") : whole;
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=16x12:rate=5 -frames " +
                          std::to_string(c.pictures) + " -bitexact " + c.ffmpegOutput + " '" + written + "'";
    if (c.savedByUs) command += " && '" REELSMITH_MAKE "' -o '" + whole + "' '" + written + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Decoded reference = DecodeEveryPicture(api, whole);
    ASSERT_FALSE(reference.refused) << reference.reason;
    ASSERT_EQ(reference.pictures.size(), static_cast<std::size_t>(c.pictures));

    const std::vector<unsigned char> bytes = ReadBytes(whole);
    int taken = 0;
    for (std::size_t length = 1; length < bytes.size(); ++length) {
        // A new file each time: truncating one file over and over is slow on some file systems.
        const std::string cutPath = folder.Path(std::to_string(length) + "-" + c.file);
        WriteBytes(cutPath, std::vector<unsigned char>(bytes.begin(), bytes.begin() + length));
        const Decoded cut = DecodeEveryPicture(api, cutPath);
        std::remove(cutPath.c_str());
        if (cut.refused) {
            EXPECT_FALSE(cut.reason.empty()) << "cut at " << length;
            continue;
        }
        ++taken;
        SCOPED_TRACE("taken when cut at " + std::to_string(length) + " of " + std::to_string(bytes.size()));
        const bool betweenPictures = c.betweenPictures != 0 && length % c.betweenPictures == 0;
        if (!betweenPictures) {
            ASSERT_EQ(cut.pictures.size(), reference.pictures.size());
        }
        ASSERT_LE(cut.pictures.size(), reference.pictures.size());
        for (std::size_t i = 0; i < cut.pictures.size(); ++i) {
            ASSERT_EQ(cut.pictures[i], reference.pictures[i]) << "picture " << i + 1 << " differs";
        }
    }
    RecordProperty("taken", taken);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CutFiles,
    testing::Values(CutCase{"Gif", "anim.gif", "-f gif", 4, 0, false},
                    CutCase{"AnimatedPng", "anim.apng", "-plays 0 -f apng", 4, 0, false},
                    CutCase{"RawAvi", "raw.avi", "-c:v rawvideo -pix_fmt pal8 -f avi", 4, 0, false},
                    // FFmpeg took such a clip cut after its 17th frame of 20 for a clip of 17.
                    CutCase{"OwnAvi", "own.avi", "-s 8x6 -c:v rawvideo -pix_fmt bgr24 -f avi", 20, 0, true},
                    CutCase{"Matroska", "clip.mkv", "-c:v mpeg4 -q:v 3 -f matroska", 4, 0, false},
                    CutCase{"MpegTs", "clip.ts", "-c:v mpeg4 -q:v 3 -f mpegts", 4, 188, false}),
    [](const auto& info) { return std::string(info.param.name); });
