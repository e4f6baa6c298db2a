// A video opened with its pictures kept: after its end, the replay hands out the very same words and
// times without decoding the file again, whether the pictures were kept in memory or in the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/media/decoder/frame_decoder.h"
#include "platform/memory/kept_pictures.h"
#include "tests/support/temp_folder.h"

namespace {

struct Picture {
    std::vector<std::uint32_t> words;
    double seconds;
    bool operator==(const Picture& other) const { return words == other.words && seconds == other.seconds; }
};

// Every picture up to the end of the file, which must come.
std::vector<Picture> ReadToEnd(const ReelsmithFramesApi* api, ReelsmithFrameReader* reader) {
    int width = 0, height = 0;
    api->size(reader, &width, &height);
    std::vector<Picture> pictures;
    char reason[256];
    for (;;) {
        Picture picture{std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height), 0};
        int status = api->next_frame(reader, picture.words.data(), &picture.seconds, reason, sizeof reason);
        if (status == REELSMITH_NO_MORE_PICTURES) return pictures;
        EXPECT_EQ(status, REELSMITH_PICTURE_READY) << reason;
        if (status != REELSMITH_PICTURE_READY) return pictures;
        pictures.push_back(std::move(picture));
    }
}

class FrameReplay : public testing::TestWithParam<std::uint64_t> {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        clip = folder.Path("clip.mp4");
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=12:duration=2 "
                                    "-c:v mpeg4 -bf 2 -q:v 4 " + clip;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        platform::LimitKeptPictureMemoryForTesting(GetParam());
    }
    void TearDown() override { platform::LimitKeptPictureMemoryForTesting(SIZE_MAX); }
    testsupport::TempFolder folder;
    std::string clip;
};

TEST_P(FrameReplay, GivesTheDecodedPicturesAgainAndNotBeforeTheEnd) {
    const ReelsmithFramesApi* api = reelsmith_frames_api();
    char reason[256] = {};
    ReelsmithFrameReader* plain = api->open(clip.c_str(), 0, reason, sizeof reason);
    ASSERT_NE(plain, nullptr) << reason;
    const std::vector<Picture> decoded = ReadToEnd(api, plain);
    EXPECT_EQ(api->replay(plain, reason, sizeof reason), REELSMITH_PICTURE_FAILED) << "nothing was kept";
    api->close(plain);
    ASSERT_EQ(decoded.size(), 24u);

    ReelsmithFrameReader* kept = api->open(clip.c_str(), 1, reason, sizeof reason);
    ASSERT_NE(kept, nullptr) << reason;
    EXPECT_EQ(api->replay(kept, reason, sizeof reason), REELSMITH_PICTURE_FAILED) << "the end is not reached yet";
    EXPECT_TRUE(ReadToEnd(api, kept) == decoded);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(api->replay(kept, reason, sizeof reason), REELSMITH_PICTURE_READY) << reason;
        EXPECT_TRUE(ReadToEnd(api, kept) == decoded);
    }
    api->close(kept);
}

// All in memory, some in memory and the rest in the file, all in the file.
INSTANTIATE_TEST_SUITE_P(MemoryCaps, FrameReplay, testing::Values(SIZE_MAX, 40000, 0), [](const auto& info) {
    if (info.param == SIZE_MAX) return std::string("AllInMemory");
    return std::string(info.param == 0 ? "AllInTheFile" : "SomeInTheFile");
});

}  // namespace
