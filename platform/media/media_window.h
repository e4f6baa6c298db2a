// The media window's record: a child window that owns one playback and the widget that shows it.
#pragma once

#include "platform/media/media_playback.h"
#include "platform/media/media_view.h"
#include "platform/media/mciwnd.h"
#include "platform/windows/window_object.h"

namespace platform::media {

inline constexpr char kMediaWindowClass[] = "MCIWndClass";

struct MediaWindow : HWND__ {
    explicit MediaWindow(const ReelsmithMediaApi* api);
    ~MediaWindow() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    MediaView* view() const { return static_cast<MediaView*>(widget); }

    MediaPlayback playback;

private:
    LRESULT OnSeek(LPARAM position);
    LRESULT OnPlay();
    LRESULT OnSetRepeat(LPARAM repeat);
    LRESULT OnClose();
    LRESULT OnDestroy();
};

}  // namespace platform::media
