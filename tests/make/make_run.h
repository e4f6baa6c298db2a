// Runs reelsmith-make in a test's folder as a user would, with what it prints and its exit status.
#pragma once

#include <cstdio>
#include <string>

#include "tests/avi/avi_test_support.h"

namespace maketest {

struct MakeRun {
    int status = -1;
    std::string out;
    std::string err;
};

// launcher, when given, runs the program (taskset, say).
inline MakeRun RunMake(const avitest::TempFolder& folder, const std::string& arguments,
                       const std::string& launcher = "") {
    MakeRun run;
    std::string errPath = folder.Path("stderr.txt");
    // A frame that blocked the program (a FIFO read as a file) would end the run here instead of the test.
    run.out = avitest::RunCommand("cd " + avitest::Quoted(folder.path()) + " && timeout 60 " + launcher + " " +
                                      avitest::Quoted(REELSMITH_MAKE) + " " + arguments + " 2>" +
                                      avitest::Quoted(errPath),
                                  &run.status);
    avitest::Bytes err = avitest::ReadWholeFile(errPath);
    run.err.assign(err.begin(), err.end());
    std::remove(errPath.c_str());
    return run;
}

}  // namespace maketest
