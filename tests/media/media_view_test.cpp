// The media window's widget in a plain toolkit window under the virtual display: the picture on screen
// changes at the clip's rate, follows the widget's size, and the text line stands in for a bad file.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "clip_files.h"
#include "platform/media/media_module.h"
#include "platform/media/media_view.h"
#include "private_display.h"
#include "screen_capture.h"

using namespace platform::media;
using namespace media_test;

namespace {

const testing::Environment* const display = testing::AddGlobalTestEnvironment(new PrivateDisplay);

bool IsBlack(const unsigned char* pixel) { return pixel[0] < 8 && pixel[1] < 8 && pixel[2] < 8; }

bool OnScreen(Fl_Window* window) {
    XWindowAttributes attributes;
    return window->shown() && XGetWindowAttributes(fl_display, fl_xid(window), &attributes) &&
           attributes.map_state == IsViewable;
}

class MediaViewTest : public testing::Test {
protected:
    void Show(const std::string& clip, int width, int height) { ShowFile(ClipPath(clip), width, height); }
    void ShowFile(const std::string& path, int width, int height) {
        playback_.Open(path.c_str());
        window_ = std::make_unique<Fl_Window>(width, height, "media view test");
        view_ = new MediaView(playback_, 0, 0, width, height);
        window_->end();
        window_->show();
        EXPECT_TRUE(RunUntil([&] { return OnScreen(window_.get()); })) << "the window did not reach the screen";
        // Drawing before the window was mapped is lost: the exposure that its mapping caused is handled,
        // which draws it.
        XSync(fl_display, False);
        Fl::check();
        Fl::flush();
    }
    // Counts the different pictures on screen over a time, by screenshots.
    int DistinctScreens(int shots, double interval) {
        std::vector<std::vector<unsigned char>> seen;
        for (int i = 0; i < shots; ++i) {
            Capture capture = CaptureWindow(window_.get());
            bool known = false;
            for (const auto& earlier : seen) known = known || earlier == capture.rgb;
            if (!known) seen.push_back(capture.rgb);
            RunFor(interval);
        }
        return static_cast<int>(seen.size());
    }

    // Plays with repeat for a while; the number of pictures shown meanwhile.
    unsigned PicturesShownIn(double seconds) {
        playback_.SetRepeat(true);
        playback_.Play();
        view_->StartTimer();
        unsigned before = playback_.pictureSerial();
        RunFor(seconds);
        return playback_.pictureSerial() - before;
    }

    MediaPlayback playback_{DecoderApi()};
    std::unique_ptr<Fl_Window> window_;
    MediaView* view_ = nullptr;
};

TEST_F(MediaViewTest, StandingClipShowsOnePictureAndPlayingChangesIt) {
    Show("mjpeg.avi", 64, 48);
    EXPECT_EQ(DistinctScreens(3, 0.25), 1);
    playback_.SetRepeat(true);
    playback_.Play();
    view_->StartTimer();
    EXPECT_GE(DistinctScreens(6, 0.25), 4);
}

// The timer follows the clip's rate (5 per second here): a loose window that a 25-per-second default or a
// stalled timer falls outside of.
TEST_F(MediaViewTest, PicturesAdvanceAtTheClipsRate) {
    Show("rawvideo-pal8.avi", 64, 48);
    unsigned shown = PicturesShownIn(2.0);
    EXPECT_GE(shown, 6u);
    EXPECT_LE(shown, 12u);
    EXPECT_TRUE(view_->timerRunning());
}

// A picture that stands for 15 slots of 0.1 s holds the screen that long: a loop takes 1.7 s, not 0.3 s.
TEST_F(MediaViewTest, APictureStandsUntilTheNextOnesTime) {
    TempFolder folder;
    std::vector<int> frames = {1, 2};
    frames.insert(frames.end(), 14, -1);
    frames.push_back(3);
    ShowFile(SmallClip(folder, frames), 64, 32);
    unsigned shown = PicturesShownIn(2.0);
    EXPECT_GE(shown, 2u);
    EXPECT_LE(shown, 6u);
}

TEST_F(MediaViewTest, WithoutRepeatTheTimerStopsAtTheEnd) {
    Show("rawvideo-bgr24.avi", 64, 48);
    playback_.Play();
    view_->StartTimer();
    RunFor(2.6);
    EXPECT_FALSE(playback_.playing());
    EXPECT_FALSE(view_->timerRunning());
    EXPECT_TRUE(playback_.HasPicture());
}

TEST_F(MediaViewTest, PictureIsScaledWithItsProportionsCentredOnBlack) {
    Show("rawvideo-bgr24.avi", 200, 48);
    Capture narrow = CaptureWindow(window_.get());
    ASSERT_EQ(narrow.width, 200);
    // 64 x 48 fits the height: 68 black columns on each side.
    EXPECT_TRUE(IsBlack(narrow.At(5, 24)));
    EXPECT_TRUE(IsBlack(narrow.At(194, 24)));
    window_->resize(window_->x(), window_->y(), 256, 192);
    view_->resize(0, 0, 256, 192);
    window_->redraw();
    // The 4x picture matches FFmpeg's own picture, pixel for pixel after sampling every fourth.
    std::vector<unsigned char> reference = FfmpegPicture(ClipPath("rawvideo-bgr24.avi"), 0, 64, 48);
    double difference = 0;
    EXPECT_TRUE(RunUntil([&] {
        Capture large = CaptureWindow(window_.get());
        if (large.width != 256 || large.rgb.empty()) return false;
        std::vector<unsigned char> sampled;
        for (int y = 1; y < 192; y += 4) {
            for (int x = 1; x < 256; x += 4) sampled.insert(sampled.end(), large.At(x, y), large.At(x, y) + 3);
        }
        difference = MeanDifference(sampled, reference);
        return difference < 12.0;
    })) << "the picture at four times its size; mean difference " << difference;
}

TEST_F(MediaViewTest, BadFileShowsTheTextLineOnTheDialogBackground) {
    Show("text.avi", 200, 60);
    Capture capture = CaptureWindow(window_.get());
    ASSERT_FALSE(capture.rgb.empty());
    const unsigned char* background = capture.At(1, 1);
    EXPECT_FALSE(IsBlack(background));  // no black picture area
    int text = 0;
    for (int y = 0; y < capture.height; ++y) {
        for (int x = 0; x < capture.width; ++x) {
            const unsigned char* pixel = capture.At(x, y);
            text += std::abs(pixel[0] - background[0]) + std::abs(pixel[1] - background[1]) > 100 ? 1 : 0;
        }
    }
    EXPECT_GT(text, 40);  // the line is there, in the middle
    EXPECT_LT(text, capture.width * capture.height / 4);
}

TEST_F(MediaViewTest, ZeroSizeDrawsNothingAndSurvives) {
    Show("mjpeg.avi", 64, 48);
    view_->resize(0, 0, 0, 0);
    playback_.SetRepeat(true);
    playback_.Play();
    view_->StartTimer();
    RunFor(0.5);
    view_->resize(0, 0, 64, 48);
    window_->redraw();
    int lit = 0;
    EXPECT_TRUE(RunUntil([&] {
        Capture capture = CaptureWindow(window_.get());
        if (capture.rgb.empty()) return false;
        lit = 0;
        for (int x = 0; x < 64; ++x) lit += IsBlack(capture.At(x, 24)) ? 0 : 1;
        return lit > 32;
    })) << "the picture did not come back; lit pixels on its middle row: " << lit;
}

TEST_F(MediaViewTest, DeletingThePlayingViewStopsItsTimer) {
    Show("mjpeg.avi", 64, 48);
    playback_.SetRepeat(true);
    playback_.Play();
    view_->StartTimer();
    RunFor(0.3);
    window_.reset();  // deletes the view while its timer is due
    unsigned serial = playback_.pictureSerial();
    RunFor(0.5);
    EXPECT_EQ(playback_.pictureSerial(), serial);
}

}  // namespace
