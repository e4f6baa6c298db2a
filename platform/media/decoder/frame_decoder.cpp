// The frame decoding over FFmpeg: any still image, animation or video, picture by picture, each scaled to
// the first picture's size as 0x00RRGGBB words. Every failure comes back as a code and a reason.
#include "platform/media/decoder/frame_decoder.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Pictures larger than this are refused before anything is decoded or scaled.
constexpr int kMaxPictureSide = 16384;
constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 26;
// A damaged file gives up after this many packets without a picture.
constexpr int kMaxPacketsPerPicture = 4096;
// Pictures decoded ahead of the caller, who converts one while the next ones are decoded.
constexpr std::size_t kPicturesAhead = 4;

struct ReadyPicture {
    std::unique_ptr<std::uint32_t[]> words;  // not zeroed: the scaler writes every word
    double seconds;
};

}  // namespace

struct ReelsmithFrameReader {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    int width = 0;  // the first picture's size
    int height = 0;
    double fallbackSeconds = 0;  // one frame at the stream's own rate, for pictures without a duration
    bool readerFinished = false;

    // The decoding thread fills ready; next_frame takes from it. The fields below are the mutex's.
    std::thread worker;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ReadyPicture> ready;
    int endStatus = REELSMITH_PICTURE_READY;  // how the decoding ended, once it has
    std::string endReason;
    bool stopping = false;
};

namespace {

void SetReason(char* reason, std::size_t bytes, const char* text) {
    if (reason && bytes > 0) std::snprintf(reason, bytes, "%s", text);
}

void SetErrorReason(char* reason, std::size_t bytes, const char* what, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s", what, text);
    SetReason(reason, bytes, line);
}

bool UsableSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    return static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

void FreeReader(ReelsmithFrameReader* reader) {
    if (reader->worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(reader->mutex);
            reader->stopping = true;
        }
        reader->changed.notify_all();
        reader->worker.join();
    }
    avcodec_free_context(&reader->codec);
    avformat_close_input(&reader->format);
    sws_freeContext(reader->scaler);
    av_packet_free(&reader->packet);
    av_frame_free(&reader->decoded);
    delete reader;
}

bool OpenStreams(ReelsmithFrameReader* reader, const char* path, char* reason, std::size_t reasonBytes) {
    int status = avformat_open_input(&reader->format, path, nullptr, nullptr);  // frees format on failure
    if (status < 0) {
        SetErrorReason(reason, reasonBytes, "cannot be decoded", status);
        return false;
    }
    status = avformat_find_stream_info(reader->format, nullptr);
    if (status < 0) {
        SetErrorReason(reason, reasonBytes, "cannot be decoded", status);
        return false;
    }
    const AVCodec* decoder = nullptr;
    reader->stream = av_find_best_stream(reader->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (reader->stream == AVERROR_STREAM_NOT_FOUND) {
        SetReason(reason, reasonBytes, "holds no picture (no video stream)");
        return false;
    }
    if (reader->stream < 0 || !decoder) {
        SetReason(reason, reasonBytes, "holds pictures in a form that cannot be decoded");
        return false;
    }
    AVStream* stream = reader->format->streams[reader->stream];
    // A size of 0 is not known before decoding; the first picture tells it then.
    const int width = stream->codecpar->width, height = stream->codecpar->height;
    if ((width != 0 || height != 0) && !UsableSize(width, height)) {
        SetReason(reason, reasonBytes, "holds pictures too large to decode");
        return false;
    }
    for (unsigned i = 0; i < reader->format->nb_streams; ++i) {
        if (static_cast<int>(i) != reader->stream) reader->format->streams[i]->discard = AVDISCARD_ALL;
    }
    AVRational rate = av_guess_frame_rate(reader->format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) reader->fallbackSeconds = av_q2d(av_inv_q(rate));

    reader->codec = avcodec_alloc_context3(decoder);
    if (!reader->codec || avcodec_parameters_to_context(reader->codec, stream->codecpar) < 0) {
        SetReason(reason, reasonBytes, "cannot be decoded: out of memory");
        return false;
    }
    reader->codec->thread_count = 0;  // as many decoding threads as the machine has cores
    status = avcodec_open2(reader->codec, decoder, nullptr);
    if (status < 0) {
        SetErrorReason(reason, reasonBytes, "cannot be decoded", status);
        return false;
    }
    return true;
}

// Feeds the decoder one packet of the picture stream, or the empty packet that drains it at the end.
void FeedDecoder(ReelsmithFrameReader* reader) {
    if (reader->readerFinished) return;
    if (av_read_frame(reader->format, reader->packet) < 0) {
        reader->readerFinished = true;
        avcodec_send_packet(reader->codec, nullptr);
        return;
    }
    if (reader->packet->stream_index == reader->stream) avcodec_send_packet(reader->codec, reader->packet);
    av_packet_unref(reader->packet);
}

// Decodes the next picture into reader->decoded.
int DecodePicture(ReelsmithFrameReader* reader, char* reason, std::size_t reasonBytes) {
    for (int packets = 0; packets < kMaxPacketsPerPicture; ++packets) {
        int status = avcodec_receive_frame(reader->codec, reader->decoded);
        if (status == 0) {
            if (UsableSize(reader->decoded->width, reader->decoded->height)) return REELSMITH_PICTURE_READY;
            av_frame_unref(reader->decoded);
            continue;
        }
        if (status == AVERROR_EOF) return REELSMITH_NO_MORE_PICTURES;
        if (status != AVERROR(EAGAIN)) {
            SetErrorReason(reason, reasonBytes, "cannot be decoded", status);
            return REELSMITH_PICTURE_FAILED;
        }
        FeedDecoder(reader);
    }
    SetReason(reason, reasonBytes, "cannot be decoded: no picture in thousands of packets");
    return REELSMITH_PICTURE_FAILED;
}

double PictureSeconds(const ReelsmithFrameReader* reader) {
    const AVFrame* picture = reader->decoded;
    AVRational timeBase = reader->format->streams[reader->stream]->time_base;
    if (picture->pkt_duration > 0 && timeBase.num > 0 && timeBase.den > 0) {
        return static_cast<double>(picture->pkt_duration) * av_q2d(timeBase);
    }
    return reader->fallbackSeconds;
}

// Converts the decoded picture to words at the first picture's size.
bool ScalePicture(ReelsmithFrameReader* reader, std::uint32_t* words) {
    const AVFrame* source = reader->decoded;
    auto format = static_cast<AVPixelFormat>(source->format);
    if (!sws_isSupportedInput(format)) return false;
    reader->scaler = sws_getCachedContext(reader->scaler, source->width, source->height, format, reader->width,
                                          reader->height, AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!reader->scaler) return false;
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(words), nullptr, nullptr, nullptr};
    int strides[4] = {4 * reader->width, 0, 0, 0};
    if (sws_scale(reader->scaler, source->data, source->linesize, 0, source->height, planes, strides) != reader->height)
        return false;
    // The fourth byte of each word is left undefined by the scaler; the words keep it 0.
    const std::size_t count = static_cast<std::size_t>(reader->width) * reader->height;
    for (std::size_t i = 0; i < count; ++i) words[i] &= 0x00FFFFFFu;
    return true;
}

// The decoding thread: the picture that Open decoded, then every other, each scaled as it comes, at most
// kPicturesAhead ahead of the caller.
void DecodeAhead(ReelsmithFrameReader* reader) {
    char reason[256] = {};
    int status = REELSMITH_PICTURE_READY;
    for (;;) {
        if (!reader->decoded->data[0]) status = DecodePicture(reader, reason, sizeof reason);
        if (status != REELSMITH_PICTURE_READY) break;
        const std::size_t count = static_cast<std::size_t>(reader->width) * reader->height;
        ReadyPicture picture{std::unique_ptr<std::uint32_t[]>(new (std::nothrow) std::uint32_t[count]),
                             PictureSeconds(reader)};
        bool scaled = picture.words && ScalePicture(reader, picture.words.get());
        av_frame_unref(reader->decoded);
        if (!scaled) {
            status = REELSMITH_PICTURE_FAILED;
            SetReason(reason, sizeof reason, "cannot be decoded: its pictures cannot be converted to colours");
            break;
        }
        std::unique_lock<std::mutex> lock(reader->mutex);
        reader->changed.wait(lock, [&] { return reader->ready.size() < kPicturesAhead || reader->stopping; });
        if (reader->stopping) return;
        try {
            reader->ready.push_back(std::move(picture));
        } catch (const std::bad_alloc&) {
            reader->endStatus = REELSMITH_PICTURE_FAILED;
            reader->endReason = "cannot be decoded: out of memory";
            reader->changed.notify_all();
            return;
        }
        lock.unlock();
        reader->changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(reader->mutex);
    reader->endStatus = status;
    reader->endReason = reason;
    reader->changed.notify_all();
}

ReelsmithFrameReader* Open(const char* path, char* reason, size_t reasonBytes) {
    SetReason(reason, reasonBytes, "");
    if (!path) return nullptr;
    av_log_set_level(AV_LOG_QUIET);  // the reason is told by the caller, once
    auto* reader = new (std::nothrow) ReelsmithFrameReader;
    if (!reader) return nullptr;
    reader->packet = av_packet_alloc();
    reader->decoded = av_frame_alloc();
    if (!reader->packet || !reader->decoded) {
        SetReason(reason, reasonBytes, "cannot be decoded: out of memory");
        FreeReader(reader);
        return nullptr;
    }
    if (!OpenStreams(reader, path, reason, reasonBytes)) {
        FreeReader(reader);
        return nullptr;
    }
    // The first picture fixes the size, so it is decoded now; next_frame hands it out first.
    int first = DecodePicture(reader, reason, reasonBytes);
    if (first != REELSMITH_PICTURE_READY) {
        if (first == REELSMITH_NO_MORE_PICTURES) SetReason(reason, reasonBytes, "holds no picture that can be decoded");
        FreeReader(reader);
        return nullptr;
    }
    reader->width = reader->decoded->width;
    reader->height = reader->decoded->height;
    try {
        reader->worker = std::thread(DecodeAhead, reader);
    } catch (const std::exception&) {
        SetReason(reason, reasonBytes, "cannot be decoded: no thread to decode it on");
        FreeReader(reader);
        return nullptr;
    }
    return reader;
}

void Size(const ReelsmithFrameReader* reader, int* width, int* height) {
    *width = reader->width;
    *height = reader->height;
}

int NextFrame(ReelsmithFrameReader* reader, uint32_t* words, double* seconds, char* reason, size_t reasonBytes) {
    SetReason(reason, reasonBytes, "");
    std::unique_lock<std::mutex> lock(reader->mutex);
    reader->changed.wait(lock, [&] { return !reader->ready.empty() || reader->endStatus != REELSMITH_PICTURE_READY; });
    if (reader->ready.empty()) {
        SetReason(reason, reasonBytes, reader->endReason.c_str());
        return reader->endStatus;
    }
    ReadyPicture picture = std::move(reader->ready.front());
    reader->ready.pop_front();
    lock.unlock();
    reader->changed.notify_all();
    std::memcpy(words, picture.words.get(), static_cast<std::size_t>(reader->width) * reader->height * sizeof *words);
    *seconds = picture.seconds;
    return REELSMITH_PICTURE_READY;
}

void Close(ReelsmithFrameReader* reader) {
    if (reader) FreeReader(reader);
}

const ReelsmithFramesApi kApi = {REELSMITH_FRAMES_API_VERSION, Open, Size, NextFrame, Close};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ReelsmithFramesApi* reelsmith_frames_api(void) {
    return &kApi;
}
