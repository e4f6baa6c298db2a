// Draws the picture with its proportions kept, centred on black, and the text line on the dialog's own
// background; the timer uses Fl::repeat_timeout, which keeps each picture's time even when a tick comes late.
#include "platform/media/media_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdint>
#include <new>

namespace platform::media {

namespace {

// A rendering larger than any screen is not made; the window then shows black.
constexpr int kMaxRenderSide = 8192;
constexpr std::int64_t kMaxRenderPixels = std::int64_t{1} << 25;

constexpr int kLargestTextSize = 12;
constexpr int kSmallestTextSize = 8;

// swscale writes whole aligned blocks, so rows are padded to 32 bytes and the buffer has a spare row.
int PaddedStride(int width) { return (3 * width + 31) / 32 * 32; }

}  // namespace

MediaView::MediaView(MediaPlayback& playback, int x, int y, int width, int height)
    : Fl_Widget(x, y, width, height), playback_(playback) {
    box(FL_NO_BOX);
}

MediaView::~MediaView() { StopTimer(); }

void MediaView::StartTimer() {
    Fl::remove_timeout(OnTimer, this);
    timerRunning_ = playback_.playing();
    if (timerRunning_) Fl::add_timeout(playback_.PictureDuration(), OnTimer, this);
}

void MediaView::StopTimer() {
    Fl::remove_timeout(OnTimer, this);
    timerRunning_ = false;
}

void MediaView::OnTimer(void* view) { static_cast<MediaView*>(view)->Tick(); }

void MediaView::Tick() {
    if (playback_.Advance()) redraw();
    timerRunning_ = playback_.playing();
    if (timerRunning_) Fl::repeat_timeout(playback_.PictureDuration(), OnTimer, this);
}

void MediaView::draw() {
    if (w() <= 0 || h() <= 0) return;
    fl_push_clip(x(), y(), w(), h());
    if (!playback_.message().empty()) {
        DrawMessage();
    } else if (playback_.HasPicture()) {
        DrawPicture();
    } else {
        fl_rectf(x(), y(), w(), h(), FL_BACKGROUND_COLOR);
    }
    fl_pop_clip();
}

// The text in the largest of a few sizes whose wrapped lines fit the window, down to the smallest.
void MediaView::DrawMessage() {
    fl_rectf(x(), y(), w(), h(), FL_BACKGROUND_COLOR);
    fl_color(FL_FOREGROUND_COLOR);
    const char* text = playback_.message().c_str();
    int size = kLargestTextSize;
    for (; size > kSmallestTextSize; --size) {
        fl_font(FL_HELVETICA, size);
        int width = w() - 4, height = 0;
        fl_measure(text, width, height, 0);
        if (width <= w() - 4 && height <= h()) break;
    }
    fl_font(FL_HELVETICA, size);
    // Symbols off: the text is shown exactly as it stands.
    fl_draw(text, x() + 2, y(), w() - 4, h(), FL_ALIGN_CENTER | FL_ALIGN_WRAP, nullptr, 0);
}

void MediaView::DrawPicture() {
    fl_rectf(x(), y(), w(), h(), FL_BLACK);
    int pictureWidth = 0;
    int pictureHeight = 0;
    playback_.PictureSize(&pictureWidth, &pictureHeight);
    PictureRect area = FitPicture(pictureWidth, pictureHeight, w(), h());
    if (!RenderPicture(area.width, area.height)) return;
    fl_draw_image(rgb_.data(), x() + area.x, y() + area.y, area.width, area.height, 3, renderedStride_);
}

bool MediaView::RenderPicture(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxRenderSide || height > kMaxRenderSide) return false;
    if (static_cast<std::int64_t>(width) * height > kMaxRenderPixels) return false;
    if (rendered_ && renderedSerial_ == playback_.pictureSerial() && renderedWidth_ == width &&
        renderedHeight_ == height) {
        return true;
    }
    rendered_ = false;
    int stride = PaddedStride(width);
    std::size_t bytes = static_cast<std::size_t>(stride) * (static_cast<std::size_t>(height) + 1);
    try {
        if (rgb_.size() < bytes) rgb_.resize(bytes);
    } catch (const std::bad_alloc&) {
        rgb_.clear();
        return false;
    }
    if (!playback_.Render(rgb_.data(), width, height, stride)) return false;
    renderedWidth_ = width;
    renderedHeight_ = height;
    renderedStride_ = stride;
    renderedSerial_ = playback_.pictureSerial();
    rendered_ = true;
    return true;
}

}  // namespace platform::media
