// reelsmith-make --check: whether the animation control plays a clip, and rule by rule what it needs
// and what the file has.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/types.h"

// How a file stands against one rule of the clips the animation control plays.
enum class ClipRuleStanding {
    kMet,
    kTolerated,  // broken, but the control plays the file all the same
    kRefused,    // broken in a way the control does not play
};

struct ClipRuleFinding {
    const char* rule;  // what the control needs
    ClipRuleStanding standing;
    std::string has;   // what the file has, in a few words
};

struct ClipCheck {
    std::vector<ClipRuleFinding> findings;  // one per rule, in a fixed order; none when the file is no AVI
    bool plays = false;                     // the animation control's own reader's answer
    std::string verdict;                    // one line
    // When it plays: the key colour, which the control draws transparent, and how much of the clip is.
    std::string key;
};

// Checks a whole file held in memory. The verdict is the control's reader's, so that the check cannot
// disagree with the control; the findings say why.
ClipCheck CheckClip(const BYTE* data, std::size_t size);

// The findings, one line each, then the verdict.
void PrintClipCheck(const ClipCheck& check, std::FILE* out);
