// The media window's decoding over FFmpeg: opens an AVI file, decodes its video stream picture by picture
// and scales the current picture to RGB. Every failure comes back as a result code, never as a crash.
#include "platform/media/decoder/media_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// Pictures larger than this are refused before anything is decoded or scaled.
constexpr int kMaxPictureSide = 16384;
constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 26;

// A damaged or hostile file must not keep the user-interface thread busy: each step gives up after
// this many packets without a picture, or when its time runs out while reading the file.
constexpr int kMaxPacketsPerPicture = 4096;
constexpr auto kOpenTimeLimit = std::chrono::seconds(5);
constexpr auto kStepTimeLimit = std::chrono::seconds(2);

// Rates outside this range are damaged headers; a timer at such a rate would be useless or a busy loop.
constexpr double kSlowestRate = 0.2;
constexpr double kFastestRate = 120.0;
constexpr double kFallbackRate = 10.0;
// A picture stands at least one picture time of the fastest rate, and at most as long as the animation
// control's longest frame time: a gap in a damaged clip must not freeze the window.
constexpr double kShortestPicture = 1.0 / kFastestRate;
constexpr double kLongestPicture = 10.0;

using Clock = std::chrono::steady_clock;

}  // namespace

struct ReelsmithClip {
    std::string path;
    AVFormatContext* format = nullptr;
    // The file read from start to end without seeking, so that the demuxer takes the frames from "movi"
    // in order and never from the index; only for a file whose index cannot be right.
    AVIOContext* inOrderInput = nullptr;
    bool readInOrder = false;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;  // where the decoder writes
    AVFrame* current = nullptr;  // the picture on show; empty (width 0) when there is none
    // The picture after it, decoded ahead: its presentation time says how long the current one stands.
    AVFrame* upcoming = nullptr;
    int upcomingResult = REELSMITH_END_OF_CLIP;
    bool started = false;  // current and upcoming hold the first pictures since the last open or seek
    double currentTime = 0;   // presentation times in seconds from the clip's start
    double upcomingTime = 0;
    // FFmpeg's demuxer hands the clip's palette, and each change of it, to the decoder only as side data
    // of the stream's next packet, and the pal8 decoders keep the last palette across a flush. So the
    // palette in force at the first frame is kept for going back to the start, and the palette of a packet
    // that is not decoded waits for the next packet that is.
    std::vector<std::uint8_t> startPalette;
    bool startPaletteKnown = false;
    std::vector<std::uint8_t> pendingPalette;
    SwsContext* scaler = nullptr;
    int stream = -1;
    bool readerFinished = false;   // the demuxer has no more packets; the decoder is being drained
    bool decoderFinished = false;  // the decoder has given out its last picture
    Clock::time_point deadline{};
};

namespace {

int OnInterrupt(void* opaque) {
    const auto* clip = static_cast<const ReelsmithClip*>(opaque);
    return Clock::now() > clip->deadline ? 1 : 0;
}

bool UsableSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    return static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

void CloseSession(ReelsmithClip* clip) {
    avcodec_free_context(&clip->codec);
    avformat_close_input(&clip->format);
    avio_closep(&clip->inOrderInput);  // the demuxer does not close an input it was given
    clip->stream = -1;
    clip->readerFinished = false;
    clip->decoderFinished = false;
    clip->started = false;
}

// An index entry that points before the file or past its end cannot be right, and entries that the
// demuxer fixed up against the first frame's place can be wrong for every other stream: the demuxer then
// takes the clip for a non-interleaved one and reads its frames where the index says, which are the
// wrong places or none.
bool IndexCannotBeRight(AVFormatContext* format) {
    std::int64_t fileSize = avio_size(format->pb);
    if (fileSize <= 0) return false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        int entries = avformat_index_get_entries_count(stream);
        for (int e = 0; e < entries; ++e) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, e);
            if (!entry || entry->pos < 0 || entry->size < 0 || entry->pos > fileSize - entry->size) return true;
        }
    }
    return false;
}

// Opens the file for the demuxer: normally by its name; in order as a stream that cannot seek, so that
// the demuxer neither loads the index nor follows it. The AVI demuxer is forced, so that an image or any
// other file that merely bears the name is refused rather than shown as a one-frame video.
bool OpenInput(ReelsmithClip* clip) {
    const AVInputFormat* avi = av_find_input_format("avi");
    if (!avi) return false;
    clip->format = avformat_alloc_context();
    if (!clip->format) return false;
    clip->format->interrupt_callback.callback = OnInterrupt;
    clip->format->interrupt_callback.opaque = clip;
    clip->deadline = Clock::now() + kOpenTimeLimit;
    if (clip->readInOrder) {
        if (avio_open2(&clip->inOrderInput, clip->path.c_str(), AVIO_FLAG_READ, &clip->format->interrupt_callback,
                       nullptr) < 0) {
            avformat_free_context(clip->format);
            clip->format = nullptr;
            return false;
        }
        clip->inOrderInput->seekable = 0;
        clip->format->pb = clip->inOrderInput;
        clip->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    return avformat_open_input(&clip->format, clip->path.c_str(), avi, nullptr) >= 0;  // frees format on failure
}

// Opens the demuxer and the decoder of the best video stream.
bool OpenSession(ReelsmithClip* clip) {
    if (!OpenInput(clip)) return false;
    if (!clip->readInOrder && IndexCannotBeRight(clip->format)) {
        CloseSession(clip);
        clip->readInOrder = true;
        if (!OpenInput(clip)) return false;
    }
    if (avformat_find_stream_info(clip->format, nullptr) < 0) return false;

    const AVCodec* decoder = nullptr;
    clip->stream = av_find_best_stream(clip->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (clip->stream < 0 || !decoder) return false;
    const AVCodecParameters* parameters = clip->format->streams[clip->stream]->codecpar;
    if (!UsableSize(parameters->width, parameters->height)) return false;

    clip->codec = avcodec_alloc_context3(decoder);
    if (!clip->codec) return false;
    if (avcodec_parameters_to_context(clip->codec, parameters) < 0) return false;
    clip->codec->thread_count = 1;  // no decoder threads: pictures come out as soon as their packet went in
    if (avcodec_open2(clip->codec, decoder, nullptr) < 0) return false;

    // Other streams (sound, a second video) are dropped by the demuxer instead of being read and skipped.
    for (unsigned i = 0; i < clip->format->nb_streams; ++i) {
        if (static_cast<int>(i) != clip->stream) clip->format->streams[i]->discard = AVDISCARD_ALL;
    }
    return true;
}

void FreeClip(ReelsmithClip* clip) {
    CloseSession(clip);
    sws_freeContext(clip->scaler);
    av_packet_free(&clip->packet);
    av_frame_free(&clip->decoded);
    av_frame_free(&clip->current);
    av_frame_free(&clip->upcoming);
    delete clip;
}

ReelsmithClip* Open(const char* path) {
    if (!path) return nullptr;
    av_log_set_level(AV_LOG_QUIET);  // damaged files are expected; the window says so itself
    auto* clip = new (std::nothrow) ReelsmithClip;
    if (!clip) return nullptr;
    clip->path = path;
    clip->packet = av_packet_alloc();
    clip->decoded = av_frame_alloc();
    clip->current = av_frame_alloc();
    clip->upcoming = av_frame_alloc();
    if (!clip->packet || !clip->decoded || !clip->current || !clip->upcoming || !OpenSession(clip)) {
        FreeClip(clip);
        return nullptr;
    }
    return clip;
}

double FrameRate(const ReelsmithClip* clip) {
    if (!clip->format) return kFallbackRate;  // a reopening failed
    AVStream* stream = clip->format->streams[clip->stream];
    AVRational guessed = av_guess_frame_rate(clip->format, stream, nullptr);
    if (guessed.num <= 0 || guessed.den <= 0) return kFallbackRate;
    double rate = av_q2d(guessed);
    if (!std::isfinite(rate) || rate < kSlowestRate || rate > kFastestRate) return kFallbackRate;
    return rate;
}

void Size(const ReelsmithClip* clip, int* width, int* height) {
    *width = 0;
    *height = 0;
    if (!clip->format) return;
    const AVCodecParameters* parameters = clip->format->streams[clip->stream]->codecpar;
    if (!UsableSize(parameters->width, parameters->height)) return;
    *width = parameters->width;
    *height = parameters->height;
}

// Takes a picture that the decoder has ready into target; false when it wants more packets first.
bool ReceivePicture(ReelsmithClip* clip, AVFrame* target, int* result) {
    int status = avcodec_receive_frame(clip->codec, clip->decoded);
    if (status == 0) {
        if (!UsableSize(clip->decoded->width, clip->decoded->height)) {
            av_frame_unref(clip->decoded);
            return false;  // a damaged picture is skipped
        }
        av_frame_unref(target);
        av_frame_move_ref(target, clip->decoded);
        *result = REELSMITH_FRAME_READY;
        return true;
    }
    if (status == AVERROR_EOF) {
        clip->decoderFinished = true;
        *result = REELSMITH_END_OF_CLIP;
        return true;
    }
    return false;  // EAGAIN, or a damaged picture that is skipped
}

// An uncompressed picture needs all its rows: a packet cut short (a file cut inside a frame) would be
// shown with the rest of its buffer never written, so such a packet is dropped like damaged data.
bool IsCutUncompressedPicture(const ReelsmithClip* clip, const AVPacket* packet) {
    const AVCodecContext* codec = clip->codec;
    if (codec->codec_id != AV_CODEC_ID_RAWVIDEO) return false;
    int rowBytes = av_image_get_linesize(codec->pix_fmt, codec->width, 0);
    if (rowBytes <= 0) return true;
    return static_cast<std::int64_t>(packet->size) < static_cast<std::int64_t>(rowBytes) * codec->height;
}

void TakePalette(ReelsmithClip* clip, const AVPacket* packet) {
    std::size_t size = 0;
    const std::uint8_t* palette = av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, &size);
    if (palette && size > 0) clip->pendingPalette.assign(palette, palette + size);
}

// Gives the packet the palette that waits, unless it carries one of its own (which is the newer).
void AttachPendingPalette(ReelsmithClip* clip, AVPacket* packet) {
    if (!clip->startPaletteKnown) {
        clip->startPalette = clip->pendingPalette;
        clip->startPaletteKnown = true;
    }
    if (clip->pendingPalette.empty()) return;
    if (!av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, nullptr)) {
        std::uint8_t* palette = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, clip->pendingPalette.size());
        if (!palette) return;  // out of memory: the palette stays waiting
        std::copy(clip->pendingPalette.begin(), clip->pendingPalette.end(), palette);
    }
    clip->pendingPalette.clear();
}

// Feeds the decoder one packet of the video stream, or the empty packet that drains it at the end.
void FeedDecoder(ReelsmithClip* clip) {
    if (clip->readerFinished) return;  // draining: the decoder gives out what it holds, then AVERROR_EOF
    int status = av_read_frame(clip->format, clip->packet);
    if (status < 0) {
        clip->readerFinished = true;  // the end of the file, a cut-off file or a read error alike
        avcodec_send_packet(clip->codec, nullptr);
        return;
    }
    if (clip->packet->stream_index == clip->stream) {
        TakePalette(clip, clip->packet);
        if (!IsCutUncompressedPicture(clip, clip->packet)) {  // a cut picture is dropped, its palette kept
            AttachPendingPalette(clip, clip->packet);
            avcodec_send_packet(clip->codec, clip->packet);  // bad data: dropped by the decoder
        }
    }
    av_packet_unref(clip->packet);
}

int DecodeInto(ReelsmithClip* clip, AVFrame* target) {
    if (clip->decoderFinished) return REELSMITH_END_OF_CLIP;
    clip->deadline = Clock::now() + kStepTimeLimit;
    for (int packets = 0; packets < kMaxPacketsPerPicture; ++packets) {
        int result = REELSMITH_DECODE_FAILED;
        if (ReceivePicture(clip, target, &result)) return result;
        if (clip->decoderFinished) return REELSMITH_END_OF_CLIP;
        if (Clock::now() > clip->deadline) break;
        FeedDecoder(clip);
    }
    return REELSMITH_DECODE_FAILED;
}

// The stream's timestamps count from its start time, or from 0 when it has none.
std::int64_t StartTimestamp(const AVStream* stream) {
    return stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

// A picture's presentation time in seconds from the clip's start; one picture time after the one before
// when the picture carries no timestamp.
double PictureTime(const ReelsmithClip* clip, const AVFrame* picture, double timeBefore) {
    const AVStream* stream = clip->format->streams[clip->stream];
    if (picture->best_effort_timestamp == AV_NOPTS_VALUE) return timeBefore + 1.0 / FrameRate(clip);
    return static_cast<double>(picture->best_effort_timestamp - StartTimestamp(stream)) * av_q2d(stream->time_base);
}

// The clip's end in seconds from its start, from the stream's duration; negative when it is not known.
double ClipEnd(const ReelsmithClip* clip) {
    const AVStream* stream = clip->format->streams[clip->stream];
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) return -1.0;
    return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
}

// The first picture after an opening or a seek stands from the clip's start, also when the stream's
// first frames carry no picture (zero-length or cut frames).
int StartPictures(ReelsmithClip* clip) {
    int result = DecodeInto(clip, clip->current);
    if (result != REELSMITH_FRAME_READY) return result;
    clip->currentTime = std::min(PictureTime(clip, clip->current, 0.0), 0.0);
    clip->started = true;
    return result;
}

int NextFrame(ReelsmithClip* clip) {
    if (!clip->codec) return REELSMITH_DECODE_FAILED;
    if (!clip->started) {
        int result = StartPictures(clip);
        if (result != REELSMITH_FRAME_READY) return result;
    } else {
        if (clip->upcomingResult != REELSMITH_FRAME_READY) return clip->upcomingResult;
        std::swap(clip->current, clip->upcoming);
        clip->currentTime = clip->upcomingTime;
    }
    clip->upcomingResult = DecodeInto(clip, clip->upcoming);
    if (clip->upcomingResult == REELSMITH_FRAME_READY)
        clip->upcomingTime = PictureTime(clip, clip->upcoming, clip->currentTime);
    return REELSMITH_FRAME_READY;
}

double PictureDuration(const ReelsmithClip* clip) {
    double oneFrame = 1.0 / FrameRate(clip);
    if (!clip->format || !clip->started) return oneFrame;
    double until = clip->upcomingResult == REELSMITH_FRAME_READY ? clip->upcomingTime : ClipEnd(clip);
    double duration = until - clip->currentTime;
    // Timestamps that stand still or run backwards (a damaged clip) give the picture one frame time.
    if (!std::isfinite(duration) || duration <= 0) return oneFrame;
    return std::clamp(duration, kShortestPicture, kLongestPicture);
}

// Seeking back to the first packet works for indexed files; a file without a usable index is opened
// again, which always starts at its beginning.
int SeekToStart(ReelsmithClip* clip) {
    av_frame_unref(clip->current);
    av_frame_unref(clip->upcoming);
    clip->started = false;
    bool rewound = false;
    if (clip->codec) {
        clip->deadline = Clock::now() + kStepTimeLimit;
        rewound = av_seek_frame(clip->format, clip->stream, 0, AVSEEK_FLAG_BACKWARD) >= 0;
    }
    clip->pendingPalette = clip->startPalette;
    if (rewound) {
        avcodec_flush_buffers(clip->codec);
        clip->readerFinished = false;
        clip->decoderFinished = false;
    } else {
        CloseSession(clip);
        if (!OpenSession(clip)) {
            CloseSession(clip);
            return REELSMITH_DECODE_FAILED;
        }
    }
    return NextFrame(clip);
}

int Picture(ReelsmithClip* clip, unsigned char* rgb, int width, int height, int stride) {
    const AVFrame* source = clip->current;
    if (!rgb || !UsableSize(width, height) || stride < 3 * width) return 0;
    if (!UsableSize(source->width, source->height)) return 0;
    auto format = static_cast<AVPixelFormat>(source->format);
    if (!sws_isSupportedInput(format)) return 0;
    clip->scaler = sws_getCachedContext(clip->scaler, source->width, source->height, format, width, height,
                                        AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!clip->scaler) return 0;
    uint8_t* planes[4] = {rgb, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    return sws_scale(clip->scaler, source->data, source->linesize, 0, source->height, planes, strides) == height;
}

void Close(ReelsmithClip* clip) {
    if (clip) FreeClip(clip);
}

const ReelsmithMediaApi kApi = {
    REELSMITH_MEDIA_API_VERSION, Open, FrameRate, Size, NextFrame, PictureDuration, SeekToStart, Picture, Close,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ReelsmithMediaApi* reelsmith_media_api(void) { return &kApi; }
