// Fuzz target: reelsmith-make's clip check, its own walk of the chunks and the control's reader, fed
// whole files, with the findings printed as the command prints them. Whenever the rules are told, a
// rule marked "no" must stand exactly where the control refuses the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/make/clip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    ClipCheck check = CheckClip(data, size);
    if (sink) PrintClipCheck(check, sink);
    if (!check.findings.empty()) {
        bool refused = false;
        for (const ClipRuleFinding& finding : check.findings) refused |= finding.standing == ClipRuleStanding::kRefused;
        if (refused == check.plays) {
            PrintClipCheck(check, stderr);
            std::abort();
        }
    }
    return 0;
}

// What a reproducer of this target asserts: the check's verdict.
std::string FuzzOutcome(const std::uint8_t* data, std::size_t size) { return CheckClip(data, size).verdict; }
