// The media window's playback rules: a file that cannot be opened or whose pictures cannot be decoded
// leaves a text that names it and says why, and no clip, so that no later request or tick reaches the
// decoder again.
#include "platform/media/media_playback.h"

#include <cstdint>

namespace platform::media {

PictureRect FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return {0, 0, 0, 0};
    // Compare areaWidth / areaHeight with pictureWidth / pictureHeight without rounding, in wide numbers.
    std::int64_t widthIfFullHeight = static_cast<std::int64_t>(areaHeight) * pictureWidth / pictureHeight;
    int width = areaWidth;
    int height = areaHeight;
    if (widthIfFullHeight <= areaWidth) {
        width = static_cast<int>(widthIfFullHeight);
    } else {
        height = static_cast<int>(static_cast<std::int64_t>(areaWidth) * pictureHeight / pictureWidth);
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

std::string CannotPlayText(const char* path, const std::string& reason) {
    std::string name = path ? path : "";
    std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < name.size()) name.erase(0, slash + 1);
    return name + " cannot be played:\n" + reason + ".";
}

MediaPlayback::MediaPlayback(const ReelsmithMediaApi* api) : api_(api) {}

MediaPlayback::~MediaPlayback() { Close(); }

bool MediaPlayback::Open(const char* path) {
    Close();
    message_.clear();
    path_ = path ? path : "";
    if (!api_) {
        Fail(kNoDecoderReason);
        return false;
    }
    char reason[256] = {};
    clip_ = api_->open(path, reason, sizeof reason);
    if (!clip_) {
        Fail(reason[0] ? reason : "it cannot be opened");
        return false;
    }
    rate_ = api_->frame_rate(clip_);
    pictureDuration_ = 1.0 / rate_;
    ShowPicture(api_->next_frame(clip_));
    return clip_ != nullptr;
}

void MediaPlayback::Close() {
    playing_ = false;
    hasPicture_ = false;
    if (clip_) api_->close(clip_);
    clip_ = nullptr;
}

void MediaPlayback::Fail(const std::string& reason) {
    Close();
    message_ = CannotPlayText(path_.c_str(), reason);
    ++serial_;
}

// A picture, or the end of a clip that has shown pictures, keeps the window's picture; a clip that never
// gave one, or lost its first one, cannot be played.
void MediaPlayback::ShowPicture(int result) {
    if (result == REELSMITH_FRAME_READY) {
        hasPicture_ = true;
        TakeNewPicture();
    } else if (!hasPicture_) {
        Fail(kNoPictureReason);
    }
}

void MediaPlayback::TakeNewPicture() {
    pictureDuration_ = api_->picture_duration(clip_);
    ++serial_;
}

void MediaPlayback::SeekToStart() {
    playing_ = false;
    if (!clip_) return;
    hasPicture_ = false;
    ShowPicture(api_->seek_to_start(clip_));
}

void MediaPlayback::Play() {
    if (clip_) playing_ = true;
}

bool MediaPlayback::Advance() {
    if (!clip_ || !playing_) return false;
    int result = api_->next_frame(clip_);
    if (result == REELSMITH_FRAME_READY) {
        TakeNewPicture();
        return true;
    }
    // The end, or a damaged stretch that gives no picture: the clip ends here.
    if (!repeat_) {
        playing_ = false;
        return false;
    }
    SeekToStart();
    playing_ = clip_ != nullptr;
    return true;
}

void MediaPlayback::PictureSize(int* width, int* height) const {
    *width = 0;
    *height = 0;
    if (clip_) api_->size(clip_, width, height);
}

bool MediaPlayback::Render(unsigned char* rgb, int width, int height, int stride) const {
    return HasPicture() && api_->picture(clip_, rgb, width, height, stride) != 0;
}

}  // namespace platform::media
