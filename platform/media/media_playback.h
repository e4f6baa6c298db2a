// The media window's playback rules, apart from the toolkit: what stands in the window, what a request
// does to it and what a tick of the play timer does. The decoding comes through the module's interface.
#pragma once

#include <string>

#include "platform/media/decoder/media_decoder.h"

namespace platform::media {

// Why the window shows no picture, after the file's name and "cannot be played:" (the decoding module
// gives the other reasons).
inline constexpr char kNoDecoderReason[] = "video playback is not available (its decoding module is missing)";
inline constexpr char kNoPictureReason[] = "it is damaged (none of its pictures can be decoded)";

// The text the window shows instead of a picture: the file's name and why it cannot be played.
std::string CannotPlayText(const char* path, const std::string& reason);

struct PictureRect {
    int x, y, width, height;
};

// Where a picture of the given size stands in an area: as large as fits with its proportions kept,
// centred; empty when either has no area.
PictureRect FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);

class MediaPlayback {
public:
    explicit MediaPlayback(const ReelsmithMediaApi* api);  // api null: the decoding module is missing
    ~MediaPlayback();
    MediaPlayback(const MediaPlayback&) = delete;
    MediaPlayback& operator=(const MediaPlayback&) = delete;

    // Opens a file and shows its first picture; false (and the text) when it cannot be played.
    bool Open(const char* path);
    void Close();

    // Goes to the first picture and stops there.
    void SeekToStart();
    // Plays on from the picture that stands; at the end it stops, or starts again when repeat is on.
    void Play();
    void SetRepeat(bool repeat) { repeat_ = repeat; }

    // One tick of the play timer: the next picture. True when the window has to be drawn again.
    bool Advance();

    bool playing() const { return playing_; }
    bool repeat() const { return repeat_; }
    double FrameInterval() const { return 1.0 / rate_; }
    // Seconds the picture on show stands before the next one: as the clip's timestamps say.
    double PictureDuration() const { return pictureDuration_; }
    // Not empty when the window shows this text instead of a picture.
    const std::string& message() const { return message_; }
    bool HasPicture() const { return clip_ && hasPicture_; }
    // Counts the pictures shown so far; it changes whenever the picture does.
    unsigned pictureSerial() const { return serial_; }
    void PictureSize(int* width, int* height) const;
    // The current picture scaled to width x height as RGB rows of stride bytes.
    bool Render(unsigned char* rgb, int width, int height, int stride) const;

private:
    void Fail(const std::string& reason);
    void ShowPicture(int result);
    void TakeNewPicture();

    const ReelsmithMediaApi* api_;
    ReelsmithClip* clip_ = nullptr;
    double rate_ = 10.0;
    double pictureDuration_ = 0.1;
    bool playing_ = false;
    bool repeat_ = false;
    bool hasPicture_ = false;
    unsigned serial_ = 0;
    std::string path_;
    std::string message_;
};

}  // namespace platform::media
