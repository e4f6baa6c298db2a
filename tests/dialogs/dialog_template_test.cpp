// Reading dialog templates: every field of a good one, and a clean refusal of broken ones.
#include <gtest/gtest.h>

#include "platform/windows/dialog_template.h"
#include "platform/windows/dialog_units.h"
#include "tests/support/template_builder.h"

namespace {

using platform::DialogTemplate;
using platform::ParseDialogTemplate;

testsupport::DialogLayout TwoControls() {
    testsupport::DialogLayout layout = testsupport::MainWindowFrame();
    layout.windowClass = "REEL32";
    layout.controls = {testsupport::Button(100, "&Add", 0, 0, 30, 14), testsupport::Icon(1000, 1000, 2, 18, 18, 20)};
    return layout;
}

TEST(DialogTemplate, ReadsHeaderFontAndItems) {
    std::vector<BYTE> bytes = testsupport::BuildTemplate(TwoControls());
    DialogTemplate parsed;
    ASSERT_TRUE(ParseDialogTemplate(bytes.data(), bytes.size(), &parsed));
    EXPECT_EQ(parsed.style, 0x90CE00C4u);
    EXPECT_EQ(parsed.x, 6);
    EXPECT_EQ(parsed.cy, 108);
    EXPECT_EQ(parsed.windowClass.text, "REEL32");
    EXPECT_EQ(parsed.title, "Reelsmith");
    EXPECT_EQ(parsed.pointSize, 8);
    EXPECT_EQ(parsed.faceName, "MS Sans Serif");
    ASSERT_EQ(parsed.items.size(), 2u);
    EXPECT_EQ(parsed.items[0].id, 100);
    EXPECT_TRUE(parsed.items[0].windowClass.isOrdinal);
    EXPECT_EQ(parsed.items[0].windowClass.ordinal, kButtonClassOrdinal);
    EXPECT_EQ(parsed.items[0].title.text, "&Add");
    EXPECT_EQ(parsed.items[1].cx, 18);
    EXPECT_TRUE(parsed.items[1].title.isOrdinal);
    EXPECT_EQ(parsed.items[1].title.ordinal, 1000);
}

TEST(DialogTemplate, ConvertsUtf16TextToUtf8) {
    // Header: style DS_SETFONT-less, no items; title "é€😀" then a lone high surrogate before the end.
    std::vector<BYTE> bytes = {
        0x00, 0x00, 0x00, 0x80,  // style WS_POPUP
        0, 0, 0, 0,              // extended style
        0, 0,                    // no items
        0, 0, 0, 0, 0, 0, 0, 0,  // x, y, cx, cy
        0, 0,                    // no menu
        0, 0,                    // system dialog class
        0xE9, 0x00,              // é
        0xAC, 0x20,              // €
        0x3D, 0xD8, 0x00, 0xDE,  // 😀 as a surrogate pair
        0x3D, 0xD8,              // a high surrogate with no partner
        0, 0,                    // end of title
    };
    DialogTemplate parsed;
    ASSERT_TRUE(ParseDialogTemplate(bytes.data(), bytes.size(), &parsed));
    EXPECT_EQ(parsed.title, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(DialogTemplate, RefusesTruncatedAndInconsistentTemplates) {
    std::vector<BYTE> good = testsupport::BuildTemplate(TwoControls());
    // Every cut short of the whole fails (the last item's creation-data word ends the template).
    for (std::size_t size = 0; size < good.size(); ++size) {
        DialogTemplate parsed;
        EXPECT_FALSE(ParseDialogTemplate(good.data(), size, &parsed)) << size;
    }
    struct Case {
        const char* what;
        std::size_t offset;
        std::vector<BYTE> bytes;
    };
    const Case cases[] = {
        {"extended form (version 1, signature 0xFFFF)", 0, {0x01, 0x00, 0xFF, 0xFF}},
        {"item count far beyond the bytes", 8, {0xFF, 0xFF}},
        {"odd creation-data size of 1", good.size() - 2, {0x01, 0x00}},
        {"creation data running past the end", good.size() - 2, {0x40, 0x00}},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
        DialogTemplate parsed;
        EXPECT_FALSE(ParseDialogTemplate(bytes.data(), bytes.size(), &parsed)) << c.what;
    }
    DialogTemplate parsed;
    EXPECT_FALSE(ParseDialogTemplate(nullptr, 10, &parsed));
}

TEST(DialogTemplate, KeepsCreationDataAfterItsSizeWord) {
    std::vector<BYTE> bytes = testsupport::BuildTemplate(TwoControls());
    bytes.resize(bytes.size() - 2);
    for (BYTE b : {0x06, 0x00, 0xAA, 0xBB, 0xCC, 0xDD}) bytes.push_back(b);  // size 6 counts itself, then 4 bytes
    DialogTemplate parsed;
    ASSERT_TRUE(ParseDialogTemplate(bytes.data(), bytes.size(), &parsed));
    EXPECT_EQ(parsed.items[1].creationData, (std::vector<BYTE>{0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(DialogUnits, RoundLikeMulDiv) {
    struct Case {
        int units, x, y;
    };
    // 14 units high is 23 px; the list's corner at 4, 54 units is 6, 88 px; halves round away from zero.
    for (Case c : {Case{14, 21, 23}, Case{4, 6, 7}, Case{54, 81, 88}, Case{52, 78, 85}, Case{1, 2, 2}, Case{-1, -2, -2},
                   Case{0, 0, 0}, Case{32767, 49151, 53246}}) {
        EXPECT_EQ(platform::DialogUnitsToPixelsX(c.units), c.x) << c.units;
        EXPECT_EQ(platform::DialogUnitsToPixelsY(c.units), c.y) << c.units;
    }
}

}  // namespace
