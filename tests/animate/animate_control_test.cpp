// The animation control in a real dialog on the virtual display: what it draws, where, and how often.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "avi/save_avi_file.h"
#include "platform/choosers/chooser_seam.h"
#include "platform/controls/avi_clip_reader.h"
#include "platform/win32.h"
#include "platform/windows/message_box_seam.h"
#include "platform/windows/window_object.h"
#include "res/dialog_template_builder.h"
#include "res/resource_ids.h"
#include "tests/animate/clip_tools.h"
#include "tests/animate/test_clips.h"
#include "tests/support/dialog_driver.h"

using namespace animate_test;

namespace {

constexpr WORD kTestDialog = 42100;
constexpr int kAnimationId = 1000;
constexpr int kLeft = 10;  // where the tests put the control, in client pixels
constexpr int kTop = 12;

// Tests run side by side on one display, which has no window manager to keep windows apart: each process
// puts its dialog in a cell of its own, away from the corner where other tests' windows appear.
short DialogCell(int columns, int rows, bool vertical) {
    int cell = 1 + static_cast<int>(getpid()) % (columns * rows - 1);
    return static_cast<short>(vertical ? (cell / columns) * 60 : (cell % columns) * 90);
}

void RegisterTestDialog() {
    static std::vector<BYTE> bytes = BuildDialogTemplate(DialogLayout{
        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, DialogCell(9, 10, false),
        DialogCell(9, 10, true), 80, 48, nullptr, u"Animation", 8, u"MS Sans Serif", {}});
    static bool registered = false;
    if (registered) return;
    platform::ResourceEntry entry{RT_DIALOG(), MAKEINTRESOURCEA(kTestDialog), 1033, bytes.data(), bytes.size()};
    platform::RegisterResources(&entry, 1);
    registered = true;
}

std::function<void(HWND)>* currentBody = nullptr;

Fl_Window* ToolkitWindow(HWND dialog);

// How long a busy display may take to map a window or to show a picture that is due.
constexpr auto kDisplayDeadline = std::chrono::seconds(10);

// Waits until the dialog is on the screen and drawn; false when it is not within the deadline.
bool WaitUntilShown(HWND dialog) {
    Fl_Window* window = ToolkitWindow(dialog);
    auto end = std::chrono::steady_clock::now() + kDisplayDeadline;
    auto viewable = [&] {
        XWindowAttributes attributes;
        return window->shown() && XGetWindowAttributes(fl_display, fl_xid(window), &attributes) &&
               attributes.map_state == IsViewable;
    };
    while (!viewable()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Fl::wait(0.01);
    }
    XSync(fl_display, False);
    Fl::flush();
    return true;
}

void RunBody(void* data) {
    HWND dialog = static_cast<HWND>(data);
    if (WaitUntilShown(dialog)) (*currentBody)(dialog);
    else ADD_FAILURE() << "the test's dialog did not reach the screen within " << kDisplayDeadline.count() << " s";
    EndDialog(dialog, 1);
    // Ended from a timer, the modal loop sleeps on until the next event arrives: send it one.
    Fl_Window* window = Fl::first_window();
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = fl_xid(window);
    wake.xclient.format = 32;
    wake.xclient.message_type = XInternAtom(fl_display, "ANIMATE_TEST_WAKE", False);
    XSendEvent(fl_display, wake.xclient.window, False, NoEventMask, &wake);
    XFlush(fl_display);
}

INT_PTR TestDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return 0;
    Fl::add_timeout(0.0, RunBody, dialog);
    return 1;
}

// Runs body inside a shown modal dialog, as the program's set-up code runs inside the main window.
void RunInDialog(std::function<void(HWND)> body) {
    RegisterTestDialog();
    InitCommonControls();
    currentBody = &body;
    ASSERT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kTestDialog), nullptr, TestDialogProc, 0), 1);
    currentBody = nullptr;
}

// Runs the event loop for a while: for sampling what the control shows, and for checks that something
// does not happen.
void Pump(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.005);
}

// The control as MainDlgProc makes it: transparent and centred, then moved to its corner at 32 x 32.
HWND MakeAnimation(HWND dialog, LPCSTR clip, DWORD style = WS_CHILD | WS_VISIBLE | ACS_CENTER | ACS_TRANSPARENT) {
    HWND control = CreateWindowExA(0, "SysAnimate32", nullptr, style, 0, 0, 0, 0, dialog,
                                   reinterpret_cast<void*>(kAnimationId), GetModuleHandleA(nullptr), nullptr);
    if (!control) return nullptr;
    SendMessageA(control, ACM_OPEN, 0, reinterpret_cast<LPARAM>(clip));
    SetWindowPos(control, nullptr, kLeft, kTop, 32, 32, SWP_NOZORDER);
    return control;
}

Fl_Window* ToolkitWindow(HWND dialog) {
    Fl_Window* window = dialog->widget->as_window();
    return window ? window : dialog->widget->window();
}

LPARAM FrameRange(WORD first, WORD last) { return static_cast<LPARAM>(static_cast<DWORD>(last) << 16 | first); }

struct Rgb {
    BYTE r, g, b;
    bool operator==(const Rgb&) const = default;
};

// What the display shows in a rectangle of the dialog's client area, read back from the screen.
std::vector<Rgb> ShownOnScreen(HWND dialog, int x, int y, int width, int height) {
    Fl_Window* window = ToolkitWindow(dialog);
    // Above any window another test has just mapped, and redrawn where that one covered it.
    XRaiseWindow(fl_display, fl_xid(window));
    XSync(fl_display, False);
    Fl::wait(0.0);
    Fl::flush();
    window->make_current();
    std::unique_ptr<uchar[]> pixels(fl_read_image(nullptr, x, y, width, height));
    std::vector<Rgb> out;
    for (int i = 0; i < width * height; ++i) out.push_back({pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]});
    return out;
}

// Looks at the rectangle until holds(pixels), for as long as a busy display may take to show it (another
// test's window may have passed over it, or the control may draw late); returns the last look.
template <class Holds>
std::vector<Rgb> LookUntil(HWND dialog, int x, int y, int width, int height, Holds holds) {
    const auto end = std::chrono::steady_clock::now() + kDisplayDeadline;
    for (;;) {
        std::vector<Rgb> shown = ShownOnScreen(dialog, x, y, width, height);
        if (holds(shown) || std::chrono::steady_clock::now() >= end) return shown;
        Pump(0.02);
    }
}

Rgb Background(HWND dialog) {
    Rgb c{};
    Fl::get_color(ToolkitWindow(dialog)->color(), c.r, c.g, c.b);
    return c;
}

// The embedded clip's frames as the control should draw them: white, the key colour, in the background's.
std::vector<std::vector<Rgb>> ExpectedFrames(Rgb background) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, "CUSTAVI", "AVI");
    platform::AviClip clip;
    EXPECT_TRUE(platform::ReadAviClip(static_cast<const BYTE*>(LockResource(LoadResource(module, resource))),
                                      SizeofResource(module, resource), clip));
    std::vector<std::vector<Rgb>> frames;
    for (std::size_t f = 0; f < clip.frames.size(); ++f) {
        std::vector<Rgb> frame;
        for (int y = 0; y < clip.height; ++y)
            for (int x = 0; x < clip.width; ++x) {
                RGBQUAD c = clip.PixelColour(f, x, y);
                bool white = c.rgbRed == 255 && c.rgbGreen == 255 && c.rgbBlue == 255;
                frame.push_back(white ? background : Rgb{c.rgbRed, c.rgbGreen, c.rgbBlue});
            }
        frames.push_back(frame);
    }
    return frames;
}

int FrameShown(const std::vector<std::vector<Rgb>>& frames, const std::vector<Rgb>& shown) {
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i] == shown) return static_cast<int>(i);
    return -1;
}

bool AllOf(const std::vector<Rgb>& pixels, Rgb colour) {
    for (const Rgb& p : pixels)
        if (!(p == colour)) return false;
    return true;
}

// The frame of the clip that the control at its corner shows, looked at until it is one of them; -1 when
// none shows within the deadline.
int FrameOnScreen(HWND dialog, const std::vector<std::vector<Rgb>>& frames) {
    return FrameShown(frames, LookUntil(dialog, kLeft, kTop, 32, 32, [&](const std::vector<Rgb>& shown) {
                          return FrameShown(frames, shown) != -1;
                      }));
}

// Whether the control shows frame want within the deadline.
bool FrameComes(HWND dialog, const std::vector<std::vector<Rgb>>& frames, int want) {
    return FrameShown(frames, LookUntil(dialog, kLeft, kTop, 32, 32, [&](const std::vector<Rgb>& shown) {
                          return FrameShown(frames, shown) == want;
                      })) == want;
}

// Whether the control comes to show frame want and keeps it for hold seconds on end, within the deadline:
// a clip that has stopped there. (A tick that a busy moment held back runs in the next look, so a pause of
// this thread does not pass for a stopped clip.)
bool FrameSettles(HWND dialog, const std::vector<std::vector<Rgb>>& frames, int want, double hold) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + kDisplayDeadline;
    std::optional<Clock::time_point> since;
    for (;;) {
        const bool showing = FrameShown(frames, ShownOnScreen(dialog, kLeft, kTop, 32, 32)) == want;
        const auto now = Clock::now();
        if (!showing) since.reset();
        else if (!since) since = now;
        else if (now - *since >= std::chrono::duration<double>(hold)) return true;
        if (now >= end) return false;
        Pump(0.02);
    }
}

// Whether the rectangle comes to show only the colour within the deadline.
bool BecomesAllOf(HWND dialog, int x, int y, int width, int height, Rgb colour) {
    return AllOf(LookUntil(dialog, x, y, width, height, [&](const std::vector<Rgb>& shown) { return AllOf(shown, colour); }),
                 colour);
}

}  // namespace

TEST(AnimateControl, LoopsTheEmbeddedClipAtItsRate) {
    RunInDialog([](HWND dialog) {
        HWND control = MakeAnimation(dialog, "CUSTAVI");
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetDlgItem(dialog, kAnimationId), control);
        EXPECT_EQ(SendMessageA(control, ACM_PLAY, static_cast<WPARAM>(0xFFFFFFFF), static_cast<LPARAM>(0xFFFF0000)), 1);

        RECT rect;
        ASSERT_TRUE(GetWindowRect(control, &rect));
        POINT corner{rect.left, rect.top};
        ScreenToClient(dialog, &corner);
        EXPECT_EQ(corner.x, kLeft);
        EXPECT_EQ(corner.y, kTop);
        EXPECT_EQ(rect.right - rect.left, 32);
        EXPECT_EQ(rect.bottom - rect.top, 32);

        Rgb background = Background(dialog);
        auto frames = ExpectedFrames(background);
        // Samples what the screen shows for 2 s: every sample is one of the five frames (looked at again
        // while another test's window passes over it), and the clip moves on in its order at about 6
        // frames a second (a loose band of 4 to 9 that half or double the rate falls outside). Between two
        // samples no more frames pass than the time between them holds, and one more: a tick that a busy
        // moment held back is made up at once.
        struct Sample {
            int frame;
            double seconds;  // since the first sample
        };
        std::vector<Sample> samples;
        const auto start = std::chrono::steady_clock::now();
        auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        while (since() < 2.0) {
            int frame = FrameOnScreen(dialog, frames);
            ASSERT_NE(frame, -1) << "sample " << samples.size() << ": none of the clip's frames showed within "
                                 << kDisplayDeadline.count() << " s";
            samples.push_back({frame, since()});
            Pump(0.04);
        }
        int moved = 0;
        std::set<int> distinct;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            distinct.insert(samples[i].frame);
            if (i == 0) continue;
            const int step = (samples[i].frame - samples[i - 1].frame + 5) % 5;
            const double gap = samples[i].seconds - samples[i - 1].seconds;
            EXPECT_LE(step, 2 + static_cast<int>(gap * 6)) << "sample " << i << " went from frame " << samples[i - 1].frame
                                                           << " to " << samples[i].frame << " in " << gap << " s";
            moved += step;
        }
        const double rate = moved / (samples.back().seconds - samples.front().seconds);
        EXPECT_EQ(distinct.size(), 5u);
        EXPECT_GE(rate, 4.0) << moved << " frames in " << samples.back().seconds << " s";
        EXPECT_LE(rate, 9.0) << moved << " frames in " << samples.back().seconds << " s";

        // The white border is drawn in the window's colour, and so is everything just outside the control.
        std::vector<Rgb> around = LookUntil(dialog, kLeft - 1, kTop - 1, 34, 34, [&](const std::vector<Rgb>& shown) {
            return shown[0] == background && shown[1 * 34 + 1] == background && shown[2 * 34 + 2] == Rgb{0, 0, 0} &&
                   shown[33 * 34 + 33] == background;
        });
        EXPECT_EQ(around[0], background);
        EXPECT_EQ(around[1 * 34 + 1], background);          // the clip's top-left pixel
        EXPECT_EQ(around[2 * 34 + 2], (Rgb{0, 0, 0}));      // the black gap inside the border
        EXPECT_EQ(around[33 * 34 + 33], background);

        // Destroyed while it plays: its timer goes with it.
        EXPECT_TRUE(DestroyWindow(control));
        Pump(0.4);
        EXPECT_EQ(GetDlgItem(dialog, kAnimationId), nullptr);
    });
}

TEST(AnimateControl, PlaysARangeAFewTimesThenStops) {
    RunInDialog([](HWND dialog) {
        HWND control = MakeAnimation(dialog, "CUSTAVI");
        ASSERT_NE(control, nullptr);
        auto frames = ExpectedFrames(Background(dialog));
        EXPECT_EQ(FrameOnScreen(dialog, frames), 0);  // opened: the first frame stands

        // Frames 1 to 2, twice: four frame times, then the last frame of the range stays (for three frame
        // times on end, which a clip still playing never shows).
        EXPECT_EQ(SendMessageA(control, ACM_PLAY, 2, FrameRange(1, 2)), 1);
        EXPECT_TRUE(FrameComes(dialog, frames, 1)) << "the range's first frame";
        EXPECT_TRUE(FrameSettles(dialog, frames, 2, 0.5)) << "the range's last frame did not stay";

        EXPECT_EQ(SendMessageA(control, ACM_PLAY, static_cast<WPARAM>(-1), FrameRange(3, 3)), 1);  // a seek
        EXPECT_TRUE(FrameComes(dialog, frames, 3)) << "the frame sought";

        EXPECT_EQ(SendMessageA(control, ACM_PLAY, static_cast<WPARAM>(-1), FrameRange(0, 0xFFFF)), 1);
        Pump(0.3);
        EXPECT_EQ(SendMessageA(control, ACM_STOP, 0, 0), 1);
        int stopped = FrameOnScreen(dialog, frames);
        Pump(0.5);
        EXPECT_EQ(FrameOnScreen(dialog, frames), stopped) << "a stopped clip moved on";

        EXPECT_EQ(SendMessageA(control, ACM_PLAY, 1, FrameRange(0, 5)), 0);  // past the clip's last frame
        EXPECT_EQ(SendMessageA(control, ACM_PLAY, 1, FrameRange(3, 2)), 0);  // backwards
    });
}

// A file that is not a clip the control can read leaves it blank in the window's colour, and Play fails.
TEST(AnimateControl, UnreadableClipsLeaveItBlank) {
    TempFolder folder;
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, "CUSTAVI", "AVI");
    const BYTE* clip = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    WriteWholeFile(folder.Path("cut.avi"), Bytes(clip, clip + 5000));
    WriteWholeFile(folder.Path("text.avi"), Bytes{'h', 'e', 'l', 'l', 'o'});
    const std::string names[] = {folder.Path("cut.avi"), folder.Path("text.avi"), folder.Path("missing.avi"), folder.Path("."),
                                 "NOSUCHCLIP"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        RunInDialog([&](HWND dialog) {
            HWND control = MakeAnimation(dialog, name.c_str());
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(SendMessageA(control, ACM_PLAY, static_cast<WPARAM>(-1), FrameRange(0, 0xFFFF)), 0);
            Pump(0.3);  // time for a control that would draw something to do so
            EXPECT_TRUE(BecomesAllOf(dialog, kLeft, kTop, 32, 32, Background(dialog)))
                << "the control did not show the window's colour alone";
        });
    }
}

// Opened by file name, without ACS_CENTER or ACS_TRANSPARENT: the control takes the clip's size and draws
// the clip's own colours, the same as FFmpeg decodes them.
TEST(AnimateControl, OpensAFileAndTakesItsSize) {
    TempFolder folder;
    std::string path = folder.Path("clip.avi");
    ASSERT_TRUE(RunQuietly(std::string(FFMPEG_EXECUTABLE) + " -v error -y -f lavfi -i testsrc=size=24x16:rate=10" +
                           " -frames 2 -c:v rawvideo -pix_fmt pal8 '" + path + "'"));
    Bytes reference = DecodeWithFfmpeg(folder, path);
    ASSERT_EQ(reference.size(), 2u * 24 * 16 * 3);
    RunInDialog([&](HWND dialog) {
        HWND control = CreateWindowExA(0, "SysAnimate32", nullptr, WS_CHILD | WS_VISIBLE, kLeft, kTop, 100, 100, dialog,
                                       reinterpret_cast<void*>(kAnimationId), GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(SendMessageA(control, ACM_OPEN, 0, reinterpret_cast<LPARAM>(path.c_str())), 1);
        RECT rect;
        ASSERT_TRUE(GetWindowRect(control, &rect));
        EXPECT_EQ(rect.right - rect.left, 24);
        EXPECT_EQ(rect.bottom - rect.top, 16);
        std::vector<Rgb> first;
        for (std::size_t i = 0; i < 24 * 16; ++i) first.push_back({reference[3 * i], reference[3 * i + 1], reference[3 * i + 2]});
        auto isFirst = [&](const std::vector<Rgb>& shown) { return shown == first; };
        EXPECT_TRUE(isFirst(LookUntil(dialog, kLeft, kTop, 24, 16, isFirst))) << "the clip's first frame";

        EXPECT_EQ(SendMessageA(control, ACM_OPEN, 0, 0), 1);  // closed: blank again
        EXPECT_TRUE(BecomesAllOf(dialog, kLeft, kTop, 24, 16, Background(dialog))) << "the closed control";

        // The same clip as a resource named by number.
        static const Bytes resourceBytes = ReadWholeFile(path);
        platform::ResourceEntry entry{"AVI", MAKEINTRESOURCEA(4242), 1033, resourceBytes.data(), resourceBytes.size()};
        platform::RegisterResources(&entry, 1);
        EXPECT_EQ(SendMessageA(control, ACM_OPEN, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(4242))), 1);
        EXPECT_TRUE(isFirst(LookUntil(dialog, kLeft, kTop, 24, 16, isFirst))) << "the resource's first frame";
        EXPECT_EQ(SendMessageA(control, ACM_OPEN, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(4243))), 0);
    });
}

// In a control larger than the clip, ACS_CENTER puts the clip in the middle; the border and the margin take
// whatever colour the window has, not a fixed grey.
TEST(AnimateControl, CentresTheClipOnTheWindowsOwnColour) {
    RunInDialog([](HWND dialog) {
        Fl_Window* window = ToolkitWindow(dialog);
        window->color(fl_rgb_color(10, 200, 30));
        window->redraw();
        HWND control = MakeAnimation(dialog, "CUSTAVI");
        ASSERT_NE(control, nullptr);
        SetWindowPos(control, nullptr, kLeft, kTop, 48, 48, SWP_NOZORDER);
        const Rgb green{10, 200, 30};
        // A loaded machine may draw the move late, and a look may catch the control half drawn: looked
        // at until every pixel below shows what it should, or the deadline passes.
        std::vector<Rgb> shown = LookUntil(dialog, kLeft, kTop, 48, 48, [&](const std::vector<Rgb>& look) {
            return look[0] == green && look[8 * 48 + 8] == green && look[9 * 48 + 9] == Rgb{0, 0, 0} &&
                   look[10 * 48 + 10] == Rgb{255, 0, 0} && look[47 * 48 + 47] == green;
        });
        EXPECT_EQ(Background(dialog), green);
        EXPECT_EQ(shown[0], green);                  // margin
        EXPECT_EQ(shown[8 * 48 + 8], green);         // the clip's white top-left pixel
        EXPECT_EQ(shown[9 * 48 + 9], (Rgb{0, 0, 0}));  // the gap inside the border
        EXPECT_EQ(shown[10 * 48 + 10], (Rgb{255, 0, 0}));  // the outer ring of frame 0 is red
        EXPECT_EQ(shown[47 * 48 + 47], green);
    });
}

namespace {

// The pictures of the transparency tests are of the control's size, so that it draws them at its corner.
constexpr int kPictureSize = 32;
constexpr std::size_t kPicturePixels = kPictureSize * kPictureSize;
// The window's colour behind a transparent control; no picture of these tests has it.
constexpr Rgb kGround{10, 200, 30};
constexpr Rgb kMagenta{255, 0, 255};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A spinner: a red arm with soft (anti-aliased) edges turning about a blue hub on a clear ground, four frames
// as spin0.png to spin3.png. The hub of the last is magenta, the colour a key is first looked for in, and
// which an opaque pixel then has: the key must move.
bool DrawSpinner(const TempFolder& folder) {
    for (int f = 0; f < 4; ++f) {
        const double angle = (30 + 90 * f) * M_PI / 180;
        const std::string end = std::to_string(16 + std::lround(13 * std::cos(angle))) + "," +
                                std::to_string(16 + std::lround(13 * std::sin(angle)));
        if (!RunQuietly("convert -size 32x32 xc:none -stroke red -strokewidth 4 -draw 'line 16,16 " + end +
                        "' -stroke none -fill " + (f == 3 ? "magenta" : "blue") + " -draw 'circle 16,16 16,11' PNG32:" +
                        Quoted(folder.Path("spin" + std::to_string(f) + ".png"))))
            return false;
    }
    return true;
}

// The opacity of every pixel of every frame of an animated picture, as FFmpeg decodes it.
Bytes OpacityOf(const TempFolder& folder, const std::string& picture) {
    Bytes rgba = DecodeWithFfmpeg(folder, picture, "rgba");
    Bytes alpha;
    for (std::size_t i = 3; i < rgba.size(); i += 4) alpha.push_back(rgba[i]);
    return alpha;
}

// reelsmith-make's clip of a picture, or an empty name when it made none.
std::string MakeClip(const TempFolder& folder, const std::string& picture, const std::string& name) {
    const std::string clip = folder.Path(name);
    if (!RunQuietly(Quoted(REELSMITH_MAKE) + " -o " + Quoted(clip) + " " + Quoted(picture))) return {};
    return clip;
}

// What a transparent control must show of a clip made from pictures of these opacities (a byte a pixel,
// frame after frame): the window's colour exactly where a picture is below half opacity, and everywhere
// else the clip's own colour, as FFmpeg decodes it.
std::vector<std::vector<Rgb>> ShownThroughTransparency(const TempFolder& folder, const std::string& clip,
                                                       const Bytes& alpha) {
    const Bytes colours = DecodeWithFfmpeg(folder, clip);
    std::vector<std::vector<Rgb>> frames;
    EXPECT_EQ(colours.size() / 3, alpha.size()) << clip << ": the clip's frames are not the pictures'";
    if (alpha.empty() || colours.size() / 3 != alpha.size() || alpha.size() % kPicturePixels != 0) return frames;
    for (std::size_t first = 0; first < alpha.size(); first += kPicturePixels) {
        std::vector<Rgb> frame;
        for (std::size_t i = first; i < first + kPicturePixels; ++i)
            frame.push_back(alpha[i] < 128 ? kGround : Rgb{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]});
        frames.push_back(frame);
    }
    return frames;
}

// How a look at the control differs from the frame it should show.
struct Difference {
    std::size_t notClear = 0;  // pixels that should show the window's colour and do not
    std::size_t wrong = 0;     // pixels that should show their clip colour and do not
    std::size_t Total() const { return notClear + wrong; }
};

Difference Compare(const std::vector<Rgb>& shown, const std::vector<Rgb>& want) {
    Difference d;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!(shown[i] == want[i])) ++(want[i] == kGround ? d.notClear : d.wrong);
    return d;
}

// Plays the clip looping in a transparent control on the window's colour, and waits for each of its frames
// in turn to be shown exactly as it should be.
void PlaysWithItsTransparency(const std::string& clip, const std::vector<std::vector<Rgb>>& frames) {
    ASSERT_FALSE(frames.empty());
    RunInDialog([&](HWND dialog) {
        Fl_Window* window = ToolkitWindow(dialog);
        window->color(fl_rgb_color(kGround.r, kGround.g, kGround.b));
        window->redraw();
        HWND control = MakeAnimation(dialog, clip.c_str());
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(SendMessageA(control, ACM_PLAY, static_cast<WPARAM>(-1), FrameRange(0, 0xFFFF)), 1);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            Difference closest{kPicturePixels, kPicturePixels};
            LookUntil(dialog, kLeft, kTop, kPictureSize, kPictureSize, [&](const std::vector<Rgb>& shown) {
                Difference d = Compare(shown, frames[f]);
                if (d.Total() < closest.Total()) closest = d;
                return d.Total() == 0;
            });
            EXPECT_EQ(closest.Total(), 0u) << "frame " << f << " of " << clip << " was not shown within "
                                           << kDisplayDeadline.count() << " s; in the closest look " << closest.notClear
                                           << " transparent pixels were not the window's colour and " << closest.wrong
                                           << " others not their clip colour";
        }
    });
}

Rgb TopLeftOfFirstFrame(const TempFolder& folder, const std::string& clip) {
    const Bytes colours = DecodeWithFfmpeg(folder, clip);
    return colours.size() < 3 ? Rgb{} : Rgb{colours[0], colours[1], colours[2]};
}

std::size_t CountOf(const std::vector<Rgb>& pixels, Rgb colour) {
    return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), colour));
}

// A 32-bit bitmap with a V5 header whose masks give an alpha channel, rows bottom-up. Its colours run in
// gradients, and its opacities run from 0 at the top-left corner through the whole range four times, so
// that pixels just below and at half opacity lie side by side. Gives the opacity of each pixel, top row first.
Bytes BitmapWithAlphaMask(Bytes* alpha) {
    auto colourAt = [](int x, int y) {
        return Colour{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), static_cast<std::uint8_t>(255 - x * 4)};
    };
    auto alphaAt = [](int x, int y) { return static_cast<std::uint8_t>(x + 32 * y); };  // every value, 127 and 128 too
    alpha->clear();
    for (int y = 0; y < kPictureSize; ++y)
        for (int x = 0; x < kPictureSize; ++x) alpha->push_back(alphaAt(x, y));
    const std::uint32_t headerSize = 124, rowBytes = 4 * kPictureSize * kPictureSize;
    ChunkWriter w;
    w.u8('B'), w.u8('M');
    w.u32(14 + headerSize + rowBytes), w.u16(0), w.u16(0), w.u32(14 + headerSize);
    w.u32(headerSize), w.u32(kPictureSize), w.u32(kPictureSize), w.u16(1), w.u16(32), w.u32(BI_BITFIELDS);
    w.u32(rowBytes), w.u32(2835), w.u32(2835), w.u32(0), w.u32(0);
    w.u32(0x00FF0000), w.u32(0x0000FF00), w.u32(0x000000FF), w.u32(0xFF000000);
    w.fourcc("BGRs");  // bV5CSType: LCS_sRGB
    w.bytes.resize(14 + headerSize);
    for (int y = kPictureSize - 1; y >= 0; --y)
        for (int x = 0; x < kPictureSize; ++x) {
            Colour c = colourAt(x, y);
            w.u8(c.blue), w.u8(c.green), w.u8(c.red), w.u8(alphaAt(x, y));
        }
    return w.bytes;
}

// Does nothing but start: the Save command is called directly.
INT_PTR PlainMainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

// Saves the pictures with the Save command of a real main window at 2 frames a second, the save chooser
// answered with the clip's name; gives the messages the save showed.
std::vector<std::string> SaveWithTheSaveCommand(const std::vector<std::string>& pictures, const std::string& clip) {
    std::vector<std::string> messages;
    EXPECT_TRUE(testsupport::RegisterMainWindowClass());
    platform::AnswerChoosersForTesting([&](const platform::ChooserQuestion&, std::string* chosen) {
        *chosen = clip;
        return true;
    });
    platform::AnswerMessageBoxesForTesting([&](const platform::MessageBoxQuestion& question) {
        messages.push_back(question.text);
        return IDOK;
    });
    testsupport::RunDialog(IDD_MAIN, nullptr, PlainMainProc, [&](HWND dialog) {
        for (const std::string& picture : pictures)
            SendDlgItemMessageA(dialog, IDC_BITMAPS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(picture.c_str()));
        SetDlgItemTextA(dialog, IDC_RATE, "2");
        SaveAviFile(dialog);
        EndDialog(dialog, 1);
    });
    platform::AnswerChoosersForTesting({});
    platform::AnswerMessageBoxesForTesting({});
    return messages;
}

}  // namespace

// A spinner on a clear ground, as a GIF (whose pixels are clear or not) and as an APNG (whose soft edges
// have every opacity), saved by reelsmith-make: the control shows exactly the pictures' transparent pixels
// in the window's colour and every other pixel in its own, in every frame, also the frame with magenta.
TEST(AnimateControl, ShowsATransparentSpinnersClearPixelsInTheWindowsColour) {
    TempFolder folder;
    ASSERT_TRUE(DrawSpinner(folder)) << "ImageMagick did not draw the spinner";
    const std::string gif = folder.Path("spin.gif"), apng = folder.Path("spin.apng");
    std::string frames;
    for (int f = 0; f < 4; ++f) frames += " " + Quoted(folder.Path("spin" + std::to_string(f) + ".png"));
    ASSERT_TRUE(RunQuietly("convert -delay 10 -dispose background" + frames + " -loop 0 " + Quoted(gif)));
    ASSERT_TRUE(RunQuietly(std::string(FFMPEG_EXECUTABLE) + " -v error -y -framerate 10 -i " + Quoted(folder.Path("spin%d.png")) +
                           " -pix_fmt rgba -plays 0 -f apng " + Quoted(apng)));
    for (const std::string& picture : {gif, apng}) {
        SCOPED_TRACE(picture);
        const Bytes alpha = OpacityOf(folder, picture);
        ASSERT_EQ(alpha.size(), 4 * kPicturePixels) << "FFmpeg did not decode the spinner's four frames";
        const std::string clip = MakeClip(folder, picture, "spin.avi");
        ASSERT_FALSE(clip.empty()) << "reelsmith-make made no clip";
        const auto frames = ShownThroughTransparency(folder, clip, alpha);
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_GT(CountOf(frames[3], kMagenta), 0u) << "the last frame's hub is not magenta in the clip";
        EXPECT_FALSE(TopLeftOfFirstFrame(folder, clip) == kMagenta) << "the key is magenta, which the hub has";
        if (picture == apng) {
            std::size_t soft = static_cast<std::size_t>(std::count_if(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a > 0 && a < 255; }));
            EXPECT_GT(soft, 20u) << "the APNG's edges are not soft";
        }
        PlaysWithItsTransparency(clip, frames);
    }
}

// The Save command, which has no options, saves a 32-bit bitmap with an alpha mask as its first frame as
// reelsmith-make does, byte for byte: its transparent pixels in the key, which the control shows in the
// window's colour.
TEST(AnimateControl, TheSaveCommandKeysABitmapsAlphaAsReelsmithMakeDoes) {
    TempFolder folder;
    Bytes alpha;
    const std::string bitmap = folder.Path("alpha.bmp"), saved = folder.Path("saved.avi");
    WriteWholeFile(bitmap, BitmapWithAlphaMask(&alpha));
    const std::string made = MakeClip(folder, bitmap, "made.avi");
    ASSERT_FALSE(made.empty()) << "reelsmith-make made no clip";
    const std::vector<std::string> messages = SaveWithTheSaveCommand({bitmap}, saved);
    EXPECT_TRUE(messages.empty()) << "the save said: " << messages.front();
    ASSERT_TRUE(ReadWholeFile(saved) == ReadWholeFile(made)) << "the Save command's clip is not reelsmith-make's";
    PlaysWithItsTransparency(saved, ShownThroughTransparency(folder, saved, alpha));
}
