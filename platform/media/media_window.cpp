// MCIWndCreateA and the requests the media window answers: go to the start, play, repeat and close.
#include "platform/media/media_window.h"

#include <algorithm>
#include <new>

#include "platform/media/media_module.h"

namespace platform::media {

namespace {

// A window that shows only the text line gets room for it; the owner sizes the window afterwards.
constexpr int kTextWindowWidth = 200;
constexpr int kTextWindowHeight = 40;
constexpr int kMaxInitialSide = 4096;
constexpr LRESULT kRequestDone = 0;
constexpr LRESULT kRequestRefused = 1;

void InitialSize(const MediaPlayback& playback, int* width, int* height) {
    playback.PictureSize(width, height);
    if (*width <= 0 || *height <= 0) {
        *width = kTextWindowWidth;
        *height = kTextWindowHeight;
    }
    *width = std::min(*width, kMaxInitialSide);
    *height = std::min(*height, kMaxInitialSide);
}

}  // namespace

MediaWindow::MediaWindow(const ReelsmithMediaApi* api) : playback(api) {}

// The widget goes with the record; its timer is stopped first, so that no tick reaches a closed clip.
MediaWindow::~MediaWindow() {
    if (view()) view()->StopTimer();
    playback.Close();
}

LRESULT MediaWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case MCI_SEEK:
        return OnSeek(lParam);
    case MCI_PLAY:
        return OnPlay();
    case MCIWNDM_SETREPEAT:
        return OnSetRepeat(lParam);
    case WM_CLOSE:
        return OnClose();
    case WM_DESTROY:
        return OnDestroy();
    default:
        return HWND__::WindowProc(message, wParam, lParam);
    }
}

LRESULT MediaWindow::OnSeek(LPARAM position) {
    if (position != MCIWND_START) return kRequestRefused;  // only the start is a place this window knows
    view()->StopTimer();
    playback.SeekToStart();
    view()->redraw();
    return kRequestDone;
}

LRESULT MediaWindow::OnPlay() {
    playback.Play();
    view()->StartTimer();
    return playback.playing() ? kRequestDone : kRequestRefused;
}

LRESULT MediaWindow::OnSetRepeat(LPARAM repeat) {
    playback.SetRepeat(repeat != 0);
    return kRequestDone;
}

// The dialog may destroy the window without closing it first (its dialog ended): the clip stops here.
LRESULT MediaWindow::OnDestroy() {
    if (view()) view()->StopTimer();
    playback.Close();
    return kRequestDone;
}

LRESULT MediaWindow::OnClose() {
    view()->StopTimer();
    playback.Close();
    DestroyWindow(this);  // deletes this record: nothing of it may be touched afterwards
    return kRequestDone;
}

}  // namespace platform::media

using platform::media::MediaWindow;

HWND MCIWndCreateA(HWND parent, HINSTANCE /*instance*/, DWORD style, LPCSTR file) {
    if (!parent) return nullptr;  // the media window is always a child of a dialog here
    auto* window = new (std::nothrow) MediaWindow(platform::media::DecoderApi());
    if (!window) return nullptr;
    if (file && *file) window->playback.Open(file);
    int width = 0;
    int height = 0;
    platform::media::InitialSize(window->playback, &width, &height);
    window->style = WS_CHILD | WS_VISIBLE | style;
    window->className = platform::media::kMediaWindowClass;
    window->widget = new platform::media::MediaView(window->playback, 0, 0, width, height);
    platform::AttachChildWindow(parent, window, 0, 0, width, height);
    window->widget->show();
    return window;
}
