// The media window in a real dialog on a display of the test's own: made at the dialog's top left with
// its file open, answering go to the start, play, repeat and close, and following its size.
#include <gtest/gtest.h>

#include <string>

#include "clip_files.h"
#include "platform/media/media_window.h"
#include "platform/win32.h"
#include "private_display.h"
#include "screen_capture.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/template_builder.h"

using namespace media_test;
using platform::media::MediaWindow;

namespace {

const testing::Environment* const display = testing::AddGlobalTestEnvironment(new PrivateDisplay);

constexpr char kMediaProperty[] = "TESTMEDIA";

// The dialog makes the media window for the file passed as its init value and keeps it in a property.
INT_PTR MediaHostProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        HWND media = MCIWndCreateA(dialog, GetModuleHandleA(nullptr), MCIWNDF_NOPLAYBAR, reinterpret_cast<LPCSTR>(lParam));
        SetPropA(dialog, kMediaProperty, media);
        return 1;
    }
    if (message == WM_COMMAND && wParam == IDCANCEL) EndDialog(dialog, 1);
    return 0;
}

WORD HostTemplate() {
    testsupport::DialogLayout layout;
    layout.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_SETFONT;
    layout.cx = 120;
    layout.cy = 100;
    static WORD id = testsupport::RegisterTemplate(testsupport::BuildTemplate(layout));
    return id;
}

HWND Media(HWND dialog) { return static_cast<HWND>(GetPropA(dialog, kMediaProperty)); }

RECT ClientRectOf(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

// The media window's place in the dialog's client area.
POINT PlaceIn(HWND dialog, HWND media) {
    RECT rect{};
    GetWindowRect(media, &rect);
    POINT corner{rect.left, rect.top};
    ScreenToClient(dialog, &corner);
    return corner;
}

// What the media window's area of the dialog shows.
std::vector<unsigned char> MediaScreen(HWND dialog, HWND media) {
    RECT client = ClientRectOf(dialog);
    RECT media_rect = ClientRectOf(media);
    Capture capture = CaptureXWindow(testsupport::XWindowOf(dialog), client.right, client.bottom);
    return Crop(capture, 0, 0, media_rect.right, media_rect.bottom);
}

// Whether the media window comes to show a picture within the mean difference of the reference.
bool Shows(HWND dialog, HWND media, const std::vector<unsigned char>& reference, double within = 3.0) {
    return RunUntil([&] { return MeanDifference(MediaScreen(dialog, media), reference) < within; });
}

// For checks that the picture stands: shots at fixed times, and how many of them differ.
int DistinctScreens(HWND dialog, HWND media, int shots, double interval) {
    std::vector<std::vector<unsigned char>> seen;
    for (int i = 0; i < shots; ++i) {
        std::vector<unsigned char> screen = MediaScreen(dialog, media);
        bool known = false;
        for (const auto& earlier : seen) known = known || earlier == screen;
        if (!known) seen.push_back(screen);
        testsupport::PumpEvents(interval);
    }
    return static_cast<int>(seen.size());
}

// Runs the host dialog on a file and hands the dialog and its media window to check; a dialog without a
// media window fails the test. Returns the media window's handle, which the dialog's end has destroyed.
template <typename Check>
HWND WithMediaWindow(const std::string& file, Check check) {
    HWND made = nullptr;
    INT_PTR result = testsupport::RunDialog(
        HostTemplate(), nullptr, MediaHostProc,
        [&](HWND dialog) {
            made = Media(dialog);
            EXPECT_NE(made, nullptr) << "the dialog made no media window";
            if (made) check(dialog, made);
            EndDialog(dialog, 1);
        },
        reinterpret_cast<LPARAM>(file.c_str()), 30);
    EXPECT_EQ(result, 1);
    EXPECT_NE(made, nullptr) << "the dialog never reached the screen";
    return made;
}

TEST(MediaWindow, IsAVisibleChildAtTheTopLeftWithItsFileOpen) {
    std::string clip = ClipPath("rawvideo-bgr24.avi");
    WithMediaWindow(clip, [&](HWND dialog, HWND media) {
        ASSERT_TRUE(IsWindow(media));
        EXPECT_EQ(media->parent, dialog);
        EXPECT_NE(media->style & WS_CHILD, 0u);
        EXPECT_NE(media->style & WS_VISIBLE, 0u);
        EXPECT_TRUE(media->widget->visible_r());
        POINT corner = PlaceIn(dialog, media);
        EXPECT_EQ(corner.x, 0);
        EXPECT_EQ(corner.y, 0);
        // At the clip's own size, the screen shows FFmpeg's first picture.
        RECT size = ClientRectOf(media);
        EXPECT_EQ(size.right, 64);
        EXPECT_EQ(size.bottom, 48);
        EXPECT_TRUE(Shows(dialog, media, FfmpegPicture(clip, 0, 64, 48))) << "FFmpeg's first picture";
    });
}

TEST(MediaWindow, PlayReturnsAtOnceAndThePictureChangesWhileTheDialogRuns) {
    const std::string clip = ClipPath("mjpeg.avi");
    WithMediaWindow(clip, [&](HWND dialog, HWND media) {
        SendMessageA(media, MCI_SEEK, 0, MCIWND_START);
        EXPECT_TRUE(Shows(dialog, media, FfmpegPicture(clip, 0, 64, 48))) << "the first picture";
        EXPECT_EQ(DistinctScreens(dialog, media, 3, 0.25), 1) << "a standing clip changed";
        SendMessageA(media, MCI_PLAY, 0, 0);
        EXPECT_GE(DifferentShotsUntil([&] { return MediaScreen(dialog, media); }, 4), 4)
            << "the playing clip showed fewer than 4 pictures within " << kScreenDeadline << " s";
    });
}

TEST(MediaWindow, GoToTheStartStopsAPlayingClipAtItsFirstPicture) {
    const std::string clip = ClipPath("rawvideo-pal8.avi");
    WithMediaWindow(clip, [&](HWND dialog, HWND media) {
        ASSERT_TRUE(Shows(dialog, media, FfmpegPicture(clip, 0, 64, 48))) << "the first picture";
        std::vector<unsigned char> first = MediaScreen(dialog, media);
        SendMessageA(media, MCI_PLAY, 0, 0);
        EXPECT_TRUE(RunUntil([&] { return MediaScreen(dialog, media) != first; })) << "the clip did not move on";
        SendMessageA(media, MCI_SEEK, 0, MCIWND_START);
        EXPECT_TRUE(RunUntil([&] { return MediaScreen(dialog, media) == first; })) << "the first picture did not come back";
        EXPECT_FALSE(static_cast<MediaWindow*>(media)->playback.playing());
    });
}

// The clip lasts 2 seconds: with repeat it still plays after 3, without it has stopped on its last picture.
TEST(MediaWindow, RepeatLoopsWithoutEndAndWithoutItTheClipStopsAtTheEnd) {
    WithMediaWindow(ClipPath("rawvideo-bgr24.avi"), [](HWND dialog, HWND media) {
        SendMessageA(media, MCI_PLAY, 0, 0);
        SendMessageA(media, MCIWNDM_SETREPEAT, 0, -1);
        testsupport::PumpEvents(3.0);
        EXPECT_TRUE(static_cast<MediaWindow*>(media)->playback.playing());
        EXPECT_GE(DifferentShotsUntil([&] { return MediaScreen(dialog, media); }, 3), 3)
            << "the repeating clip showed fewer than 3 pictures within " << kScreenDeadline << " s";
        SendMessageA(media, MCIWNDM_SETREPEAT, 0, 0);
        EXPECT_TRUE(RunUntil([&] { return !static_cast<MediaWindow*>(media)->playback.playing(); }))
            << "without repeat the clip did not stop at its end";
        EXPECT_EQ(DistinctScreens(dialog, media, 2, 0.3), 1);
    });
}

TEST(MediaWindow, ThePictureFollowsTheWindowsSize) {
    std::string clip = ClipPath("rawvideo-bgr24.avi");
    WithMediaWindow(clip, [&](HWND dialog, HWND media) {
        SetWindowPos(media, nullptr, 0, 0, 128, 96, SWP_NOMOVE | SWP_NOZORDER);
        RECT size = ClientRectOf(media);
        EXPECT_EQ(size.right, 128);
        EXPECT_EQ(size.bottom, 96);
        EXPECT_EQ(PlaceIn(dialog, media).x, 0);
        // Every second pixel of the picture drawn twice as large is FFmpeg's picture.
        const std::vector<unsigned char> reference = FfmpegPicture(clip, 0, 64, 48);
        double difference = 0;
        EXPECT_TRUE(RunUntil([&] {
            std::vector<unsigned char> screen = MediaScreen(dialog, media);
            if (screen.size() != 128u * 96 * 3) return false;
            std::vector<unsigned char> sampled;
            for (int y = 1; y < 96; y += 2) {
                for (int x = 1; x < 128; x += 2) {
                    auto pixel = screen.begin() + (static_cast<long>(y) * 128 + x) * 3;
                    sampled.insert(sampled.end(), pixel, pixel + 3);
                }
            }
            difference = MeanDifference(sampled, reference);
            return difference < 12.0;
        })) << "the picture at twice its size; mean difference " << difference;
        // No room at all, then room again: nothing breaks.
        SetWindowPos(media, nullptr, 0, 0, -2, -30, SWP_NOMOVE | SWP_NOZORDER);
        SendMessageA(media, MCI_PLAY, 0, 0);
        testsupport::PumpEvents(0.3);
        EXPECT_EQ(ClientRectOf(media).right, 0);
        SetWindowPos(media, nullptr, 0, 0, 64, 48, SWP_NOMOVE | SWP_NOZORDER);
        testsupport::PumpEvents(0.3);
        EXPECT_EQ(ClientRectOf(media).right, 64);
    });
}

TEST(MediaWindow, CloseStopsClosesTheFileAndDestroysTheWindow) {
    WithMediaWindow(ClipPath("mpeg4.avi"), [](HWND dialog, HWND media) {
        SendMessageA(media, MCI_PLAY, 0, 0);
        SendMessageA(media, MCIWNDM_SETREPEAT, 0, -1);
        testsupport::PumpEvents(0.3);
        SendMessageA(media, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(media));
        EXPECT_TRUE(dialog->children.empty());
        testsupport::PumpEvents(0.5);  // no tick reaches the closed window
        EXPECT_EQ(SendMessageA(media, MCI_PLAY, 0, 0), 0);
    });
}

TEST(MediaWindow, ADialogThatEndsWhileTheClipPlaysTakesTheWindowAlong) {
    HWND media = WithMediaWindow(ClipPath("mjpeg.avi"), [](HWND, HWND media) {
        SendMessageA(media, MCI_PLAY, 0, 0);
        SendMessageA(media, MCIWNDM_SETREPEAT, 0, -1);
        testsupport::PumpEvents(0.3);
        ASSERT_TRUE(static_cast<MediaWindow*>(media)->playback.playing());
    });
    EXPECT_FALSE(IsWindow(media)) << "the media window outlived its dialog";
    testsupport::PumpEvents(0.5);  // no tick reaches the destroyed window
}

TEST(MediaWindow, AFileThatCannotBePlayedShowsTheTextLineAndTheRequestsDoNothing) {
    TempFolder folder;
    std::vector<unsigned char> cut = ReadBytes(ClipPath("mjpeg.avi"));
    cut.resize(300);
    WriteBytes(folder.Path("cut.avi"), cut);
    const std::string files[] = {ClipPath("text.avi"), ClipPath("png-renamed.avi"), folder.Path("cut.avi")};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        WithMediaWindow(file, [&file](HWND dialog, HWND media) {
            const std::string& message = static_cast<MediaWindow*>(media)->playback.message();
            std::string name = file.substr(file.rfind('/') + 1);
            EXPECT_EQ(message.rfind(name + " cannot be played:\n", 0), 0u) << message;
            SetWindowPos(media, nullptr, 0, 0, 160, 40, SWP_NOMOVE | SWP_NOZORDER);
            SendMessageA(media, MCI_SEEK, 0, MCIWND_START);
            SendMessageA(media, MCI_PLAY, 0, 0);
            SendMessageA(media, MCIWNDM_SETREPEAT, 0, -1);
            // Text on the dialog's background: a few dark pixels, most of them not.
            int dark = -1;
            EXPECT_TRUE(RunUntil([&] {
                std::vector<unsigned char> screen = MediaScreen(dialog, media);
                if (screen.empty()) return false;
                dark = 0;
                for (std::size_t i = 0; i < screen.size(); i += 3) dark += screen[i] + screen[i + 1] + screen[i + 2] < 200;
                return dark > 20 && dark < 160 * 40 / 3;
            })) << "the text line; dark pixels: " << dark;
            SendMessageA(media, WM_CLOSE, 0, 0);
            EXPECT_FALSE(IsWindow(media));
        });
    }
}

TEST(MediaWindow, NoParentGivesNoWindow) {
    EXPECT_EQ(MCIWndCreateA(nullptr, nullptr, MCIWNDF_NOPLAYBAR, ClipPath("mjpeg.avi").c_str()), nullptr);
}

}  // namespace
