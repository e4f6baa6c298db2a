// reelsmith-make ended by a signal in the middle of writing a clip, as real processes: the temporary
// file goes with it when a handler can run, the old clip stays whole, and what KILL leaves behind the
// next save removes and reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/avifile/temporary_files.h"
#include "tests/avi/avi_test_support.h"

extern char** environ;

using namespace avitest;

namespace {

const Bytes kOldContent = OldClipBytes();
// 16 frames of 2000 x 2000: a clip of 64 MB, whose writing and sync take long enough to be caught at it,
// while reading and converting its frames stays short under the sanitizers.
constexpr int kFrames = 16;

bool IsTemporary(const std::string& name) {
    return platform::avifile::IsTemporaryName(name, platform::avifile::TemporaryPrefix("out.avi"));
}

// A temporary file that holds bytes: the save is writing (an empty one is removed by the next save
// without a word, since it may be another save's, made and not yet locked).
bool HasTemporaryBeingWritten(const TempFolder& folder) {
    for (const std::string& name : folder.Names()) {
        std::error_code ignored;
        if (IsTemporary(name) && std::filesystem::file_size(folder.Path(name), ignored) > 0 && !ignored) return true;
    }
    return false;
}

// Starts reelsmith-make in the folder with every signal at its default action (a shell would hand
// on an ignored INT), its standard error into the file errName of the folder.
pid_t StartMake(const TempFolder& folder, const std::vector<std::string>& arguments,
                const std::string& errName = "stderr.txt") {
    std::vector<std::string> words = {REELSMITH_MAKE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    std::string errPath = folder.Path(errName);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string folderPath = folder.path().string();
    std::string oldFolder = std::filesystem::current_path().string();
    std::filesystem::current_path(folderPath);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0) pid = -1;
    std::filesystem::current_path(oldFolder);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Waits until the clip is being written, then sends the signal; false when the save ended first.
bool SignalWhileWriting(const TempFolder& folder, pid_t pid, int signal) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (HasTemporaryBeingWritten(folder)) return kill(pid, signal) == 0;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

std::string ErrorText(const TempFolder& folder, const std::string& errName = "stderr.txt") {
    Bytes err = ReadWholeFile(folder.Path(errName));
    return std::string(err.begin(), err.end());
}

std::vector<std::string> ManyFrames() {
    std::vector<std::string> arguments = {"-o", "out.avi"};
    for (int i = 0; i < kFrames; ++i) arguments.push_back("big.bmp");
    return arguments;
}

class MakeSignals : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        int status = -1;
        RunCommand("convert -size 2000x2000 gradient:red-blue -type TrueColor BMP3:" + Quoted(folder.Path("big.bmp")),
                   &status);
        ASSERT_EQ(status, 0);
        WriteWholeFile(folder.Path("out.avi"), kOldContent);
    }
    TempFolder folder;
};

}  // namespace

TEST_P(MakeSignals, TheTemporaryFileGoesAndTheProcessEndsByTheSignal) {
    const int signal = GetParam();
    pid_t pid = StartMake(folder, ManyFrames());
    ASSERT_GT(pid, 0);
    bool caught = SignalWhileWriting(folder, pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(caught) << "the save ended before it could be interrupted: " << ErrorText(folder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"big.bmp", "out.avi", "stderr.txt"}));
    EXPECT_EQ(ReadWholeFile(folder.Path("out.avi")), kOldContent);
}

INSTANTIATE_TEST_SUITE_P(Signals, MakeSignals, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// KILL cannot be caught: its leftover is removed by the next save to the same target, which says so.
TEST_F(MakeSignals, WhatKillLeavesIsRemovedByTheNextSave) {
    pid_t pid = StartMake(folder, ManyFrames());
    ASSERT_GT(pid, 0);
    bool caught = SignalWhileWriting(folder, pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(caught) << ErrorText(folder);
    std::string leftover;
    for (const std::string& name : folder.Names())
        if (IsTemporary(name)) leftover = name;
    ASSERT_FALSE(leftover.empty()) << "KILL left nothing to clean up";
    EXPECT_EQ(ReadWholeFile(folder.Path("out.avi")), kOldContent);

    pid = StartMake(folder, {"-o", "out.avi", "big.bmp"});
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ErrorText(folder);
    EXPECT_EQ(ErrorText(folder), "reelsmith-make: removed " + leftover + ", left by a save that did not finish\n");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"big.bmp", "out.avi", "stderr.txt"}));
    EXPECT_EQ(Probe(folder.Path("out.avi")).frames, 1);
}

// A file-size limit fails the write like a full disk, with a message, instead of ending the process.
TEST_F(MakeSignals, AFileSizeLimitIsAWriteFailureWithAMessage) {
    int status = -1;
    RunCommand("cd " + Quoted(folder.path()) + " && ulimit -f 2000 && " + Quoted(REELSMITH_MAKE) +
                   " -o out.avi big.bmp big.bmp 2>stderr.txt",
               &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(ErrorText(folder).find("reelsmith-make: out.avi: cannot write frame 1: File too large"),
              std::string::npos)
        << ErrorText(folder);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"big.bmp", "out.avi", "stderr.txt"}));
    EXPECT_EQ(ReadWholeFile(folder.Path("out.avi")), kOldContent);
}

// Saves to one name at the same time never spoil each other: each keeps its temporary file live until
// it is in place, so that another's clean-up never takes it for a leftover. Every save succeeds (the
// last rename wins), none says it removed anything, and one whole clip is left.
TEST(MakeConcurrentSaves, EightSavesToOneNameAllSucceedAndLeaveOneWholeClip) {
    constexpr int kSaves = 8;
    constexpr int kRounds = 200;
    TempFolder folder;
    MakeBitmapFiles({{folder.Path("a.bmp"), 64, 48, 1}});
    const std::size_t clipBytes = [&] {
        int status = -1;
        pid_t pid = StartMake(folder, {"-o", "alone.avi", "a.bmp", "a.bmp"}, "alone.txt");
        waitpid(pid, &status, 0);
        return ReadWholeFile(folder.Path("alone.avi")).size();
    }();
    ASSERT_GT(clipBytes, 0u);
    std::remove(folder.Path("alone.avi").c_str());
    std::remove(folder.Path("alone.txt").c_str());
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pid_t> saves;
        for (int i = 0; i < kSaves; ++i) {
            saves.push_back(StartMake(folder, {"-o", "out.avi", "a.bmp", "a.bmp"}, "err" + std::to_string(i) + ".txt"));
            ASSERT_GT(saves.back(), 0);
        }
        for (int i = 0; i < kSaves; ++i) {
            int status = -1;
            ASSERT_EQ(waitpid(saves[i], &status, 0), saves[i]);
            const std::string errName = "err" + std::to_string(i) + ".txt";
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << ", save " << i << ": " << ErrorText(folder, errName);
            ASSERT_EQ(ErrorText(folder, errName), "") << "round " << round << ", save " << i;
        }
        ASSERT_EQ(ReadWholeFile(folder.Path("out.avi")).size(), clipBytes) << "round " << round;
        std::vector<std::string> expected = {"a.bmp", "out.avi"};
        for (int i = 0; i < kSaves; ++i) expected.push_back("err" + std::to_string(i) + ".txt");
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(folder.Names(), expected) << "round " << round << ": a temporary file was left";
    }
    ProbedStream probed = Probe(folder.Path("out.avi"));
    EXPECT_EQ(probed.frames, 2);
    EXPECT_EQ(probed.width, 64);
}
