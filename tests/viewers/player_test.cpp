// The preview player from the program's template, with the open chooser answered by the test: what it
// asks, the media window it makes, its sizes, Play, and every way of closing it.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clip_files.h"
#include "platform/choosers/chooser_seam.h"
#include "platform/media/media_window.h"
#include "private_display.h"
#include "res/resource_ids.h"
#include "screen_capture.h"
#include "tests/support/dialog_driver.h"
#include "viewers/viewers.h"

using namespace media_test;
using platform::media::MediaWindow;

namespace {

// The pointer itself is not used again; the initialiser is what matters. It registers the display
// during static initialisation, so it is set up before the first test runs, and GoogleTest owns
// and deletes the object.
const testing::Environment* const display = testing::AddGlobalTestEnvironment(new PrivateDisplay);

// Must be the same string under which the player's procedure stores its media window. With another
// spelling MediaOf would return null in every test.
constexpr char kMediaProperty[] = "AVIWND";

// Answers the player's chooser with one path (or cancels) and keeps the question.
class AnsweredChooser {
public:
    // The handler captures this, so the object has to stay alive and in place while a player can
    // ask. Each question is recorded before it is answered, so a cancelled one can be inspected
    // too.
    explicit AnsweredChooser(std::optional<std::string> answer) : answer_(std::move(answer)) {
        platform::AnswerChoosersForTesting([this](const platform::ChooserQuestion& question, std::string* chosen) {
            questions.push_back(question);
            // An empty optional plays the user's Cancel: the path is left untouched and false goes
            // back.
            if (!answer_) return false;
            *chosen = *answer_;
            return true;
        });
    }
    // The empty handler keeps later choosers from calling into a destroyed object. Two of these
    // must not overlap, because the end of the first would also clear the handler of the second.
    ~AnsweredChooser() { platform::AnswerChoosersForTesting({}); }
    std::vector<platform::ChooserQuestion> questions;

private:
    std::optional<std::string> answer_;
};

// Null until the player has stored the window and again after it has removed the property, so the
// result also tells which stage the dialog is in.
HWND MediaOf(HWND dialog) { return static_cast<HWND>(GetPropA(dialog, kMediaProperty)); }
// The cast gives null for a missing window or one of another class. Most callers use the result at
// once and so rely on the player being open.
MediaWindow* PlaybackOf(HWND dialog) { return dynamic_cast<MediaWindow*>(MediaOf(dialog)); }

RECT ClientOf(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

RECT ScreenRectOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

std::vector<unsigned char> MediaScreen(HWND dialog) {
    RECT client = ClientOf(dialog);
    RECT media = ClientOf(MediaOf(dialog));
    // Captures the whole dialog and then cuts out its top left part. This works because the media
    // window stands at 0, 0 of the client area, and it keeps the buttons out of the comparison.
    Capture capture = CaptureXWindow(testsupport::XWindowOf(dialog), client.right, client.bottom);
    return Crop(capture, 0, 0, media.right, media.bottom);
}

// For checks that the picture stands: shots at fixed times, and how many of them differ.
int DistinctScreens(HWND dialog, int shots, double interval) {
    std::vector<std::vector<unsigned char>> seen;
    for (int i = 0; i < shots; ++i) {
        std::vector<unsigned char> screen = MediaScreen(dialog);
        bool known = false;
        // Each shot is compared with all the distinct ones before it, not just the last, so a
        // picture that comes back is not counted twice: A, B, A gives 2. A result of 1 means
        // nothing changed.
        for (const auto& earlier : seen) known = known || earlier == screen;
        if (!known) seen.push_back(screen);
        testsupport::PumpEvents(interval);
    }
    return static_cast<int>(seen.size());
}

// Goes through the Alt+P shortcut as a user would, so the path from key to button to IDOK is
// exercised along with the procedure.
void PressPlay(HWND dialog) { testsupport::PressKey(dialog, 'p', FL_ALT, "p"); }

// What the player looked like at the moment its dialog was ended.
struct AtTheEnd {
    // The defaults are the values that fail the checks: no window, still alive, property not gone,
    // dialog not alive. A run that never reaches IDCANCEL therefore cannot pass by accident.
    HWND media = nullptr;
    bool mediaAlive = true;
    bool propertyGone = false;
    bool dialogAlive = false;
};
// Global because a dialog procedure is a plain function and cannot capture. It describes only the
// latest run, since RunPlayer resets it.
AtTheEnd atTheEnd;

// The player's procedure, watched: right after it handles IDCANCEL, the dialog still exists (it ends only
// when the modal loop sees that), so this shows what was done before the end.
INT_PTR WatchedPlayerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The handle has to be read before the procedure runs, because closing removes the property
    // and MediaOf would then return null.
    if (message == WM_COMMAND && wParam == IDCANCEL) atTheEnd.media = MediaOf(dialog);
    INT_PTR result = PlayerDlgProc(dialog, message, wParam, lParam);
    if (message == WM_COMMAND && wParam == IDCANCEL) {
        atTheEnd.mediaAlive = IsWindow(atTheEnd.media);
        atTheEnd.propertyGone = GetPropA(dialog, kMediaProperty) == nullptr;
        atTheEnd.dialogAlive = IsWindow(dialog);
    }
    return result;
}

INT_PTR RunPlayer(std::function<void(HWND)> whileShown) {
    atTheEnd = {};
    return testsupport::RunDialog(IDD_PLAYER, nullptr, WatchedPlayerProc, std::move(whileShown), 0, 30);
}

TEST(Player, CancellingTheChooserEndsWithOneAndShowsNoWindow) {
    AnsweredChooser chooser(std::nullopt);
    bool shown = false;
    // Cancelling ends the dialog inside WM_INITDIALOG with 1, before the callback can run. The
    // callback would end it with 99, so a dialog that did appear would fail both the result and
    // the flag.
    EXPECT_EQ(RunPlayer([&](HWND dialog) {
                  shown = true;
                  EndDialog(dialog, 99);
              }),
              1);
    EXPECT_FALSE(shown);
    ASSERT_EQ(chooser.questions.size(), 1u);
    const platform::ChooserQuestion& question = chooser.questions[0];
    EXPECT_EQ(question.kind, platform::ChooserKind::Open);
    ASSERT_EQ(question.filters.size(), 2u);
    EXPECT_EQ(question.filters[0], std::make_pair(std::string("AVI Files"), std::string("*.avi")));
    EXPECT_EQ(question.filters[1], std::make_pair(std::string("All Files"), std::string("*.*")));
    EXPECT_TRUE(question.fileMustExist);
}

TEST(Player, AnOpenedClipStandsAtItsFirstPictureWithoutAToolbar) {
    std::string clip = ClipPath("rawvideo-bgr24.avi");
    AnsweredChooser chooser(clip);
    EXPECT_EQ(RunPlayer([&](HWND dialog) {
                  HWND media = MediaOf(dialog);
                  ASSERT_TRUE(IsWindow(media));
                  EXPECT_EQ(media->parent, dialog);
                  EXPECT_TRUE(media->children.empty());  // no toolbar of its own
                  // The window rectangle is in screen coordinates, so its corner is converted
                  // before it is compared with the dialog's origin.
                  POINT corner{ScreenRectOf(media).left, ScreenRectOf(media).top};
                  ScreenToClient(dialog, &corner);
                  EXPECT_EQ(corner.x, 0);
                  EXPECT_EQ(corner.y, 0);
                  EXPECT_FALSE(PlaybackOf(dialog)->playback.playing());
                  // The screen comes to show FFmpeg's first picture, scaled to where the window puts it,
                  // and it stands.
                  RECT area = ClientOf(media);
                  platform::media::PictureRect fit = platform::media::FitPicture(64, 48, area.right, area.bottom);
                  RECT client = ClientOf(dialog);
                  // The reference is made at the size the fitted picture has in the window, so
                  // that both byte arrays cover the same number of pixels.
                  const std::vector<unsigned char> reference = FfmpegPicture(clip, 0, fit.width, fit.height, true);
                  double difference = 0;
                  // Drawing may lag behind the opening, so the capture is repeated until it
                  // matches. A mean difference below 12 is accepted instead of equality, and the
                  // last value is kept outside the lambda for the failure message.
                  EXPECT_TRUE(RunUntil([&] {
                      Capture capture = CaptureXWindow(testsupport::XWindowOf(dialog), client.right, client.bottom);
                      difference = MeanDifference(Crop(capture, fit.x, fit.y, fit.width, fit.height), reference);
                      return difference < 12.0;
                  })) << "FFmpeg's first picture; mean difference " << difference;
                  EXPECT_EQ(DistinctScreens(dialog, 3, 0.3), 1);
                  EXPECT_STREQ(dialog->widget->label(), "Animation");
                  SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
              }),
              1);
}

TEST(Player, PlayLoopsFromTheFirstPictureAndPlayAgainKeepsLooping) {
    AnsweredChooser chooser(ClipPath("mjpeg.avi"));  // 10 pictures at 5 per second: 2 seconds
    EXPECT_EQ(RunPlayer([](HWND dialog) {
                  PressPlay(dialog);
                  EXPECT_TRUE(PlaybackOf(dialog)->playback.playing());
                  auto shot = [dialog] { return MediaScreen(dialog); };
                  EXPECT_GE(DifferentShotsUntil(shot, 4), 4) << "fewer than 4 pictures within " << kScreenDeadline << " s";
                  // Four different pictures need three changes, at least 0.6 seconds at 5 per
                  // second. With 1.5 more that makes 2.1, beyond the 2 second clip.
                  testsupport::PumpEvents(1.5);  // past the end of the clip
                  EXPECT_TRUE(PlaybackOf(dialog)->playback.playing());
                  EXPECT_GE(DifferentShotsUntil(shot, 4), 4) << "after the end: fewer than 4 pictures within "
                                                             << kScreenDeadline << " s";
                  PressPlay(dialog);  // during playback: back to the start, still looping
                  EXPECT_TRUE(PlaybackOf(dialog)->playback.playing());
                  EXPECT_TRUE(PlaybackOf(dialog)->playback.repeat());
                  // Longer than the whole clip, so the second Play has also passed the end at
                  // least once. Playback can still be running then only if it loops.
                  testsupport::PumpEvents(2.5);
                  EXPECT_TRUE(PlaybackOf(dialog)->playback.playing());
                  testsupport::PressKey(dialog, FL_Escape);
              }),
              1);
}

// Each way closes the media window and removes the property before the dialog ends.
TEST(Player, OkEscAndTheCloseBoxCloseTheMediaWindowBeforeTheDialogEnds) {
    struct Way {
        const char* name;
        void (*close)(HWND dialog);
    } ways[] = {
        {"OK button", [](HWND dialog) { GetDlgItem(dialog, IDCANCEL)->widget->do_callback(); }},
        {"Esc", [](HWND dialog) { testsupport::PressKey(dialog, FL_Escape); }},
        {"close box", [](HWND dialog) { testsupport::SendCloseRequest(dialog); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        AnsweredChooser chooser(ClipPath("mpeg4.avi"));
        // Read while the dialog is up, because the media window is gone once RunPlayer returns. It
        // shows that each way closes a player in the middle of playback.
        bool playing = false;
        INT_PTR result = RunPlayer([&](HWND dialog) {
            PressPlay(dialog);
            testsupport::PumpEvents(0.3);
            playing = PlaybackOf(dialog)->playback.playing();
            way.close(dialog);
        });
        EXPECT_TRUE(playing);
        EXPECT_EQ(result, 1);
        // Without this check the next one would prove nothing, since IsWindow of a null handle is
        // false as well.
        EXPECT_NE(atTheEnd.media, nullptr);
        EXPECT_FALSE(atTheEnd.mediaAlive);
        EXPECT_TRUE(atTheEnd.propertyGone);
        EXPECT_TRUE(atTheEnd.dialogAlive);
    }
}

TEST(Player, TheMediaWindowFillsTheClientAreaAboveTheButtonsAndFollowsItsSize) {
    AnsweredChooser chooser(ClipPath("zmbv.avi"));
    EXPECT_EQ(RunPlayer([](HWND dialog) {
                  HWND media = MediaOf(dialog);
                  RECT client = ClientOf(dialog);
                  RECT opened = ClientOf(media);
                  EXPECT_EQ(opened.right, client.right);
                  // Opening leaves only the 30 pixel button strip free and uses the full width: a
                  // client area of 126 x 130 gives 126 x 100.
                  EXPECT_EQ(opened.bottom, client.bottom - 30);

                  // The user makes the dialog larger: the dialog host reports the new client area.
                  Fl_Widget* window = dialog->widget;
                  window->resize(window->x(), window->y(), window->w() + 100, window->h() + 60);
                  testsupport::PumpEvents(0.3);
                  RECT larger = ClientOf(dialog);
                  ASSERT_GT(larger.right, client.right);
                  RECT resized = ClientOf(media);
                  // Size messages also take 2 pixels off the width, unlike opening. A client area
                  // of 226 x 190 gives 224 x 160.
                  EXPECT_EQ(resized.right, larger.right - 2);
                  EXPECT_EQ(resized.bottom, larger.bottom - 30);
                  EXPECT_STREQ(dialog->widget->label(), "Animation");

                  // Too small a client area counts as no room; a larger one brings the picture back.
                  SendMessageA(dialog, WM_SIZE, 0, (20 << 16) | 1);
                  EXPECT_EQ(ClientOf(media).right, 0);
                  EXPECT_EQ(ClientOf(media).bottom, 0);
                  // Play is pressed while the window has no area, so starting and drawing must
                  // cope with an empty picture. The next message then asks for 150 - 2 = 148 by
                  // 130 - 30 = 100.
                  PressPlay(dialog);
                  testsupport::PumpEvents(0.3);
                  SendMessageA(dialog, WM_SIZE, 0, (130 << 16) | 150);
                  EXPECT_EQ(ClientOf(media).right, 148);
                  EXPECT_EQ(ClientOf(media).bottom, 100);
                  testsupport::PressKey(dialog, FL_Escape);
              }),
              1);
}

// The buttons' place in the dialog's client area: left, top, width, height.
std::vector<int> ButtonBox(HWND dialog, int id) {
    // Both rectangles are in screen coordinates. Subtracting the dialog's corner gives a place
    // that does not depend on where the dialog stands on the screen.
    RECT button = ScreenRectOf(GetDlgItem(dialog, id)), dialogRect = ScreenRectOf(dialog);
    return {button.left - dialogRect.left, button.top - dialogRect.top, button.right - button.left,
            button.bottom - button.top};
}

// At every size from the template's up, Play and OK stand in the strip below the media window, their
// bottoms on the window's bottom edge, in their order with their sizes and gap: the screen shows the
// same two buttons there as at the template's size.
TEST(Player, TheButtonsFollowTheBottomEdgeAtEverySize) {
    AnsweredChooser chooser(ClipPath("zmbv.avi"));
    RunPlayer([](HWND dialog) {
        RECT client = ClientOf(dialog);
        // The last entry of the size list and the click at the end are written for this 126 x 130
        // area, so a changed template has to stop the test here.
        ASSERT_EQ(client.right, 126);
        ASSERT_EQ(client.bottom, 130);
        const std::vector<int> play = ButtonBox(dialog, IDOK), ok = ButtonBox(dialog, IDCANCEL);
        EXPECT_EQ(play[1] + play[3], client.bottom) << "the template puts the buttons on the bottom edge";
        // The comparison ends at OK's right edge, because what lies further right depends on the
        // dialog's width.
        const int stripWidth = ok[0] + ok[2];
        testsupport::PumpEvents(0.3);
        Capture atTemplate = CaptureXWindow(testsupport::XWindowOf(dialog), client.right, client.bottom);
        const std::vector<unsigned char> buttons = Crop(atTemplate, 0, play[1], stripWidth, play[3]);
        // Two empty crops would compare equal, so an empty reference would let every later
        // comparison pass.
        ASSERT_FALSE(buttons.empty());

        // The heights go up and down and end at the template's size, so the buttons have to move
        // both ways and return to where they started.
        const struct { int width, height; } sizes[] = {{300, 200}, {140, 400}, {640, 480}, {126, 130}};
        for (const auto& size : sizes) {
            Fl_Widget* window = dialog->widget;
            window->resize(window->x(), window->y(), size.width, size.height);
            testsupport::PumpEvents(0.3);
            std::string at = std::to_string(size.width) + " x " + std::to_string(size.height);
            EXPECT_EQ(ButtonBox(dialog, IDOK), (std::vector<int>{play[0], size.height - play[3], play[2], play[3]})) << at;
            EXPECT_EQ(ButtonBox(dialog, IDCANCEL), (std::vector<int>{ok[0], size.height - ok[3], ok[2], ok[3]})) << at;
            // The media window gets the height less 30, for example 170 of 200, so this holds as
            // long as the buttons are no taller than the strip.
            EXPECT_LE(ClientOf(MediaOf(dialog)).bottom, size.height - play[3]) << at << ": the picture stays above them";
            EXPECT_TRUE(RunUntil([&] {
                Capture shot = CaptureXWindow(testsupport::XWindowOf(dialog), size.width, size.height);
                return Crop(shot, 0, size.height - play[3], stripWidth, play[3]) == buttons;
            })) << at << ": buttons not seen";
        }
        // A click where OK now stands ends the player.
        testsupport::Click(dialog, ok[0] + ok[2] / 2, 130 - ok[3] / 2);
    });
    // The flag is set only after IDCANCEL has been handled, so it shows that the click reached the
    // button at its final place.
    EXPECT_TRUE(atTheEnd.propertyGone) << "OK was clicked";
}

TEST(Player, CommandsWithANotificationCodeDoNothing) {
    AnsweredChooser chooser(ClipPath("msvideo1.avi"));
    EXPECT_EQ(RunPlayer([](HWND dialog) {
                  // The notification code sits in the high word. The procedure compares the whole
                  // wParam, so 65536 + IDOK matches neither command and falls through to 0.
                  SendMessageA(dialog, WM_COMMAND, (1u << 16) | IDOK, 0);
                  EXPECT_FALSE(PlaybackOf(dialog)->playback.playing());
                  SendMessageA(dialog, WM_COMMAND, (1u << 16) | IDCANCEL, 0);
                  testsupport::PumpEvents(0.2);
                  EXPECT_TRUE(IsWindow(MediaOf(dialog)));
                  EXPECT_TRUE(testsupport::IsOnScreen(dialog));
                  testsupport::SendCloseRequest(dialog);
              }),
              1);
}

TEST(Player, AFileThatCannotBePlayedStillGivesAPlayerThatPlaysAndCloses) {
    for (const char* name : {"text.avi", "empty.avi", "png-renamed.avi", "cut-in-header.avi"}) {
        SCOPED_TRACE(name);
        AnsweredChooser chooser(ClipPath(name));
        EXPECT_EQ(RunPlayer([name](HWND dialog) {
                      MediaWindow* media = PlaybackOf(dialog);
                      ASSERT_NE(media, nullptr);
                      // Searching backwards from position 0 can match only at the start, so this
                      // tests the prefix. The reason that follows the line break is left open.
                      EXPECT_EQ(media->playback.message().rfind(std::string(name) + " cannot be played:\n", 0), 0u)
                          << media->playback.message();
                      PressPlay(dialog);
                      testsupport::PumpEvents(0.3);
                      EXPECT_FALSE(media->playback.playing());
                      GetDlgItem(dialog, IDCANCEL)->widget->do_callback();
                  }),
                  1);
        EXPECT_FALSE(atTheEnd.mediaAlive);
    }
}

// Under the sanitizer build this is the leak check of the player: every use makes and closes a window.
TEST(Player, OpensPlaysAndClosesManyTimesInARow) {
    AnsweredChooser chooser(ClipPath("mpeg4.avi"));
    for (int use = 0; use < 25; ++use) {
        HWND media = nullptr;
        INT_PTR result = RunPlayer([&](HWND dialog) {
            // The handle is kept from inside the run because the property can no longer be read
            // afterwards.
            media = MediaOf(dialog);
            PressPlay(dialog);
            testsupport::PumpEvents(0.05);
            testsupport::PressKey(dialog, FL_Escape);
        });
        ASSERT_EQ(result, 1) << "use " << use;
        EXPECT_FALSE(IsWindow(media));
    }
    // One chooser serves all the runs, so 25 means that each use asked exactly once.
    EXPECT_EQ(chooser.questions.size(), 25u);
}

// A size message before the media window is recorded reaches no window.
TEST(Player, ASizeMessageBeforeTheMediaWindowExistsChangesNothing) {
    AnsweredChooser chooser(ClipPath("cinepak.avi"));
    EXPECT_EQ(RunPlayer([](HWND dialog) {
                  // Removing the property returns the handle and leaves the window alive, which
                  // puts the dialog into the state it has before OnInitDialog stores the window.
                  HANDLE media = RemovePropA(dialog, kMediaProperty);
                  RECT before = ClientOf(static_cast<HWND>(media));
                  // The procedure is called directly with 300 x 200. Had the message reached the
                  // media window, its size would now be 298 x 170.
                  EXPECT_EQ(PlayerDlgProc(dialog, WM_SIZE, 0, (200 << 16) | 300), 0);
                  EXPECT_EQ(PlayerDlgProc(dialog, WM_COMMAND, IDOK, 0), 0);
                  RECT after = ClientOf(static_cast<HWND>(media));
                  EXPECT_EQ(after.right, before.right);
                  EXPECT_EQ(after.bottom, before.bottom);
                  // Put back so that closing finds the window again and sends it WM_CLOSE.
                  SetPropA(dialog, kMediaProperty, media);
                  testsupport::PressKey(dialog, FL_Escape);
              }),
              1);
}

}  // namespace
