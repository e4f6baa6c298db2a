// A virtual display of the test's own: tests that look at the screen run side by side, and on one shared
// display their windows would overlap and cover each other in screenshots.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace media_test {

class PrivateDisplay : public testing::Environment {
public:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            // A skip here would still run the tests; ctest reads this line as GoogleTest's own skip.
            std::printf("[  SKIPPED ] Xvfb is not installed to start a display of the tests' own\n");
            std::exit(0);
        }
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            close(channel[0]);
            freopen("/dev/null", "w", stderr);  // it reports every display number it found taken
            std::string fd = std::to_string(channel[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(channel[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c;
        while (read(channel[0], &c, 1) == 1 && c != '\n') number += c;
        close(channel[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
    }
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t server_ = -1;
    std::string display_;
};

}  // namespace media_test
