// The scan for leftover temporary files, on its own: only unlocked regular files named exactly as the
// target's temporaries are removed; a live save's file, other names and anything that is not a plain
// file stay, and the scan neither follows a link nor waits on a FIFO.
#include "platform/avifile/temporary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/avi/avi_test_support.h"

using namespace avitest;
using platform::avifile::IsTemporaryName;
using platform::avifile::RemoveStaleTemporaries;
using platform::avifile::TemporaryPrefix;

namespace {

enum class Kind { kFile, kEmptyFile, kLockedFile, kFolder, kLink, kFifo };

struct Entry {
    const char* name;
    Kind kind;
    bool removed;
};

// Entries of one folder, scanned for the leftovers of "clip.avi".
const Entry kEntries[] = {
    {".clip.avi.k1lled00.part", Kind::kFile, true},
    {".clip.avi.zz99zz99.part", Kind::kFile, true},
    // Removed but not reported: it may be a live save's, made and not yet locked.
    {".clip.avi.empty000.part", Kind::kEmptyFile, true},
    {".clip.avi.live1234.part", Kind::kLockedFile, false},  // a save still under way holds its lock
    {".clip.avi.folder00.part", Kind::kFolder, false},
    {".clip.avi.link0000.part", Kind::kLink, false},  // leads to kept.txt, which stays too
    {".clip.avi.fifo0000.part", Kind::kFifo, false},
    {".clip.avi.ABCDEFGH.part", Kind::kFile, false},   // upper case
    {".clip.avi.abcdefg.part", Kind::kFile, false},    // seven letters
    {".clip.avi.abcdefghi.part", Kind::kFile, false},  // nine
    {".clip.avi.abc-efgh.part", Kind::kFile, false},
    {".clip.avi.abcdefgh.partx", Kind::kFile, false},
    {".clip.avi.abcdefgh", Kind::kFile, false},
    {"clip.avi.abcdefgh.part", Kind::kFile, false},  // no leading dot
    {".clip.avx.abcdefgh.part", Kind::kFile, false},  // another target
    {".clip.avi.abcdefgh.part.avi", Kind::kFile, false},
    {"clip.avi", Kind::kFile, false},
    {"kept.txt", Kind::kFile, false},
};

void Make(const TempFolder& folder, const Entry& entry, std::vector<int>& locks) {
    const std::string path = folder.Path(entry.name);
    switch (entry.kind) {
        case Kind::kFile: WriteWholeFile(path, Bytes{'o', 'l', 'd'}); break;
        case Kind::kEmptyFile: WriteWholeFile(path, Bytes{}); break;
        case Kind::kLockedFile: {
            WriteWholeFile(path, Bytes{'o', 'l', 'd'});
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
            break;
        }
        case Kind::kFolder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
        case Kind::kLink: ASSERT_EQ(symlink("kept.txt", path.c_str()), 0); break;
        case Kind::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    }
}

}  // namespace

TEST(LeftoverScan, RemovesOnlyUnlockedFilesNamedAsTheTargetsTemporaries) {
    TempFolder folder;
    std::vector<int> locks;
    for (const Entry& entry : kEntries) Make(folder, entry, locks);
    int dir = open(folder.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);

    std::vector<std::string> removed = RemoveStaleTemporaries(dir, TemporaryPrefix("clip.avi"));
    close(dir);
    for (int fd : locks) close(fd);

    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expectRemoved, expectLeft;
    for (const Entry& entry : kEntries) {
        if (!entry.removed) expectLeft.push_back(entry.name);
        if (entry.removed && entry.kind != Kind::kEmptyFile) expectRemoved.push_back(entry.name);
    }
    std::sort(expectRemoved.begin(), expectRemoved.end());
    std::sort(expectLeft.begin(), expectLeft.end());
    EXPECT_EQ(removed, expectRemoved);
    EXPECT_EQ(folder.Names(), expectLeft);
    EXPECT_EQ(ReadWholeFile(folder.Path("kept.txt")), (Bytes{'o', 'l', 'd'})) << "the link was followed";
}

// In a folder whose files cannot be locked, a live save cannot be told from a killed one: nothing goes.
TEST(LeftoverScan, RemovesNothingWhereFilesCannotBeLocked) {
    TempFolder folder;
    WriteWholeFile(folder.Path(".clip.avi.k1lled00.part"), Bytes{'o', 'l', 'd'});
    int dir = open(folder.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    platform::avifile::FailLocksForTesting(ENOLCK);
    std::vector<std::string> removed = RemoveStaleTemporaries(dir, TemporaryPrefix("clip.avi"));
    platform::avifile::FailLocksForTesting(0);
    close(dir);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(folder.Names(), std::vector<std::string>{".clip.avi.k1lled00.part"});
}

// A target's name is cut to its first 200 bytes in its temporaries' names, which then still fit a name's
// 255 bytes; every target of those 200 bytes shares them.
TEST(LeftoverScan, ALongTargetNameIsCutInItsTemporariesNames) {
    const std::string longName = std::string(240, 'n') + ".avi";
    const std::string prefix = TemporaryPrefix(longName);
    EXPECT_EQ(prefix, "." + std::string(200, 'n') + ".");
    const std::string temporary = prefix + "abcd1234.part";
    EXPECT_LE(temporary.size(), 255u);
    EXPECT_TRUE(IsTemporaryName(temporary, prefix));
    EXPECT_TRUE(IsTemporaryName(temporary, TemporaryPrefix(std::string(200, 'n') + "-other.avi")));
    EXPECT_FALSE(IsTemporaryName(temporary, TemporaryPrefix(std::string(199, 'n'))));
}
