// The predefined controls and the dialog item helpers: list-box messages, numbers from the edit field,
// its width limit, mnemonics and tab order.
#include <gtest/gtest.h>  // before FLTK, whose X11 headers define names that googletest uses

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>

#include <FL/x.H>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/win32.h"
#include "platform/windows/window_object.h"
#include "tests/app/window_helpers.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/template_builder.h"

namespace {

using testsupport::BuildTemplate;
using testsupport::DialogLayout;

// These ids must match the controls in ControlsDialog. The "&Insert" button has the bare id 101,
// and the labels share 0xFFFF, so no id tells one label from another.
constexpr int kList = 106, kSortedList = 107, kRate = 105, kWideEdit = 108, kAdd = 100;

// CommandProc appends here and WithControls empties it before each run. It outlives the dialog, so
// a test can still read the commands after WithControls has returned.
std::vector<WPARAM> commands;

// Answers 1 to WM_INITDIALOG, which leaves the first focus to the dialog host, and 0 to everything
// else. No command ends the dialog here, so a test body can press buttons and go on working with
// it.
INT_PTR CommandProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) commands.push_back(wParam);
    return message == WM_INITDIALOG;
}

// The order of the controls matters: a label's mnemonic goes to the control after it, Tab follows
// the same order, and one label test picks children 2 and 4 by position. The two lists differ in
// sorting and in LBS_NOINTEGRALHEIGHT, the two edits in ES_AUTOHSCROLL, so each pair shows a style
// both present and absent.
DialogLayout ControlsDialog() {
    DialogLayout layout;
    layout.cx = 180;
    layout.cy = 120;
    layout.controls = {
        testsupport::Button(kAdd, "&Add", 0, 0, 30, 14),
        testsupport::Button(101, "&Insert", 30, 0, 30, 14),
        testsupport::Static(0xFFFF, "&Playback Rate:", 26, 24, 52, 8),
        testsupport::Edit(kRate, 78, 22, 12, 12),
        testsupport::Static(0xFFFF, "&Bitmaps:", 4, 44, 28, 8),
        testsupport::ListBox(kList, 4, 54, 80, 52, LBS_NOTIFY),
        testsupport::ListBox(kSortedList, 90, 54, 80, 52, LBS_SORT | LBS_NOINTEGRALHEIGHT),
        testsupport::Edit(kWideEdit, 100, 22, 70, 12, ES_AUTOHSCROLL),
    };
    return layout;
}

// Runs the controls dialog once with body, then closes it.
void WithControls(void (*body)(HWND dialog)) {
    // The lambda below has to convert to a plain function pointer and so cannot capture body. A
    // static variable is reachable without a capture. It is assigned on a line of its own because
    // a static initializer would run only for the first caller.
    static void (*run)(HWND);
    run = body;
    commands.clear();
    WORD id = testsupport::RegisterTemplate(BuildTemplate(ControlsDialog()));
    // A failed ASSERT inside body returns from body alone, so EndDialog is still reached and the
    // modal loop cannot hang on a failed test.
    INT_PTR result = testsupport::RunDialog(id, nullptr, CommandProc, [](HWND dialog) {
        run(dialog);
        EndDialog(dialog, 1);
    });
    // A dialog that could not be created gives -1, so this also catches a body that never ran.
    EXPECT_EQ(result, 1);
}

// The text pointer travels in lParam. Without a text lParam is 0, which is what the messages that
// take no string expect.
LRESULT Send(HWND dialog, int id, UINT message, WPARAM wParam, const char* text = nullptr) {
    return SendDlgItemMessageA(dialog, id, message, wParam, reinterpret_cast<LPARAM>(text));
}

// The string is built from the length the list box returns, not from the terminator, so a wrong
// length shows up as a wrong text. LB_ERR is negative and must be tested before the cast to
// size_t, which would turn it into a huge length.
std::string ItemText(HWND dialog, int id, int index) {
    // Room for 299 characters and the terminator, the longest item the list accepts.
    char buffer[300] = "unchanged";
    LRESULT length = Send(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), buffer);
    return length == LB_ERR ? "<LB_ERR>" : std::string(buffer, static_cast<std::size_t>(length));
}

TEST(ListBox, MessagesGiveTheirDocumentedResults) {
    WithControls([](HWND d) {
        struct Step {
            UINT message;
            WPARAM wParam;
            const char* text;
            LRESULT result;
        };
        // Where WPARAM has 64 bits this is -1 widened with zeros, not with ones, so the list box
        // has to look at the low 32 bits to recognise it.
        const WPARAM minusOne = 0xFFFFFFFF;
        // The steps are one script on one list: each expected result depends on what the steps
        // before it left behind, so a step cannot be moved or removed without working out the
        // later ones again.
        const Step steps[] = {
            {LB_GETCURSEL, 0, nullptr, LB_ERR},   // empty, nothing selected
            {LB_ADDSTRING, 0, "b.bmp", 0},
            {LB_ADDSTRING, 0, "a.bmp", 1},        // unsorted: appended
            {LB_INSERTSTRING, 0, "c.bmp", 0},     // c b a
            {LB_INSERTSTRING, 4, "x", LB_ERR},    // past the end
            {LB_INSERTSTRING, minusOne, "d.bmp", 3},  // -1 appends: c b a d
            {LB_GETCOUNT, 0, nullptr, 4},
            {LB_SETCURSEL, 1, nullptr, 1},        // b
            {LB_INSERTSTRING, 0, "e.bmp", 0},     // e c b a d: the selection follows b
            {LB_GETCURSEL, 0, nullptr, 2},
            {LB_DELETESTRING, 0, nullptr, 4},     // c b a d
            {LB_GETCURSEL, 0, nullptr, 1},
            {LB_DELETESTRING, 1, nullptr, 3},     // c a d: the selected item is gone
            {LB_GETCURSEL, 0, nullptr, LB_ERR},
            {LB_DELETESTRING, 3, nullptr, LB_ERR},
            {LB_SETCURSEL, 3, nullptr, LB_ERR},
            {LB_SETCURSEL, 2, nullptr, 2},
            {LB_SETCURSEL, minusOne, nullptr, LB_ERR},  // clears, and still answers LB_ERR
            {LB_GETCURSEL, 0, nullptr, LB_ERR},
            {LB_GETTEXTLEN, 1, nullptr, 5},
            {LB_GETTEXTLEN, 9, nullptr, LB_ERR},
        };
        // EXPECT_EQ lets the script run on after a mismatch. As later steps build on earlier ones,
        // the first failure printed is the one to look at.
        for (const Step& s : steps) {
            EXPECT_EQ(Send(d, kList, s.message, s.wParam, s.text), s.result)
                << std::hex << s.message << " " << s.wParam;
        }
        // Of c b a d, step LB_DELETESTRING 1 removed b. The failing steps after it must have left
        // c a d untouched.
        EXPECT_EQ(ItemText(d, kList, 0), "c.bmp");
        EXPECT_EQ(ItemText(d, kList, 1), "a.bmp");
        EXPECT_EQ(ItemText(d, kList, 2), "d.bmp");
        EXPECT_EQ(ItemText(d, kList, 3), "<LB_ERR>");
        // What the user sees is the same list.
        auto* shown = dynamic_cast<Fl_Browser*>(GetDlgItem(d, kList)->widget);
        // Stops this body before the null pointer would be used below; WithControls still closes
        // the dialog.
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->size(), 3);
        EXPECT_STREQ(shown->text(2), "a.bmp");
        // With lines counted from 1, the value 0 means that no line is selected.
        EXPECT_EQ(shown->value(), 0);
    });
}

TEST(ListBox, KeepsPathsExactlyAndRefusesItemsLongerThanTheProgramReadsBack) {
    WithControls([](HWND d) {
        // Characters that FLTK's browser could take for formatting: "@b" at the start of a line
        // asks for bold and a tab can separate columns. The item must come back with each of them
        // in place.
        const std::string odd = "@b/home/me/\tinvoice & co/@@frame #1.bmp";
        // One slash and 298 letters make 299 characters, which with the terminator just fill the
        // 300 bytes of ItemText's buffer. One letter more is refused.
        const std::string longest = "/" + std::string(298, 'q');
        const std::string tooLong = longest + "q";
        EXPECT_EQ(Send(d, kList, LB_ADDSTRING, 0, odd.c_str()), 0);
        EXPECT_EQ(Send(d, kList, LB_ADDSTRING, 0, longest.c_str()), 1);
        // Any negative result counts as a refusal here, whichever error code the list box picks.
        EXPECT_LT(Send(d, kList, LB_ADDSTRING, 0, tooLong.c_str()), 0);
        EXPECT_LT(Send(d, kList, LB_INSERTSTRING, 0, tooLong.c_str()), 0);
        EXPECT_EQ(Send(d, kList, LB_ADDSTRING, 0, nullptr), LB_ERR);
        // Only the two accepted items are counted, so neither the long texts nor the null one left
        // an empty or shortened line behind.
        EXPECT_EQ(Send(d, kList, LB_GETCOUNT, 0), 2);
        EXPECT_EQ(ItemText(d, kList, 0), odd);
        EXPECT_EQ(ItemText(d, kList, 1), longest);
    });
}

TEST(ListBox, SortedListKeepsOrderWithoutRegardToCase) {
    WithControls([](HWND d) {
        // The list grows as b, then b C, then a b C, then a b B C. "B" equals "b" when case is
        // ignored and goes behind the equal item that was there first.
        for (const char* name : {"b", "C", "a", "B"}) Send(d, kSortedList, LB_ADDSTRING, 0, name);
        EXPECT_EQ(ItemText(d, kSortedList, 0), "a");
        EXPECT_EQ(ItemText(d, kSortedList, 1), "b");
        EXPECT_EQ(ItemText(d, kSortedList, 2), "B");
        EXPECT_EQ(ItemText(d, kSortedList, 3), "C");
    });
}

TEST(ListBox, HeightIsTrimmedToWholeLinesUnlessNoIntegralHeight) {
    WithControls([](HWND d) {
        // kList has its height trimmed and kSortedList keeps its height through
        // LBS_NOINTEGRALHEIGHT. Both are 52 units high in the template, so the second shows the
        // size before trimming.
        RECT trimmed{}, exact{};
        GetWindowRect(GetDlgItem(d, kList), &trimmed);
        GetWindowRect(GetDlgItem(d, kSortedList), &exact);
        int line = static_cast<int>(Send(d, kList, LB_GETITEMHEIGHT, 0));
        // Guards the remainder below against a division by zero.
        ASSERT_GT(line, 0);
        EXPECT_EQ(exact.bottom - exact.top, 85);  // 52 units
        int height = trimmed.bottom - trimmed.top;
        int frame = 4;                            // the sunken border, two pixels above and below
        // The line height depends on the font, so the test checks the rule and not a fixed height.
        // With lines of 16 pixels, for example, 85 - 4 = 81 pixels hold five lines, and the height
        // becomes 5 * 16 + 4 = 84.
        EXPECT_EQ((height - frame) % line, 0) << height;
        // Less than one line may be cut off; losing more would mean that a line which fits was
        // dropped.
        EXPECT_GT(height, 85 - line);
        EXPECT_LE(height, 85);
        // Resizing trims again.
        SetWindowPos(GetDlgItem(d, kList), nullptr, 0, 0, 100, 200, SWP_NOMOVE | SWP_NOZORDER);
        GetWindowRect(GetDlgItem(d, kList), &trimmed);
        EXPECT_EQ((trimmed.bottom - trimmed.top - frame) % line, 0);
        // Trimming concerns the height alone, so the requested width stays.
        EXPECT_EQ(trimmed.right - trimmed.left, 100);
    });
}

TEST(DialogItems, GetDlgItemIntReadsSignedDecimalNumbersOnly) {
    WithControls([](HWND d) {
        struct Case {
            const char* text;
            BOOL isSigned;
            UINT value;
            BOOL translated;
        };
        // The whole text must be a number, with spaces around it allowed, and it must fit the
        // chosen type. 2147483647 is the largest signed value, so 2147483648 fails, while unsigned
        // reading goes up to 4294967295 and takes no minus sign. A negative result comes back as
        // its UINT bit pattern: -5 is 4294967291.
        const Case cases[] = {
            {"2", TRUE, 2, TRUE},
            {"-5", TRUE, static_cast<UINT>(-5), TRUE},
            {"", TRUE, 0, FALSE},
            {"abc", TRUE, 0, FALSE},
            {"99999999999", TRUE, 0, FALSE},
            {"12abc", TRUE, 0, FALSE},
            {" 7 ", TRUE, 7, TRUE},
            {"+3", TRUE, 3, TRUE},
            {"-", TRUE, 0, FALSE},
            {"2147483647", TRUE, 2147483647u, TRUE},
            {"2147483648", TRUE, 0, FALSE},
            {"-2147483648", TRUE, static_cast<UINT>(INT_MIN), TRUE},
            {"-5", FALSE, 0, FALSE},
            {"4294967295", FALSE, 4294967295u, TRUE},
        };
        for (const Case& c : cases) {
            SetDlgItemTextA(d, kWideEdit, c.text);
            // Neither TRUE nor FALSE, so a call that forgets to write the flag fails the
            // comparison below.
            BOOL translated = -1;
            EXPECT_EQ(GetDlgItemInt(d, kWideEdit, &translated, c.isSigned), c.value) << '"' << c.text << '"';
            EXPECT_EQ(translated, c.translated) << '"' << c.text << '"';
        }
        // The flag pointer may be null, and then a failure looks the same as the number 0.
        EXPECT_EQ(GetDlgItemInt(d, 4242, nullptr, TRUE), 0u);  // no such control
    });
}

TEST(Edit, WithoutAutoScrollRefusesCharactersOnceItsWidthIsFull) {
    WithControls([](HWND d) {
        SetFocus(GetDlgItem(d, kRate));
        testsupport::TypeText(d, "123456789");
        char rate[32];
        GetDlgItemTextA(d, kRate, rate, sizeof rate);
        std::string kept = rate;
        // How many digits fit depends on the font, so the test asks for a range: at least two, but
        // fewer than the nine typed.
        EXPECT_GE(kept.size(), 2u);  // two digits fit in the 12-unit rate field
        EXPECT_LT(kept.size(), 9u);
        // What was kept must be the beginning of what was typed: later characters are refused, and
        // earlier ones do not scroll out or get replaced.
        EXPECT_EQ(std::string("123456789").substr(0, kept.size()), kept);
        auto* field = dynamic_cast<Fl_Input*>(GetDlgItem(d, kRate)->widget);
        // fl_width measures in the current font, so the field's own font has to be set first.
        fl_font(field->textfont(), field->textsize());
        EXPECT_LE(fl_width(rate), field->w());

        // The same typing into the edit with ES_AUTOHSCROLL keeps all 41 characters, although they
        // are wider than the field.
        SetFocus(GetDlgItem(d, kWideEdit));
        testsupport::TypeText(d, "a much longer text than the field is wide");
        char wide[64];
        GetDlgItemTextA(d, kWideEdit, wide, sizeof wide);
        EXPECT_STREQ(wide, "a much longer text than the field is wide");
    });
    int changes = 0;
    // EN_CHANGE sits in the high word and the control id in the low word. Comparing the whole
    // value leaves out the changes reported by kWideEdit.
    for (WPARAM command : commands) changes += command == MAKEWPARAM(kRate, EN_CHANGE);
    EXPECT_GE(changes, 2);
    EXPECT_LT(changes, 9);  // a refused character changes nothing and reports nothing
}

// The rate field's "1" of "10" stood partly cut off at its left edge: FLTK scrolled the text to keep
// room after the cursor. A field of the rate's width (12 units), or narrower, shows two digits whole:
// the left part of its "10" is drawn as its "1" alone is.
TEST(Edit, WithoutAutoScrollShowsTwoDigitsWholeUnscrolled) {
    DialogLayout layout;
    layout.cx = 100;
    layout.controls = {testsupport::Button(kAdd, "&Add", 0, 0, 30, 14), testsupport::Edit(201, 10, 20, 12, 12),
                       testsupport::Edit(202, 40, 20, 11, 12)};
    static WORD id = testsupport::RegisterTemplate(BuildTemplate(layout));
    testsupport::RunDialog(id, nullptr, CommandProc, [](HWND d) {
        testapp::MoveToAPlaceOfItsOwn(d);
        for (int field : {201, 202}) {
            SCOPED_TRACE(field == 201 ? "12 units wide" : "11 units wide");
            SetFocus(GetDlgItem(d, field));
            testsupport::TypeText(d, "10");
            char typed[16] = "";
            GetDlgItemTextA(d, field, typed, sizeof typed);
            EXPECT_STREQ(typed, "10");
            SetFocus(GetDlgItem(d, kAdd));  // no cursor in the pictures
            // The field's inside from its left edge, as wide as the "1" stands before the "0".
            const RECT box = testsupport::ControlRectInClient(d, field);
            const RECT left{box.left + 2, box.top + 2, box.left + 2 + 6, box.bottom - 2};
            std::vector<unsigned long> ten, one;
            testsupport::PumpUntil([&] {  // a window of a test beside this one may pass over it
                XRaiseWindow(fl_display, testsupport::XWindowOf(d));
                SetDlgItemTextA(d, field, "10");
                ten = testapp::PixelsOf(d, left);
                SetDlgItemTextA(d, field, "1");
                one = testapp::PixelsOf(d, left);
                return ten == one;
            });
            EXPECT_EQ(ten, one) << "the 1 of 10 is drawn where the 1 alone is";
            EXPECT_NE(std::count(one.begin(), one.end(), 0xFFFFFFul), static_cast<long>(one.size())) << "no ink";
        }
        EndDialog(d, 1);
    });
}

TEST(Labels, TextsReadBackAsGivenWithAtSignsShownAndAmpersandsAsMnemonics) {
    WithControls([](HWND d) {
        for (int id : {kAdd, 101}) {
            SetDlgItemTextA(d, id, "x @ y && @@z");
            char text[32];
            GetDlgItemTextA(d, id, text, sizeof text);
            // The program must get its own text back, without the doubled '@' that the drawn label
            // needs.
            EXPECT_STREQ(text, "x @ y && @@z");
        }
        // FLTK would read "@ y" as a symbol; the label it draws has every '@' doubled.
        EXPECT_STREQ(GetDlgItem(d, kAdd)->widget->label(), "x @@ y && @@@@z");
    });
}

TEST(Keyboard, StaticMnemonicsFocusTheNextControlAndTabSkipsStatics) {
    WithControls([](HWND d) {
        HWND add = GetDlgItem(d, kAdd), rate = GetDlgItem(d, kRate), list = GetDlgItem(d, kList);
        SetFocus(add);
        // A static cannot take the focus, so the mnemonic of "&Playback Rate:" passes it to the
        // next control in the template, the rate edit.
        testsupport::PressKey(d, 'p', FL_ALT, "p");
        EXPECT_EQ(GetFocus(), rate);
        testsupport::PressKey(d, 'b', FL_ALT, "b");  // Alt works from inside the edit field
        EXPECT_EQ(GetFocus(), list);
        SetFocus(rate);
        testsupport::PressKey(d, 'b', 0, "b");  // a plain letter is typed there
        EXPECT_EQ(GetFocus(), rate);
        SetFocus(add);
        // From "&Add" the template order is "&Insert", then the label, then the rate edit, so two
        // Tabs are enough to show that the label is left out.
        testsupport::PressKey(d, FL_Tab, 0, "\t");
        EXPECT_EQ(GetFocus(), GetDlgItem(d, 101));
        testsupport::PressKey(d, FL_Tab, 0, "\t");
        EXPECT_EQ(GetFocus(), rate);  // "&Playback Rate:" is skipped
        testsupport::PressKey(d, 'i', FL_ALT, "i");
    });
    // A button's mnemonic clicks it instead of only moving the focus. The last command alone is
    // compared, since the "b" typed into the rate edit may have reported a change before it. A
    // click has notification code 0, so the value is the bare id.
    EXPECT_EQ(commands.back(), 101u);  // Alt+I pressed "&Insert"
}

}  // namespace

// The mnemonic's '&' takes no room when drawn, so it must not push a label that fits into a smaller font.
TEST(Labels, StaticsThatFitKeepTheDialogFontWhateverTheirMnemonic) {
    WithControls([](HWND d) {
        // Both labels have the id 0xFFFF, so they are reached through the parent by their position
        // in ControlsDialog: child 2 is "&Playback Rate:" and child 4 is "&Bitmaps:".
        const HWND rateLabel = GetDlgItem(d, kRate)->parent->children[2];
        const HWND listLabel = GetDlgItem(d, kList)->parent->children[4];
        // The labels have different texts and widths, so a label shrunk on its own would end up
        // with another size than its neighbour.
        EXPECT_EQ(listLabel->widget->labelsize(), rateLabel->widget->labelsize());
    });
}
