// The pictures a pass keeps for the next: the same bytes back in order, in memory up to the shared cap
// and beyond it in a file that no name leads to.
#include "platform/memory/kept_pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::KeptPictures;

// The value wraps at 256: in picture 1, byte 0 is 31, byte 1 is 38 and byte 33 is 262 - 256 = 6.
// Neighbouring pictures differ by 31 at the same index, so a swapped or shifted picture fails the
// comparison.
std::vector<std::uint8_t> Picture(int number, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(number * 31 + i * 7);
    return bytes;
}

// Every picture of the store, read from the first.
std::vector<std::vector<std::uint8_t>> ReadBack(KeptPictures& kept) {
    // Each replay starts over here, so a test can call this twice on one store.
    kept.Rewind();
    std::vector<std::vector<std::uint8_t>> pictures;
    // A size of 0 ends the replay, so the pictures kept by these tests must not be empty.
    while (std::size_t size = kept.NextSize()) {
        // The vector has its full size before TakeNext writes through the bare pointer.
        pictures.emplace_back(size);
        if (!kept.TakeNext(pictures.back().data())) break;
    }
    EXPECT_FALSE(kept.Failed());
    return pictures;
}

// The names of the process's open files that were removed or never had one.
int NamelessOpenFiles() {
    // Only descriptors below 1024 are looked at. The count covers the whole process, so a test
    // compares it with one taken earlier.
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[512];
        // readlink writes no terminator; one byte is held back for it. A descriptor that is not
        // open gives -1 and is skipped.
        ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        // Linux appends this mark to the link of a file whose name is gone.
        if (std::string(target).find("(deleted)") != std::string::npos) ++count;
    }
    return count;
}

struct CapCase {
    const char* name;
    std::uint64_t cap;
    bool inMemory;
    bool inFile;
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

class KeptPicturesByCap : public testing::TestWithParam<CapCase> {
protected:
    // The cap outlives the test that sets it, and TearDown runs even after a failed ASSERT.
    void TearDown() override { platform::LimitKeptPictureMemoryForTesting(SIZE_MAX); }
};

TEST_P(KeptPicturesByCap, GiveBackTheSameBytesInOrderOnEveryReplay) {
    platform::LimitKeptPictureMemoryForTesting(GetParam().cap);
    std::vector<std::vector<std::uint8_t>> pictures;
    KeptPictures kept;
    for (int i = 0; i < 12; ++i) {
        // Sizes run from 1000 to 1407, 14442 bytes in all. A cap of 5000 has room for the first
        // four (4222); the fifth would make 5370.
        pictures.push_back(Picture(i, 1000 + 37 * i));
        if (i % 2 == 0) {
            ASSERT_TRUE(kept.Keep(pictures.back().data(), pictures.back().size()));
            continue;
        }
        // Gathered from pieces of a byte, more than one call of the system writes in the file.
        std::vector<iovec> pieces;
        // The smallest odd picture has 1037 pieces, above Linux's limit of 1024 for one writev.
        // The pieces point into the picture, so they must be used before pictures grows again.
        for (std::uint8_t& byte : pictures.back()) pieces.push_back({&byte, 1});
        ASSERT_TRUE(kept.Keep(pieces.data(), pieces.size()));
    }
    EXPECT_EQ(kept.BytesInMemory() > 0, GetParam().inMemory);
    EXPECT_EQ(kept.BytesInFile() > 0, GetParam().inFile);
    EXPECT_EQ(ReadBack(kept), pictures);
    EXPECT_EQ(ReadBack(kept), pictures) << "a second replay";
}

INSTANTIATE_TEST_SUITE_P(Caps, KeptPicturesByCap,
                         testing::Values(CapCase{"AllInMemory", std::uint64_t{1} << 20, true, false},
                                         CapCase{"SomeInMemoryTheRestInTheFile", 5000, true, true},
                                         CapCase{"AllInTheFile", 0, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeptPictures, StoresShareTheMemoryCapAndGiveItBackWhenTheyGo) {
    platform::LimitKeptPictureMemoryForTesting(3000);
    const std::vector<std::uint8_t> picture = Picture(1, 2000);
    {
        // Both stores end with this block, before the third asks for memory. The first leaves 1000
        // of the 3000 bytes, too few for another 2000.
        KeptPictures first, second;
        ASSERT_TRUE(first.Keep(picture.data(), picture.size()));
        ASSERT_TRUE(second.Keep(picture.data(), picture.size()));
        EXPECT_EQ(first.BytesInMemory(), picture.size());
        EXPECT_EQ(second.BytesInMemory(), 0u) << "the first store holds most of the cap";
        EXPECT_EQ(second.BytesInFile(), picture.size());
    }
    KeptPictures third;
    ASSERT_TRUE(third.Keep(picture.data(), picture.size()));
    EXPECT_EQ(third.BytesInMemory(), picture.size()) << "the stores that went gave their memory back";
    platform::LimitKeptPictureMemoryForTesting(SIZE_MAX);
}

TEST(KeptPictures, TheFileHasNoNameAndClosesWithTheStore) {
    // With no memory allowed, even a single picture must open the file.
    platform::LimitKeptPictureMemoryForTesting(0);
    const int before = NamelessOpenFiles();
    {
        KeptPictures kept;
        const std::vector<std::uint8_t> picture = Picture(2, 4096);
        ASSERT_TRUE(kept.Keep(picture.data(), picture.size()));
        EXPECT_EQ(NamelessOpenFiles(), before + 1) << "the file is open with no name to remove";
    }
    EXPECT_EQ(NamelessOpenFiles(), before);
    platform::LimitKeptPictureMemoryForTesting(SIZE_MAX);
}

}  // namespace
