// The media window's toolkit side: an FLTK widget that draws the playback's picture (or its text line)
// scaled to the widget, and the timer that steps the playback at the times the clip gives its pictures.
#pragma once

#include <FL/Fl_Widget.H>

#include <vector>

#include "platform/media/media_playback.h"

namespace platform::media {

class MediaView : public Fl_Widget {
public:
    MediaView(MediaPlayback& playback, int x, int y, int width, int height);
    ~MediaView() override;

    // Starts or restarts the timer for the picture on show; it stops by itself when the playback stops.
    void StartTimer();
    void StopTimer();
    bool timerRunning() const { return timerRunning_; }

protected:
    void draw() override;

private:
    static void OnTimer(void* view);
    void Tick();
    void DrawMessage();
    void DrawPicture();
    bool RenderPicture(int width, int height);

    MediaPlayback& playback_;
    bool timerRunning_ = false;
    // The last rendering of the picture, kept until the picture or its size changes.
    std::vector<unsigned char> rgb_;
    int renderedWidth_ = 0;
    int renderedHeight_ = 0;
    int renderedStride_ = 0;
    unsigned renderedSerial_ = 0;
    bool rendered_ = false;
};

}  // namespace platform::media
