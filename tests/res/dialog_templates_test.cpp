// The dialog templates, found as resources and parsed back by a reader written here, against their tables.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

// A bounds-checked little-endian reader; a read past the end fails the whole parse.
class Reader {
public:
    // Keeps the pointer without copying the bytes, so the data must outlive the reader. A failure
    // is sticky: once ok_ is false, later reads return zeros or empty strings and the position
    // stays put, which lets a caller read many fields and check ok() once.
    Reader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    std::size_t offset() const { return at_; }
    // The subtraction cannot wrap, because at_ never passes size_: it advances here after two
    // bytes are known to be there, and in AlignToDword one checked byte at a time.
    WORD Word() {
        if (!ok_ || size_ - at_ < 2) {
            ok_ = false;
            return 0;
        }
        WORD value = static_cast<WORD>(data_[at_] | data_[at_ + 1] << 8);
        at_ += 2;
        return value;
    }
    DWORD Dword() {
        // The low word needs its own statement: the operands of | have no fixed order of
        // evaluation, and a swap would exchange the halves. The style 0x90CE00C4 is stored as the
        // words 0x00C4, 0x90CE.
        DWORD low = Word();
        return low | static_cast<DWORD>(Word()) << 16;
    }
    short Short() { return static_cast<short>(Word()); }
    std::u16string String() {
        std::u16string text;
        // A failed Word also returns 0, so text cut off before its terminator comes back as a
        // partial string with ok() false. An empty string still takes one word.
        for (WORD c = Word(); ok_ && c != 0; c = Word()) text.push_back(static_cast<char16_t>(c));
        return text;
    }
    // A name field: 0xFFFF and a number, or a string (possibly empty).
    void NameOrOrdinal(std::u16string& text, int& ordinal) {
        ordinal = -1;
        // Looks at the marker without consuming it, so that String starts at the same word when
        // there is none. With fewer than two bytes left, String makes the reader fail.
        if (ok_ && size_ - at_ >= 2 && data_[at_] == 0xFF && data_[at_ + 1] == 0xFF) {
            Word();
            ordinal = Word();
            return;
        }
        text = String();
    }
    // Items start on 4-byte boundaries; the padding must be zero.
    void AlignToDword() {
        // Alignment counts from the start of the template, not from the memory address: at offset
        // 50, two zero bytes are skipped to reach 52.
        while (ok_ && at_ % 4 != 0) {
            if (at_ >= size_ || data_[at_] != 0) {
                ok_ = false;
                return;
            }
            ++at_;
        }
    }

private:
    const BYTE* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

struct Control {
    int id;
    int classOrdinal;
    std::u16string text;
    int textOrdinal;  // -1 when the text is a string
    DWORD style;
    short x, y, cx, cy;
    // Compares every field, so a field added here also takes part in the test's comparison.
    bool operator==(const Control&) const = default;
};

struct Dialog {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int menuOrdinal = -1;
    std::u16string menu, className, title, fontName;
    WORD pointSize = 0;
    std::vector<Control> controls;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison of controls
// fails. Narrowing the text to char keeps ASCII readable, which is all the tables hold.
void PrintTo(const Control& c, std::ostream* os) {
    *os << "{id " << c.id << ", class " << c.classOrdinal << ", text '" << std::string(c.text.begin(), c.text.end())
        << "', ordinal " << c.textOrdinal << ", style 0x" << std::hex << c.style << std::dec << ", " << c.x << ","
        << c.y << "," << c.cx << "," << c.cy << "}";
}

// Returns nothing for a malformed template, and also for a well-formed one with features that
// Dialog and Control cannot record, such as a control's extended style or creation data.
std::optional<Dialog> ParseTemplate(const BYTE* data, std::size_t size) {
    Reader in(data, size);
    Dialog dialog;
    dialog.style = in.Dword();
    dialog.exStyle = in.Dword();
    WORD count = in.Word();
    dialog.x = in.Short();
    dialog.y = in.Short();
    dialog.cx = in.Short();
    dialog.cy = in.Short();
    in.NameOrOrdinal(dialog.menu, dialog.menuOrdinal);
    int classOrdinal = -1;
    in.NameOrOrdinal(dialog.className, classOrdinal);
    if (classOrdinal != -1) return std::nullopt;  // our templates name their class by string or not at all
    dialog.title = in.String();
    // The size and font name are present only with this bit; reading them without it would consume
    // the first control's bytes.
    if (dialog.style & 0x40 /* DS_SETFONT */) {
        dialog.pointSize = in.Word();
        dialog.fontName = in.String();
    }
    for (WORD i = 0; i < count && in.ok(); ++i) {
        // Aligning before each control, not after it, matters at the end: template 10002 ends at
        // byte 138, where a search for padding would run out of data and fail.
        in.AlignToDword();
        Control c{};
        c.style = in.Dword();
        DWORD exStyle = in.Dword();
        c.x = in.Short();
        c.y = in.Short();
        c.cx = in.Short();
        c.cy = in.Short();
        // Read unsigned, so an id of -1 appears as 65535, as in the tables.
        c.id = in.Word();
        std::u16string className;
        in.NameOrOrdinal(className, c.classOrdinal);
        in.NameOrOrdinal(c.text, c.textOrdinal);
        WORD creationBytes = in.Word();
        if (exStyle != 0 || creationBytes != 0 || c.classOrdinal == -1) return std::nullopt;
        dialog.controls.push_back(c);
    }
    if (!in.ok() || in.offset() != size) return std::nullopt;  // nothing may follow the last control
    return dialog;
}

// What all the templates share, namely no menu, no extended style and the same font, is checked as
// constants in the test instead.
struct ExpectedDialog {
    int id;
    std::size_t size;
    DWORD style;
    short x, y, cx, cy;
    std::u16string className, title;
    // In template order, since the test compares by index; ids such as 65535 repeat and could not
    // serve as keys.
    std::vector<Control> controls;
};

constexpr int B = 0x80, E = 0x81, S = 0x82, L = 0x83;  // button, edit, static, list box
constexpr int NoOrd = -1;

const std::vector<ExpectedDialog>& ExpectedDialogs() {
    // The sizes follow from the contents. For 10002: 18 bytes of header, 2 each for the empty menu
    // and class, 20 for the title and 30 for the font make 72; the controls take 36 and 30 more,
    // giving 138.
    static const std::vector<ExpectedDialog> dialogs = {
        {10000, 560, 0x90CE00C4, 6, 18, 180, 108, u"REEL32", u"Reelsmith",
         {
             {100, B, u"&Add", NoOrd, 0x50010000, 0, 0, 30, 14},
             {101, B, u"&Insert", NoOrd, 0x50010000, 30, 0, 30, 14},
             {102, B, u"&Remove", NoOrd, 0x50010000, 60, 0, 30, 14},
             {107, B, u"Pla&y", NoOrd, 0x50010000, 90, 0, 30, 14},
             {103, B, u"&Save", NoOrd, 0x50010000, 120, 0, 30, 14},
             {104, B, u"Abo&ut", NoOrd, 0x50010000, 150, 0, 30, 14},
             {65535, S, u"&Playback Rate:", NoOrd, 0x50020000, 26, 24, 52, 8},
             {105, E, u"", NoOrd, 0x50810000, 78, 22, 12, 12},
             {65535, S, u"(frames per second)", NoOrd, 0x50020000, 94, 24, 66, 8},
             {65535, S, u"&Bitmaps:", NoOrd, 0x50020000, 4, 44, 28, 8},
             {106, L, u"", NoOrd, 0x50A10001, 4, 54, 172, 52},
             {1000, S, u"", 1000, 0x50000003, 2, 18, 18, 20},
         }},
        {10001, 1014, 0x90C800C4, 22, 46, 144, 128, u"", u"About Reelsmith",
         {
             {65535, S,
              u"Reelsmith creates AVI files from bitmaps. The AVIs are suitable for use with the new Animation control "
              u"available in Windows 95.",
              NoOrd, 0x50020001, 2, 2, 140, 26},
             {65535, S,
              u"Select \"Add\" to add a bitmap to the end of the list, \"Insert\" to insert a bitmap at the selected "
              u"point in the list.",
              NoOrd, 0x50020001, 2, 30, 140, 26},
             {65535, S,
              u"Select \"Remove\" to remove a selected bitmap from the list. Select \"Save\" to create the AVI file.",
              NoOrd, 0x50020001, 2, 58, 140, 26},
             {65535, S, u"Made by the Reelsmith team.", NoOrd, 0x50020001, 2, 86, 140, 8},
             {65535, S, u"Free to pass it on.", NoOrd, 0x50020001, 2, 96, 140, 8},
             {2, B, u"OK", NoOrd, 0x50010001, 50, 110, 40, 14},
         }},
        {10002, 138, 0x90CC00C4, 88, 70, 84, 80, u"", u"Animation",
         {
             {1, B, u"&Play", NoOrd, 0x50010001, 0, 66, 40, 14},
             {2, B, u"OK", NoOrd, 0x50010001, 40, 66, 40, 14},
         }},
    };
    return dialogs;
}

class DialogTemplateTest : public testing::TestWithParam<ExpectedDialog> {};

TEST_P(DialogTemplateTest, ParsesBackToItsTable) {
    const ExpectedDialog& expected = GetParam();
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(static_cast<WORD>(expected.id)), MAKEINTRESOURCEA(5));
    ASSERT_NE(resource, nullptr);
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
    ASSERT_NE(bytes, nullptr);
    // Must hold before parsing, because the expected size is the bound handed to the reader.
    ASSERT_EQ(SizeofResource(nullptr, resource), expected.size);

    std::optional<Dialog> dialog = ParseTemplate(bytes, expected.size);
    ASSERT_TRUE(dialog.has_value()) << "template " << expected.id << " does not parse";
    EXPECT_EQ(dialog->style, expected.style);
    EXPECT_EQ(dialog->exStyle, 0u);
    EXPECT_EQ(dialog->x, expected.x);
    EXPECT_EQ(dialog->y, expected.y);
    EXPECT_EQ(dialog->cx, expected.cx);
    EXPECT_EQ(dialog->cy, expected.cy);
    EXPECT_EQ(dialog->menuOrdinal, -1);
    EXPECT_TRUE(dialog->menu.empty());
    EXPECT_TRUE(dialog->className == expected.className);
    EXPECT_TRUE(dialog->title == expected.title);
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_TRUE(dialog->fontName == u"MS Sans Serif");
    // Stops the test on a mismatch, since the loop below indexes both lists.
    ASSERT_EQ(dialog->controls.size(), expected.controls.size());
    for (std::size_t i = 0; i < expected.controls.size(); ++i) {
        EXPECT_EQ(dialog->controls[i], expected.controls[i]) << "control " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogTemplateTest, testing::ValuesIn(ExpectedDialogs()),
                         [](const testing::TestParamInfo<ExpectedDialog>& info) {
                             return "Dialog" + std::to_string(info.param.id);
                         });

// The parser itself must refuse what is cut short, or the test above proves nothing.
TEST(DialogTemplateParser, RefusesEveryTruncation) {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(10000), MAKEINTRESOURCEA(5));
    ASSERT_NE(resource, nullptr);
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
    // Stops one byte short of the full size, which does parse. The bytes beyond each cut are still
    // in memory, so only the reader's own bounds can cause the refusal; a cut between two controls
    // fails because the header's count promises more.
    for (std::size_t size = 0; size < SizeofResource(nullptr, resource); ++size) {
        EXPECT_FALSE(ParseTemplate(bytes, size).has_value()) << "cut at " << size;
    }
}

TEST(ProgramResources, TemplatesAreFoundByNumberOnly) {
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(10003), MAKEINTRESOURCEA(5)), nullptr);
    // A string of digits without a leading # is a name, not the number 10000.
    EXPECT_EQ(FindResourceA(nullptr, "10000", MAKEINTRESOURCEA(5)), nullptr);
    // The last control of dialog 10000 carries the ordinal 1000 as its text, yet no resource of
    // this type has that number.
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1000), MAKEINTRESOURCEA(3)), nullptr);  // no icon 1000
}

}  // namespace
