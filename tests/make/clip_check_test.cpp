// reelsmith-make --check: every rule broken by a clip made for it, FFmpeg's own clips and the project's,
// and an exit status that always agrees with the animation control's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/make/clip_check.h"
#include "platform/controls/avi_clip_reader.h"
#include "tests/animate/test_clips.h"
#include "tests/make/make_run.h"

using animate_test::Bytes;
using animate_test::ClipDescription;
using animate_test::FindChunk;
using animate_test::Put32;
using maketest::MakeRun;
using maketest::RunMake;

namespace {

// The rule texts as the check prints them: Standing finds a rule's line by this text. Cases must
// name a rule through these constants, since CheckBrokenRule tells its own rule from the others by
// comparing pointers, and a literal typed again in a case could have another address.
constexpr const char* kOneStream = "one video stream and nothing else";
constexpr const char* kEightBit = "8-bit uncompressed or RLE8";
constexpr const char* kBottomUp = "bottom-up rows";
constexpr const char* kOneTable = "one colour table and no palette changes";
constexpr const char* kKeyFrames = "key frames, or changes after them, of allowed sizes";
constexpr const char* kIndex = "an index that agrees with the frames";
constexpr const char* kRate = "a rate the control can time";
// Holds each rule above, so that a test can also demand "ok" from the rules a clip does not break.
// A new rule has to be added here too, or its standing goes unchecked in those tests.
constexpr const char* kAllRules[] = {kOneStream, kEightBit, kBottomUp, kOneTable, kKeyFrames, kIndex, kRate};

// The 4 x 3 frames of the default clip: rows padded to 4 bytes, so 12 bytes each.
const Bytes kFrame(12, 1);
// An RLE8 key frame of 4 x 3, and one that changes a single pixel and leaves the rest to the frame before.
const Bytes kRleKeyFrame = {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1};
// A run of one pixel in colour 4, then the code 0 1 that ends the picture. The key frame instead
// has a run of 4 pixels for each of its three rows, parted by the end-of-line code 0 0.
const Bytes kRleDeltaFrame = {1, 4, 0, 1};

// The base that most cases start from: two whole frames, with everything else left to the defaults
// of ClipDescription. It must satisfy all seven rules by itself, because a case changes one thing
// and expects the remaining rules to stay "ok".
ClipDescription Uncompressed() {
    ClipDescription description;
    description.movie = {{"00db", kFrame}, {"00db", kFrame}};
    return description;
}

// The compressed counterpart of Uncompressed. Both frames are whole key frames and stand in '00dc'
// chunks, which hold compressed data; the same name on an uncompressed frame earns a warning in
// the case UncompressedIn00dc.
ClipDescription Rle8() {
    ClipDescription description;
    description.compression = 1;
    description.movie = {{"00dc", kRleKeyFrame}, {"00dc", kRleKeyFrame}};
    return description;
}

// The stand of one rule in the printed check: "ok", "warn" or "no".
std::string Standing(const std::string& out, const std::string& rule, std::string* has = nullptr) {
    std::istringstream lines(out);
    std::string line;
    // The first match counts. The verdict can repeat a rule's text after "does not play in the
    // animation control: ", but it is the last line, so the rule's own line is met before it.
    while (std::getline(lines, line)) {
        std::size_t at = line.find(rule);
        // The standing comes before the rule, so a match in the first four columns cannot be a
        // rule's line and is passed over.
        if (at == std::string::npos || at < 4) continue;
        // Whatever follows the rule on its line, which is where the check says what it found in
        // the clip. When no line matches, the caller's string stays as it was.
        if (has) *has = line.substr(at + rule.size());
        return line.substr(0, line.find(' '));
    }
    // Equal to none of the standings, so a rule that was not printed fails the comparison and says
    // why.
    return "missing";
}

// The yardstick for the check: the reader of the animation control itself, run on the same bytes.
// Only its yes or no is kept; the clip it reads is dropped.
bool ControlReads(const Bytes& clip) {
    platform::AviClip read;
    return platform::ReadAviClip(clip.data(), clip.size(), read);
}

// One way to break one rule. The clip is described by make, written out, then patched by damage;
// the check must give the rule this standing and show these words. "no" also means that the
// control refuses the clip and the exit status is 1, while "warn" still means a clip that plays
// and status 0.
struct BrokenRule {
    const char* name;
    ClipDescription (*make)();
    void (*damage)(Bytes& clip);  // after writing, for what the description cannot say
    const char* rule;
    const char* standing;
    const char* has;  // words that the rule's line must show
};

// Fills the damage field of cases whose description already says it all, so the test can call
// damage without looking for null.
void NoDamage(Bytes&) {}

// The patches count from the offset of a chunk's id, so + 8 steps over the id and the size to the
// data. Index entries take 16 bytes: id, flags, offset, size. Thus idx1 + 8 + 16 + 4 is the flags
// of the second entry, and idx1 + 8 + 12 is the size in the first. Each case keeps the rest of the
// clip in order, since the other rules must stay "ok".
const BrokenRule kBrokenRules[] = {
    {"Interleaved", Uncompressed, [](Bytes& c) { Put32(c, FindChunk(c, "avih") + 8 + 12, 0x110); }, kOneStream, "warn",
     "interleaved"},
    {"TwentyFourBit", [] { auto s = Uncompressed(); s.bitCount = 24; return s; }, NoDamage, kEightBit, "no",
     "24-bit uncompressed"},
    {"Rle4", [] { auto s = Rle8(); s.compression = 2; return s; }, NoDamage, kEightBit, "no", "8-bit RLE4"},
    {"TopDownRows", [] { auto s = Uncompressed(); s.height = -3; return s; }, NoDamage, kBottomUp, "warn", "top-down"},
    {"TopDownRle8", [] { auto s = Rle8(); s.height = -3; return s; }, NoDamage, kBottomUp, "no", "top-down"},
    {"PaletteChange",
     [] {
         auto s = Uncompressed();
         // Placed between the two frames. The change names one entry and holds one, inside the
         // table, so it is well formed and earns a warning, not a refusal.
         s.movie.insert(s.movie.begin() + 1, {"00pc", Bytes{0, 1, 0, 0, 9, 9, 9, 0}});
         return s;
     },
     NoDamage, kOneTable, "warn", "1 palette change"},
    {"NoColourTable", [] { auto s = Uncompressed(); s.palette.clear(); return s; }, NoDamage, kOneTable, "warn",
     "no colour table"},
    // The control reads biClrUsed entries; readers that take the table from the chunk's end do not.
    {"SixteenColoursOfAFullTable",
     [] {
         auto s = Uncompressed();
         // The header counts 16 colours while 256 are written: the other 240 entries of 4 bytes
         // make the 960 bytes that the finding reports after the table.
         s.colourCount = 16;
         s.palette.resize(256, {9, 9, 9});
         return s;
     },
     NoDamage, kOneTable, "warn", "a table of 16 colours and 960 bytes after it"},
    // AVIPALCHANGE: bFirstEntry, bNumEntries, wFlags, then four bytes per entry.
    {"PaletteChangeHoldsFewerEntriesThanItClaims",
     [] {
         auto s = Uncompressed();
         // Eight entries would need 4 + 8 * 4 = 36 bytes. The chunk has 20, which leaves 16 after
         // the head, so four entries.
         s.movie.insert(s.movie.begin() + 1, {"00pc", Bytes{0, 8, 0, 0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4, 0}});
         return s;
     },
     NoDamage, kOneTable, "no", "palette change 1 ('00pc') claims 8 entries and holds 4"},
    {"PaletteChangePastTheTable",
     [] {
         auto s = Uncompressed();
         Bytes change = {16, 0, 0, 0};  // 0 entries: all 256, from entry 16
         // The chunk gets its full 4 + 1024 bytes, so its size agrees with its count and the range
         // alone is at fault: 16 + 256 - 1 = 271, where the last entry of the table is 255.
         change.resize(4 + 4 * 256, 7);
         s.movie.push_back({"00pc", change});
         return s;
     },
     NoDamage, kOneTable, "no", "changes entries 16 to 271, past the end of the 256-entry table"},
    {"PaletteChangeWithoutItsHead",
     [] {
         auto s = Uncompressed();
         // Two bytes end the chunk before its flags, so even the head cannot be read whole.
         s.movie.insert(s.movie.begin(), {"00pc", Bytes{0, 1}});
         return s;
     },
     NoDamage, kOneTable, "no", "holds 2 bytes, less than its 4-byte head"},
    {"NoFrames", [] { auto s = Uncompressed(); s.movie.clear(); return s; }, NoDamage, kKeyFrames, "no", "no frames"},
    {"ShortFrame", [] { auto s = Uncompressed(); s.movie[1].second.resize(11); return s; }, NoDamage, kKeyFrames,
     "warn", "frame 2 holds 11 bytes; its rows need 12"},
    {"NoWholePicture",
     [] {
         auto s = Uncompressed();
         // Three rows of 4 bytes need 12, so 8 hold two rows. Both frames are cut, which is what
         // turns the warning of ShortFrame, where frame 1 is still whole, into a refusal.
         for (auto& frame : s.movie) frame.second.resize(8);
         return s;
     },
     NoDamage, kKeyFrames, "no", "no frame holds a whole picture"},
    {"LongFrame", [] { auto s = Uncompressed(); s.movie[0].second.resize(16); return s; }, NoDamage, kKeyFrames,
     "warn", "frame 1 holds 16 bytes"},
    {"FirstFrameDropped", [] { auto s = Uncompressed(); s.movie[0].second.clear(); return s; }, NoDamage, kKeyFrames,
     "warn", "frame 1 is empty"},
    // As a file cut after its index says: the RIFF size runs past the end.
    {"RiffSizePastTheEnd", Uncompressed, [](Bytes& c) { Put32(c, 4, static_cast<std::uint32_t>(c.size() + 92)); },
     kKeyFrames, "warn", "the file ends 100 bytes before its RIFF size says"},
    {"LaterFrameDropped", [] { auto s = Uncompressed(); s.movie[1].second.clear(); return s; }, NoDamage, kKeyFrames,
     "warn", "frame 2 is empty"},
    {"UncompressedIn00dc", [] { auto s = Uncompressed(); s.movie[1].first = "00dc"; return s; }, NoDamage, kKeyFrames,
     "warn", "1 frame in '00dc' chunks"},
    // The writer of these clips flags every frame as a key frame.
    {"Rle8DeltaFrameCalledAKeyFrame", [] { auto s = Rle8(); s.movie[1].second = kRleDeltaFrame; return s; }, NoDamage,
     kKeyFrames, "warn", "frame 2 changes only part of the picture, and the index calls it a key frame"},
    {"Rle8DeltaFrame", [] { auto s = Rle8(); s.movie[1].second = kRleDeltaFrame; return s; },
     [](Bytes& c) { Put32(c, FindChunk(c, "idx1") + 8 + 16 + 4, 0); }, kKeyFrames, "ok", "1 key frame and 1 change"},
    {"Rle8FirstFrameADelta", [] { auto s = Rle8(); s.movie[0].second = kRleDeltaFrame; return s; },
     [](Bytes& c) { Put32(c, FindChunk(c, "idx1") + 8 + 4, 0); }, kKeyFrames, "warn",
     "frame 1 changes only part of the picture, and no frame comes before it"},
    {"Rle8WholeFrameNotCalledAKeyFrame", Rle8, [](Bytes& c) { Put32(c, FindChunk(c, "idx1") + 8 + 16 + 4, 0); },
     kKeyFrames, "warn", "frame 2 is whole but not flagged as a key frame in the index"},
    {"Rle8RunOutOfPicture", [] { auto s = Rle8(); s.movie[1].second = {9, 1, 0, 1}; return s; }, NoDamage, kKeyFrames,
     "no", "frame 2's RLE8 code"},
    {"Rle8WithoutEnd", [] { auto s = Rle8(); s.movie[0].second.resize(10); return s; }, NoDamage, kKeyFrames, "no",
     "frame 1's RLE8 code"},
    {"TooWide", [] { auto s = Uncompressed(); s.width = 5000; s.movie = {{"00db", Bytes(5000 * 3)}}; return s; },
     NoDamage, kKeyFrames, "no", "5000 x 3 pixels"},
    {"NotFlaggedAsKeyFrame", Uncompressed, [](Bytes& c) { Put32(c, FindChunk(c, "idx1") + 8 + 16 + 4, 0); },
     kKeyFrames, "warn", "1 frame not flagged as key frames"},
    {"NoIndex", [] { auto s = Uncompressed(); s.index = false; return s; }, NoDamage, kIndex, "warn", "no index"},
    {"IndexMissesAFrame", Uncompressed, [](Bytes& c) { Put32(c, FindChunk(c, "idx1") + 8 + 16, 0x4B4E554A); },
     kIndex, "warn", "lists 1 frame; the file holds 2"},
    {"IndexGivesAnotherSize", Uncompressed, [](Bytes& c) { Put32(c, FindChunk(c, "idx1") + 8 + 12, 99); }, kIndex,
     "warn", "index entry of frame 1"},
    {"NoRateAtAll", [] { auto s = Uncompressed(); s.rate = 0; s.microSecPerFrame = 0; return s; }, NoDamage, kRate,
     "warn", "the control plays it at 25 frames a second"},
    {"RateOnlyInMainHeader", [] { auto s = Uncompressed(); s.rate = 0; return s; }, NoDamage, kRate, "warn",
     "from the main header"},
    {"TooFast", [] { auto s = Uncompressed(); s.rate = 1000; return s; }, NoDamage, kRate, "warn",
     "1000 frames a second, which the control plays at 100"},
};

class CheckBrokenRule : public testing::TestWithParam<BrokenRule> {
protected:
    // GoogleTest builds a new fixture object for each case, so each one has its own folder object
    // to write clip.avi into.
    avitest::TempFolder folder;
};

}  // namespace

// Builds the broken clip, runs the program on it, and holds three answers against each other: the
// rule's standing, the exit status with the verdict, and the control's own reading of the same
// bytes.
TEST_P(CheckBrokenRule, ShowsTheRuleBrokenAndTheControlsVerdict) {
    const BrokenRule& c = GetParam();
    Bytes clip = animate_test::WriteClip(c.make());
    // Comes after WriteClip, because the patches need the finished chunks to find their offsets,
    // and nothing may recompute the sizes and flags they overwrite.
    c.damage(clip);
    avitest::WriteWholeFile(folder.Path("clip.avi"), clip);
    MakeRun run = RunMake(folder, "--check clip.avi");
    std::string has;
    EXPECT_EQ(Standing(run.out, c.rule, &has), c.standing) << run.out;
    EXPECT_NE(has.find(c.has), std::string::npos) << run.out;
    // The damage must show up under its own rule and nowhere else; a finding that spills over into
    // a second rule fails here.
    for (const char* rule : kAllRules) {
        if (rule != c.rule) {
            EXPECT_EQ(Standing(run.out, rule), "ok") << rule << "\n" << run.out;
        }
    }
    // A warning does not stop the control, so "no" is the one standing that has to go with a
    // refusal and status 1.
    bool plays = std::string(c.standing) != "no";
    EXPECT_EQ(plays, ControlReads(clip)) << "the rule's standing disagrees with the control";
    EXPECT_EQ(run.status, plays ? 0 : 1) << run.out;
    // Takes the last line. The output ends in a line break, so the search starts one character
    // before it: in "ok\nplays\n", of 9 characters, it starts at 7, finds the break at 2 and keeps
    // "plays\n". With a single line nothing is found, and npos + 1 wraps to 0, which keeps the
    // whole output.
    std::string verdict = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // verdict begins with the words.
    EXPECT_EQ(verdict.rfind(plays ? "plays in the animation control" : "does not play in the animation control", 0), 0u)
        << verdict;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

// The case's name becomes part of the test's name, so names have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, CheckBrokenRule, testing::ValuesIn(kBrokenRules),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes bytes off the end of a header chunk and makes the lists around it, and the RIFF form, as much
// shorter: the headers stay whole, the chunk is just short.
void ShortenHeaderChunk(Bytes& clip, const char* id, std::uint32_t size) {
    std::size_t at = FindChunk(clip, id);
    // Sizes in the file are little-endian. The top byte is widened before its shift, since a byte
    // of 128 or more moved up by 24 does not fit a signed int.
    std::uint32_t old = clip[at + 4] | clip[at + 5] << 8 | clip[at + 6] << 16 | static_cast<std::uint32_t>(clip[at + 7]) << 24;
    // The new size must not exceed the old one, or this unsigned difference wraps. It should also
    // be even, as no padding byte is added. Cutting the 60-byte format to 20 gives 40, and the
    // three enclosing sizes each drop by 40.
    std::uint32_t cut = old - size;
    clip.erase(clip.begin() + static_cast<long>(at + 8 + size), clip.begin() + static_cast<long>(at + 8 + old));
    Put32(clip, at + 4, size);
    // Offset 0 is the RIFF form. For the lists, FindChunk gives the list type, which stands 8
    // bytes after the start of the list, hence the - 8; the size is then at + 4. Because 'strl' is
    // shortened too, the chunk must lie inside the stream list.
    for (std::size_t list : {std::size_t{0}, FindChunk(clip, "hdrl") - 8, FindChunk(clip, "strl") - 8}) {
        std::uint32_t listSize = clip[list + 4] | clip[list + 5] << 8 | clip[list + 6] << 16 |
                                 static_cast<std::uint32_t>(clip[list + 7]) << 24;
        Put32(clip, list + 4, listSize - cut);
    }
}

// Headers the control does not read: the rule that needs them says "no", and the verdict names it.
TEST(CheckRefusal, NamesTheRuleThatTheControlRefuses) {
    // The format's data starts with biSize, so strf + 8 overwrites that field and leaves the chunk
    // as long as it was, while ShortenHeaderChunk really takes the bytes away. The two kinds of
    // damage give different findings under the same rule.
    const struct Case {
        const char* what;
        void (*damage)(Bytes& clip);
        const char* rule;
        const char* has;
    } cases[] = {
        {"a format of 20 bytes", [](Bytes& c) { ShortenHeaderChunk(c, "strf", 20); }, kEightBit,
         "a format of 20 bytes, shorter than its 40-byte header"},
        {"biSize 20", [](Bytes& c) { Put32(c, FindChunk(c, "strf") + 8, 20); }, kEightBit,
         "a format whose header says it has 20 bytes (biSize); it has 40"},
        {"biSize past the chunk", [](Bytes& c) { Put32(c, FindChunk(c, "strf") + 8, 1000); }, kEightBit,
         "a format whose header says it has 1000 bytes (biSize), in a chunk of 60"},
        {"a stream header of 20 bytes", [](Bytes& c) { ShortenHeaderChunk(c, "strh", 20); }, kOneStream,
         "the first stream's header holds 20 bytes; the control reads 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        avitest::TempFolder folder;
        Bytes clip = animate_test::WriteClip(Uncompressed());
        c.damage(clip);
        // Confirms first that the control refuses the damaged clip, so the "no" expected below
        // rests on its reading and not on the check's word alone.
        EXPECT_FALSE(ControlReads(clip));
        avitest::WriteWholeFile(folder.Path("clip.avi"), clip);
        MakeRun run = RunMake(folder, "--check clip.avi");
        std::string has;
        EXPECT_EQ(Standing(run.out, c.rule, &has), "no") << run.out;
        EXPECT_NE(has.find(c.has), std::string::npos) << run.out;
        // The verdict has to give the refusing rule right after its colon, not merely mark it in
        // the table above.
        EXPECT_NE(run.out.find(std::string("does not play in the animation control: ") + c.rule), std::string::npos)
            << run.out;
        EXPECT_EQ(run.status, 1);
    }
}

// Damaged copies of valid clips, every header byte and field overwritten and the file cut at every
// length: whenever the rules are told, the control refuses exactly the files with a rule marked "no".
TEST(CheckRefusal, EveryRefusalNamesARuleMarkedNo) {
    // Two starting clips, so that damage also reaches the palette change and the RLE8 code, which
    // a plain uncompressed clip does not have.
    ClipDescription withChange = Uncompressed();
    withChange.movie.insert(withChange.movie.begin() + 1, {"00pc", Bytes{1, 1, 0, 0, 9, 9, 9, 0}});
    ClipDescription rle = Rle8();
    rle.movie[1].second = kRleDeltaFrame;
    std::size_t damaged = 0, refused = 0;
    for (const ClipDescription& description : {withChange, rle}) {
        const Bytes good = animate_test::WriteClip(description);
        std::vector<Bytes> copies;
        // Six copies for each position: five with that byte replaced, and one that ends just
        // before it. At position 0 the cut copy is the empty file.
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (std::uint8_t value : {0x00, 0x01, 0x10, 0x7F, 0xFF}) {
                copies.push_back(good);
                copies.back()[at] = value;
            }
            copies.emplace_back(good.begin(), good.begin() + static_cast<long>(at));
        }
        // Whole 32-bit fields, at even offsets because chunks are aligned to two bytes; the bound
        // keeps the last write inside the clip. With the loop above this makes about 9 copies per
        // byte, and a clip of 100 bytes gives 600 + 6 * 49 = 894. All are held at once, so memory
        // grows with the square of the clip's size.
        for (std::size_t at = 0; at + 4 <= good.size(); at += 2) {
            for (std::uint32_t value : {0u, 2u, 41u, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
                copies.push_back(good);
                Put32(copies.back(), at, value);
            }
        }
        for (const Bytes& copy : copies) {
            ClipCheck check = CheckClip(copy.data(), copy.size());
            if (check.findings.empty()) continue;  // told in the verdict alone: not a RIFF AVI, headers cut
            bool refusedRule = false;
            // One refused rule is enough, however many others are "ok" or warn.
            for (const ClipRuleFinding& finding : check.findings) refusedRule |= finding.standing == ClipRuleStanding::kRefused;
            ++damaged;
            refused += !check.plays;
            // Equality is the failure here: a clip that plays must have no refused rule, and one
            // that does not play must have at least one.
            if (check.plays == refusedRule) {
                std::ostringstream printed;
                for (const ClipRuleFinding& finding : check.findings)
                    printed << static_cast<int>(finding.standing) << " " << finding.rule << ": " << finding.has << "\n";
                ADD_FAILURE() << (check.plays ? "plays, yet a rule says no\n" : "refused, yet no rule says no\n")
                              << printed.str() << check.verdict;
                // Stops at the first disagreement, since one cause could repeat over a great many
                // copies and bury the report.
                return;
            }
        }
    }
    EXPECT_GT(refused, 100u) << "of " << damaged;  // the damage reaches the refusals
}

// A clip made by a real program instead of the test's own writer. notOk lists just the rules that
// stand apart from "ok", so an empty list means that the clip meets every rule.
struct OutsideClip {
    const char* name;
    const char* command;  // writes clip.avi in the test's folder
    int status;
    std::vector<std::pair<const char*, const char*>> notOk;  // rule, standing; every other rule is ok
};

class CheckOutsideClip : public testing::TestWithParam<OutsideClip> {
protected:
    avitest::TempFolder folder;
};

// Lets a shell command write the clip, then compares the check's table and exit status with the
// case, and the status with the control's reading of the very file.
TEST_P(CheckOutsideClip, GivesTheVerdictOfTheControl) {
    const OutsideClip& c = GetParam();
    int status = 0;
    avitest::RunCommand("cd " + avitest::Quoted(folder.path()) + " && " + c.command, &status);
    // Ends the case when the command itself fails, for instance because a tool is not installed,
    // so that this is not mistaken for a wrong verdict.
    ASSERT_EQ(status, 0) << c.command;
    MakeRun run = RunMake(folder, "--check clip.avi");
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const char* rule : kAllRules) {
        std::string expected = "ok";
        // Compares the text, not the pointer, and falls back to "ok" for a rule that the case does
        // not list.
        for (const auto& [broken, standing] : c.notOk) {
            if (std::string(broken) == rule) expected = standing;
        }
        EXPECT_EQ(Standing(run.out, rule), expected) << rule << "\n" << run.out;
    }
    Bytes clip = avitest::ReadWholeFile(folder.Path("clip.avi"));
    // Reads the file back from disk, as its bytes come from outside the test, and asks for status
    // 0 exactly when the control accepts them.
    EXPECT_EQ(run.status == 0, ControlReads(clip));
}

// One second at 5 frames a second, so five frames of 64 x 48. Adjacent string literals join, which
// lets each case append its codec and output name; the space at the end keeps them apart.
#define FFMPEG_TEST_SOURCE "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=5:duration=1 "
// Draws two BMP frames and then begins the project's own command, to which a case adds options and
// the frame names. The && chain stops at the first failure, so no clip is made from missing
// frames.
#define THE_PROJECTS_FRAMES                                                                                     \
    "convert -size 40x30 xc:white -fill red -draw 'circle 20,15 25,20' BMP3:a.bmp && "                        \
    "convert -size 40x30 xc:white -fill blue -draw 'rectangle 5,5 30,20' BMP3:b.bmp && " REELSMITH_MAKE_QUOTED \
    " -r 6 -o clip.avi"
// Single quotes let the shell take a program path with spaces as one word; a path that itself
// holds a single quote would end the word early. Defining it after its use above works because
// macros are expanded where they are finally used.
#define REELSMITH_MAKE_QUOTED "'" REELSMITH_MAKE "'"

// The status of each case follows from its list: 1 where some rule is "no", 0 where there are
// warnings at most. Sound as the second stream therefore costs a warning, while sound as the first
// makes the clip unplayable.
INSTANTIATE_TEST_SUITE_P(
    Files, CheckOutsideClip,
    testing::Values(
        OutsideClip{"TheProjectsUncompressedClip", THE_PROJECTS_FRAMES " a.bmp b.bmp", 0, {}},
        OutsideClip{"TheProjectsRle8Clip", THE_PROJECTS_FRAMES " --rle a.bmp b.bmp", 0, {}},
        // FFmpeg's own raw clips: frames in '00dc' chunks, top-down rows, the interleaved flag.
        OutsideClip{"FfmpegPal8",
                    FFMPEG_TEST_SOURCE "-c:v rawvideo -pix_fmt pal8 clip.avi",
                    0,
                    {{kOneStream, "warn"}, {kBottomUp, "warn"}, {kKeyFrames, "warn"}}},
        // FFmpeg writes a palette change wherever the colour table of its indexed input changes.
        OutsideClip{"FfmpegPal8PaletteChanges",
                    "convert -size 16x16 xc:red -fill blue -draw 'rectangle 2,2 8,8' PNG8:p1.png && "
                    "convert -size 16x16 xc:green -fill yellow -draw 'rectangle 2,2 8,8' PNG8:p2.png && "
                    "ffmpeg -v error -y -i p%d.png -c:v rawvideo -pix_fmt pal8 clip.avi",
                    0,
                    {{kOneStream, "warn"}, {kBottomUp, "warn"}, {kOneTable, "warn"}, {kKeyFrames, "warn"}}},
        OutsideClip{"FfmpegPal8WithSound",
                    FFMPEG_TEST_SOURCE "-f lavfi -i sine=duration=1 -c:v rawvideo -pix_fmt pal8 -c:a pcm_s16le clip.avi",
                    0,
                    {{kOneStream, "warn"}, {kBottomUp, "warn"}, {kKeyFrames, "warn"}}},
        // The control plays the first stream only, and here that is the sound.
        OutsideClip{"FfmpegSoundFirst",
                    "ffmpeg -v error -y -f lavfi -i sine=duration=1 -f lavfi -i testsrc=size=64x48:rate=5:duration=1 "
                    "-map 0:a -map 1:v -c:v rawvideo -pix_fmt pal8 -c:a pcm_s16le clip.avi",
                    1,
                    {{kOneStream, "no"}, {kBottomUp, "warn"}, {kKeyFrames, "warn"}}},
        OutsideClip{"FfmpegBgr24",
                    FFMPEG_TEST_SOURCE "-c:v rawvideo -pix_fmt bgr24 clip.avi",
                    1,
                    {{kOneStream, "warn"}, {kEightBit, "no"}, {kBottomUp, "warn"}, {kOneTable, "warn"}}},
        OutsideClip{"FfmpegMjpeg",
                    FFMPEG_TEST_SOURCE "-c:v mjpeg clip.avi",
                    1,
                    {{kOneStream, "warn"}, {kEightBit, "no"}, {kOneTable, "warn"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Parts two outcomes: a file that was read but is no playable clip gives status 1 and a verdict on
// standard output, while a wrong command line or an unreadable path gives status 2 and a message
// on standard error.
TEST(CheckClipFile, AFileThatIsNoClipDoesNotPlayAndOneThatCannotBeReadIsAnError) {
    avitest::TempFolder folder;
    avitest::WriteWholeFile(folder.Path("text.avi"), Bytes{'n', 'o', ' ', 'c', 'l', 'i', 'p'});
    Bytes cut = animate_test::WriteClip(Uncompressed());
    // Keeps the format's 8-byte head and 12 bytes of its data, so the file begins as a proper AVI
    // and ends in the middle of its headers.
    cut.resize(FindChunk(cut, "strf") + 20);
    avitest::WriteWholeFile(folder.Path("headers.avi"), cut);
    struct Case {
        const char* arguments;
        int status;
        const char* out;  // the whole of standard output
        const char* err;  // the start of standard error
    } cases[] = {
        {"--check text.avi", 1, "does not play in the animation control: it is not a RIFF file of the AVI form\n", ""},
        {"--check=headers.avi", 1, "does not play in the animation control: its headers are cut short\n", ""},
        // In the words of a frame that cannot be opened.
        {"--check missing.avi", 2, "", "reelsmith-make: missing.avi: does not exist\n"},
        {"--check text.avi/clip.avi", 2, "",
         "reelsmith-make: text.avi/clip.avi: does not exist (a part of its path is not a folder)\n"},
        {"--check .", 2, "", "reelsmith-make: .: is a folder, not a clip\n"},
        {"--check", 2, "", "reelsmith-make: option '--check' requires an argument\n"},
        {"--check=", 2, "", "reelsmith-make: --check needs the clip to check\n"},
        {"--check text.avi -o out.avi", 2, "", "reelsmith-make: --check takes one clip and makes none\n"},
        {"--check text.avi a.bmp", 2, "", "reelsmith-make: --check takes one clip and makes none\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        MakeRun run = RunMake(folder, c.arguments);
        EXPECT_EQ(run.status, c.status);
        // Standard output is compared whole, so a rule table printed for these files would fail,
        // as would any output beside an error.
        EXPECT_EQ(run.out, c.out);
        // Looks at the start of the message alone, so text may follow it; an empty expectation
        // matches whatever was written.
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
}

// Files that the check's walk of its own, or the summary's, once read otherwise than the control: they all
// read one layout now, and the control's reading counts.
namespace {

// The chunk with this id, whole with its head.
std::pair<std::size_t, std::size_t> ChunkSpan(const Bytes& clip, const char* id) {
    const std::size_t at = FindChunk(clip, id);
    const std::uint32_t size = clip[at + 4] | clip[at + 5] << 8 | clip[at + 6] << 16 |
                               static_cast<std::uint32_t>(clip[at + 7]) << 24;
    // The end lies past the chunk: 8 bytes of head, the data, and the padding byte that follows
    // data of odd size. Data of 60 bytes ends at + 68, data of 7 bytes at + 16.
    return {at, at + 8 + size + (size & 1)};
}

// Puts a chunk before the one with this id, inside the RIFF form, the header list and the stream list.
void InsertBeforeHeaderChunk(Bytes& clip, const char* id, const Bytes& chunk) {
    const std::size_t at = FindChunk(clip, id);
    // The chunk comes complete with its own head, and with padding if its size is odd, as it goes
    // in unchanged. The list offsets are looked up after this, so they already allow for the
    // shift.
    clip.insert(clip.begin() + static_cast<long>(at), chunk.begin(), chunk.end());
    std::vector<std::size_t> lists = {0, FindChunk(clip, "hdrl") - 8};
    // The main header stands before the stream list, so a chunk put there lies outside it and must
    // not enlarge it. The 10-byte 'avih' chunk adds 10 to the RIFF form and the header list; one
    // put before 'strh' or 'strf' enlarges the stream list as well.
    if (FindChunk(clip, "strl") < at) lists.push_back(FindChunk(clip, "strl") - 8);
    for (std::size_t list : lists) {
        const std::uint32_t size = clip[list + 4] | clip[list + 5] << 8 | clip[list + 6] << 16 |
                                   static_cast<std::uint32_t>(clip[list + 7]) << 24;
        Put32(clip, list + 4, size + static_cast<std::uint32_t>(chunk.size()));
    }
}

}  // namespace

// Each clip repeats or reorders header chunks, then must get the same answer from the control's
// reader, the exit status and the last line of the check.
TEST(CheckAgreement, FilesTheReadersOnceReadApartGetTheControlsReading) {
    const struct Case {
        const char* what;
        void (*damage)(Bytes& clip);
        int status;
        const char* verdict;  // the last line
    } cases[] = {
        // The check read a format only after its stream's header; the control reads it wherever it stands.
        {"the format before the stream header",
         [](Bytes& c) {
             const auto header = ChunkSpan(c, "strh"), format = ChunkSpan(c, "strf");
             // Swaps the neighbours in place: the format moves to where the stream header began,
             // and the header follows it. This needs the header to come first in the written clip.
             // No byte is added or lost, so the list sizes stay right.
             std::rotate(c.begin() + static_cast<long>(header.first), c.begin() + static_cast<long>(format.first),
                         c.begin() + static_cast<long>(format.second));
         },
         0, "plays in the animation control: 2 frames of 4 x 3 at 6 frames a second\n"},
        // The check took the last main header; the control refuses a clip with one too short to read.
        {"a main header of 2 bytes before a whole one",
         [](Bytes& c) { InsertBeforeHeaderChunk(c, "avih", Bytes{'a', 'v', 'i', 'h', 2, 0, 0, 0, 1, 1}); }, 1,
         "does not play in the animation control: it has no main header ('avih' in 'hdrl')\n"},
        // With a header or format twice in the first stream list, the last one counts, but the control
        // reads each: one it cannot read keeps the clip from playing (the check took the last alone).
        {"a stream header of 20 bytes before a whole one",
         [](Bytes& c) {
             const auto header = ChunkSpan(c, "strh");
             // Copies the 8-byte head and 20 bytes of data, then sets the copy's size to 20 to
             // match. The whole header stays behind it as the later one.
             Bytes early(c.begin() + static_cast<long>(header.first), c.begin() + static_cast<long>(header.first) + 28);
             Put32(early, 4, 20);
             InsertBeforeHeaderChunk(c, "strh", early);
         },
         1,
         "does not play in the animation control: one video stream and nothing else (the first stream's list holds "
         "a header ('strh') that a later one replaces, which the control cannot read)\n"},
        {"a 24-bit format before an 8-bit one",
         [](Bytes& c) {
             const auto format = ChunkSpan(c, "strf");
             Bytes early(c.begin() + static_cast<long>(format.first), c.begin() + static_cast<long>(format.second));
             // Past the 8-byte head, biBitCount stands at offset 14 of the format; the copy claims
             // 24 bits while the format after it keeps 8.
             early[8 + 14] = 24;
             InsertBeforeHeaderChunk(c, "strf", early);
         },
         1,
         "does not play in the animation control: 8-bit uncompressed or RLE8 (the first stream's list holds a format "
         "('strf') that a later one replaces, which the control cannot read)\n"},
        {"a format of another width before the one that counts",
         [](Bytes& c) {
             const auto format = ChunkSpan(c, "strf");
             Bytes early(c.begin() + static_cast<long>(format.first), c.begin() + static_cast<long>(format.second));
             // The low byte of biWidth, at offset 4 of the format. The control can read a width of
             // 9, so the copy does no harm, and the verdict still gives 4 x 3 from the later
             // format.
             early[8 + 4] = 9;
             InsertBeforeHeaderChunk(c, "strf", early);
         },
         0, "plays in the animation control: 2 frames of 4 x 3 at 6 frames a second\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        avitest::TempFolder folder;
        Bytes clip = animate_test::WriteClip(Uncompressed());
        c.damage(clip);
        // The expected status is tied to the control's answer before the program runs, so a case
        // cannot expect a verdict that the control does not share.
        EXPECT_EQ(ControlReads(clip), c.status == 0);
        avitest::WriteWholeFile(folder.Path("clip.avi"), clip);
        MakeRun run = RunMake(folder, "--check clip.avi");
        EXPECT_EQ(run.status, c.status) << run.out;
        const std::size_t lineBreak = run.out.rfind('\n', run.out.size() - 2);
        // A verdict may be the whole output, with no line break before it; then the line is taken
        // from the start.
        EXPECT_EQ(run.out.substr(lineBreak == std::string::npos ? 0 : lineBreak + 1), c.verdict) << run.out;
    }
}
