// How a list shows its items: control characters as marks, long paths shortened so that the name shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/list_item_text.h"

namespace {

// One pixel per character (UTF-8 sequence), so that widths can be counted by eye.
int Characters(const std::string& text) {
    int count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "é" is C3 A9 and counts
    // once.
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

struct FitCase {
    const char* name;
    const char* text;
    // The room in the unit of the measuring function, here characters.
    int width;
    const char* shown;
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class FitPathCase : public testing::TestWithParam<FitCase> {};

TEST_P(FitPathCase, KeepsTheNameAndAsMuchOfTheFolderAsFits) {
    const FitCase& c = GetParam();
    std::string shown = platform::FitPathToWidth(c.text, c.width, Characters);
    EXPECT_EQ(shown, c.shown);
    // At width 0 the ellipsis is still shown, so one character is the least that can come back.
    EXPECT_LE(Characters(shown), std::max(c.width, 1)) << "wider than the room";
}

// At width 24 the name with its slash takes 14 and the ellipsis 1, which leaves 9 for the folder:
// 5 from its front ("/home") and 4 from its end ("ames"). A name that is itself too long is split
// the same way: at width 10, "a-ver" and ".bmp" stand around the ellipsis.
INSTANTIATE_TEST_SUITE_P(
    FitPathToWidth, FitPathCase,
    testing::Values(
        FitCase{"FitsAsItIs", "/home/me/a.bmp", 14, "/home/me/a.bmp"},
        FitCase{"FolderShortenedInItsMiddle", "/home/someone/frames/shot-0001.bmp", 24, "/home\u2026ames/shot-0001.bmp"},
        FitCase{"OnlyTheNameFits", "/home/someone/frames/shot-0001.bmp", 15, "\u2026/shot-0001.bmp"},
        FitCase{"NameShortenedWhenItAloneIsTooLong", "/x/a-very-long-file-name.bmp", 12, "/a-ver\u2026e.bmp"},
        FitCase{"NoFolderAtAll", "a-very-long-file-name.bmp", 10, "a-ver\u2026.bmp"},
        FitCase{"UnicodeIsCutBetweenCharacters", "/d\u00e9j\u00e0/vu/\u00e9t\u00e9.bmp", 12, "/d\u2026u/\u00e9t\u00e9.bmp"},
        FitCase{"NoRoomLeavesTheEllipsis", "/a/b.bmp", 0, "\u2026"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WithVisibleControls, TabsAndOtherControlsBecomeMarksAndTheRestStays) {
    EXPECT_EQ(platform::WithVisibleControls("a\tb"), "a\u2192b");
    // DEL and the newline count as controls too. The length 6 covers exactly the characters
    // written, without the literal's own NUL.
    EXPECT_EQ(platform::WithVisibleControls(std::string("x\x01y\x7Fz\n", 6)), "x\u2022y\u2022z\u2022");
    EXPECT_EQ(platform::WithVisibleControls("@d\u00e9j\u00e0 & 100%"), "@d\u00e9j\u00e0 & 100%");
}

}  // namespace
