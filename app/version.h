// The version of both programs, as their --version and the last line of their --help give it.
#pragma once

#include <cstdio>

#ifndef REELSMITH_VERSION
#error "REELSMITH_VERSION comes from the project's version in CMakeLists.txt"
#endif

constexpr const char* kReelsmithVersion = REELSMITH_VERSION;

// What --version prints, in the form of the GNU tools: the program, its package and version, the terms.
inline void PrintVersion(const char* program, FILE* out) {
    std::fprintf(out,
                 "%s (Reelsmith) %s\n"
                 "Copyright (C) 2026 the Reelsmith team.\n"
                 "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                 "This is free software: you are free to change and redistribute it.\n"
                 "There is NO WARRANTY, to the extent permitted by law.\n",
                 program, kReelsmithVersion);
}

// The last line of --help.
inline void PrintHelpVersionLine(FILE* out) { std::fprintf(out, "Reelsmith %s\n", kReelsmithVersion); }
