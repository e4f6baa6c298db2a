// The media window's decoding over FFmpeg: opens an AVI file, decodes its video stream picture by picture
// and scales the current picture to RGB. Every failure comes back as a result code, never as a crash, and
// no exception leaves the interface: the steps that allocate (the reasons, the file's layout) are caught
// where they start, in the opening and the reopening of a clip.
#include "platform/media/decoder/media_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/media/decoder/avi_layout.h"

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

constexpr const char* kNoMemory = "there is not enough memory";

}  // namespace

struct ReelsmithClip {
    std::string path;
    int file = -1;  // open until the layout is read
    // The video stream's chunks as the animation control reads them. Usable only when the header list
    // names as many streams as FFmpeg found, so that the stream numbers agree.
    platform::media::AviLayout layout;
    bool layoutUsable = false;
    bool indexChecked = false;
    AVFormatContext* format = nullptr;
    // The file read from start to end without seeking, so that the demuxer takes the frames from "movi"
    // in order and never from the index; only for a file whose index is not right.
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
    // The demuxer counts a stream's frames from the header's dwStart, which the animation control does not
    // read: the timestamp of frame 0, learnt from the first packet and the frame it is the data of.
    std::int64_t firstFrameSlot = 0;  // the first frame with data, in "movi"
    std::int64_t slotZero = AV_NOPTS_VALUE;
    // The end of the last packet read, in the stream's time base; the clip's end when "movi" was not walked.
    std::int64_t lastPacketEnd = AV_NOPTS_VALUE;
    // FFmpeg takes an 8-bit clip's colour table from the end of the format chunk and keeps a palette
    // change that it read last for the first packet after a seek. So each packet of such a clip gets the
    // palette in force at its frame, from the layout: the colour table with the changes before the frame.
    bool ownPalettes = false;
    platform::media::PaletteWords palette{};
    std::size_t nextPaletteChange = 0;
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

void SetReason(char* reason, std::size_t bytes, const char* text) noexcept {
    if (reason && bytes > 0) std::snprintf(reason, bytes, "%s", text);
}

bool UsableSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    return static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

void CloseFile(ReelsmithClip* clip) {
    if (clip->file >= 0) close(clip->file);
    clip->file = -1;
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

// The demuxer corrects the first index entry to the first frame's place and shifts every other entry by
// as much, and drops entries that repeat a place: offsets that are wrong but inside the file give
// pictures read from the wrong places, or too few of them. So the index, as the demuxer holds it, must
// name the frames that "movi" holds, in order, each at its own place, of its size and in its slot.
bool IndexDisagreesWithMovie(const ReelsmithClip* clip) {
    AVStream* stream = clip->format->streams[clip->stream];
    const std::vector<platform::media::AviFrameChunk>& frames = clip->layout.frames;
    int entries = avformat_index_get_entries_count(stream);
    if (entries == 0) return false;  // no index: the demuxer reads "movi" in order by itself
    if (static_cast<std::size_t>(entries) != frames.size()) return true;
    const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
    for (int e = 0; e < entries; ++e) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, e);
        const platform::media::AviFrameChunk& frame = frames[static_cast<std::size_t>(e)];
        if (!first || !entry || entry->pos < 0 || static_cast<std::uint64_t>(entry->pos) != frame.head ||
            entry->size < 0 || static_cast<std::uint32_t>(entry->size) != frame.size ||
            entry->timestamp - first->timestamp != static_cast<std::int64_t>(frame.slot) - frames[0].slot) {
            return true;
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

// A four-character code in quotes when it is printable, else FFmpeg's name of the codec.
std::string CodecName(const AVCodecParameters* parameters) {
    std::string code;
    for (int shift = 0; shift < 32; shift += 8) {
        char c = static_cast<char>((parameters->codec_tag >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) return avcodec_get_name(parameters->codec_id);
        code += c;
    }
    return "'" + code + "'";
}

std::string NoDecoderReason(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO)
            return "its video (" + CodecName(parameters) + ") cannot be decoded here";
    }
    return "its video cannot be decoded here";
}

// The demuxer, its stream information and the best video stream, whose picture size must be usable.
bool OpenDemuxer(ReelsmithClip* clip, std::string& reason) {
    if (!OpenInput(clip)) {
        reason = clip->layout.isAvi ? "it is damaged (its headers cannot be read)" : "it is not an AVI file";
        return false;
    }
    if (avformat_find_stream_info(clip->format, nullptr) < 0) {
        reason = "it is damaged (its streams cannot be read)";
        return false;
    }
    const AVCodec* decoder = nullptr;
    clip->stream = av_find_best_stream(clip->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (clip->stream == AVERROR_STREAM_NOT_FOUND) {
        reason = "it holds no video stream";
        return false;
    }
    if (clip->stream < 0 || !decoder) {
        reason = NoDecoderReason(clip->format);
        return false;
    }
    const AVCodecParameters* parameters = clip->format->streams[clip->stream]->codecpar;
    if (!UsableSize(parameters->width, parameters->height)) {
        reason = parameters->width > 0 && parameters->height > 0
                     ? "its pictures are too large (" + std::to_string(parameters->width) + " x " +
                           std::to_string(parameters->height) + " pixels)"
                     : "it is damaged (its picture size is not usable)";
        return false;
    }
    return true;
}

// A decoder of its own for every pass: decoders of inter frames (RLE8 deltas among them) keep their last
// picture and palette across a flush, so each pass starts from the same empty picture as the first.
bool OpenDecoder(ReelsmithClip* clip) {
    avcodec_free_context(&clip->codec);
    const AVCodecParameters* parameters = clip->format->streams[clip->stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) return false;
    clip->codec = avcodec_alloc_context3(decoder);
    if (!clip->codec) return false;
    if (avcodec_parameters_to_context(clip->codec, parameters) < 0) return false;
    clip->codec->thread_count = 1;  // no decoder threads: pictures come out as soon as their packet went in
    return avcodec_open2(clip->codec, decoder, nullptr) >= 0;
}

void ReadLayout(ReelsmithClip* clip) {
    if (clip->file < 0) return;
    clip->layout = platform::media::ReadAviLayout(clip->file, clip->stream);
    CloseFile(clip);
    clip->layoutUsable = clip->layout.streams == clip->format->nb_streams;
    const AVCodecParameters* parameters = clip->format->streams[clip->stream]->codecpar;
    clip->ownPalettes = clip->layoutUsable && clip->layout.walked && clip->layout.haveColourTable &&
                        parameters->bits_per_coded_sample > 0 && parameters->bits_per_coded_sample <= 8;
}

// Whether the frames must be read from "movi" in order: the index does not agree with it, or, for a file
// too long to walk, cannot be right. Decided once; the frame list is not needed afterwards.
bool ReadsInOrder(ReelsmithClip* clip) {
    if (!clip->indexChecked) {
        bool walked = clip->layoutUsable && clip->layout.walked;
        clip->readInOrder = walked ? IndexDisagreesWithMovie(clip) || IndexCannotBeRight(clip->format)
                                   : IndexCannotBeRight(clip->format);
        clip->indexChecked = true;
        if (walked && !clip->layout.frames.empty()) clip->firstFrameSlot = clip->layout.frames[0].slot;
        std::vector<platform::media::AviFrameChunk>().swap(clip->layout.frames);
    }
    return clip->readInOrder;
}

// Opens the demuxer and the decoder of the best video stream.
bool OpenSession(ReelsmithClip* clip, std::string& reason) {
    if (!OpenDemuxer(clip, reason)) return false;
    ReadLayout(clip);
    if (!clip->inOrderInput && ReadsInOrder(clip)) {
        CloseSession(clip);
        if (!OpenDemuxer(clip, reason)) return false;
    }
    if (!OpenDecoder(clip)) {
        reason = "it is damaged (its video's settings cannot be decoded)";
        return false;
    }
    // Other streams (sound, a second video) are dropped by the demuxer instead of being read and skipped.
    for (unsigned i = 0; i < clip->format->nb_streams; ++i) {
        if (static_cast<int>(i) != clip->stream) clip->format->streams[i]->discard = AVDISCARD_ALL;
    }
    return true;
}

void StartPalette(ReelsmithClip* clip) {
    clip->palette = clip->layout.colourTable;
    clip->nextPaletteChange = 0;
}

void FreeClip(ReelsmithClip* clip) {
    CloseSession(clip);
    CloseFile(clip);
    sws_freeContext(clip->scaler);
    av_packet_free(&clip->packet);
    av_frame_free(&clip->decoded);
    av_frame_free(&clip->current);
    av_frame_free(&clip->upcoming);
    delete clip;
}

// The file must open as a plain file (without waiting, should it be a pipe); what it holds is FFmpeg's
// to say, and the layout's.
bool OpenFile(ReelsmithClip* clip, std::string& reason) {
    clip->file = open(clip->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (clip->file < 0) {
        reason = std::string("it cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat about {};
    if (fstat(clip->file, &about) != 0 || !S_ISREG(about.st_mode)) {
        reason = S_ISDIR(about.st_mode) ? "it is a folder" : "it is not a plain file";
        return false;
    }
    // Whether it is an AVI at all, for the reason when FFmpeg cannot open it.
    clip->layout.isAvi = platform::media::IsAviFile(clip->file);
    return true;
}

// The clip's file, demuxer and decoder; false with the reason. Throws std::bad_alloc when memory runs
// short for a reason or for the file's layout.
bool OpenClip(ReelsmithClip* clip, const char* path, std::string& reason) {
    clip->path = path;
    clip->packet = av_packet_alloc();
    clip->decoded = av_frame_alloc();
    clip->current = av_frame_alloc();
    clip->upcoming = av_frame_alloc();
    if (!clip->packet || !clip->decoded || !clip->current || !clip->upcoming) {
        reason = kNoMemory;
        return false;
    }
    return OpenFile(clip, reason) && OpenSession(clip, reason);
}

ReelsmithClip* Open(const char* path, char* reasonOut, size_t reasonBytes) noexcept {
    SetReason(reasonOut, reasonBytes, "");
    if (!path) return nullptr;
    av_log_set_level(AV_LOG_QUIET);  // damaged files are expected; the window says so itself
    auto* clip = new (std::nothrow) ReelsmithClip;
    if (!clip) {
        SetReason(reasonOut, reasonBytes, kNoMemory);
        return nullptr;
    }
    try {
        std::string reason;
        if (OpenClip(clip, path, reason)) {
            StartPalette(clip);
            return clip;
        }
        SetReason(reasonOut, reasonBytes, reason.c_str());
    } catch (const std::bad_alloc&) {
        SetReason(reasonOut, reasonBytes, kNoMemory);
    }
    FreeClip(clip);
    return nullptr;
}

double FrameRate(const ReelsmithClip* clip) noexcept {
    if (!clip->format) return kFallbackRate;  // a reopening failed
    AVStream* stream = clip->format->streams[clip->stream];
    AVRational guessed = av_guess_frame_rate(clip->format, stream, nullptr);
    if (guessed.num <= 0 || guessed.den <= 0) return kFallbackRate;
    double rate = av_q2d(guessed);
    if (!std::isfinite(rate) || rate < kSlowestRate || rate > kFastestRate) return kFallbackRate;
    return rate;
}

void Size(const ReelsmithClip* clip, int* width, int* height) noexcept {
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

// A packet's timestamp in the stream's time base: AVI frames count one tick each, empty frames included.
std::int64_t PacketTime(const AVPacket* packet) { return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts; }

// The first packet is the data of the first frame that holds any (a file too long to walk starts there).
void NotePacket(ReelsmithClip* clip, const AVPacket* packet) {
    std::int64_t time = PacketTime(packet);
    if (time == AV_NOPTS_VALUE) return;
    if (clip->slotZero == AV_NOPTS_VALUE) clip->slotZero = time - clip->firstFrameSlot;
    std::int64_t end = time + std::max<std::int64_t>(packet->duration, 1);
    if (clip->lastPacketEnd == AV_NOPTS_VALUE || end > clip->lastPacketEnd) clip->lastPacketEnd = end;
}

// A timestamp of the stream as the frame number it stands for.
std::int64_t Slot(const ReelsmithClip* clip, std::int64_t time) {
    return time - (clip->slotZero == AV_NOPTS_VALUE ? 0 : clip->slotZero);
}

// Gives the packet the palette in force at its frame, in place of the one FFmpeg attached, if any.
void GivePalette(ReelsmithClip* clip, AVPacket* packet) {
    if (!clip->ownPalettes) return;
    std::int64_t time = PacketTime(packet);
    if (time != AV_NOPTS_VALUE) {
        std::int64_t slot = Slot(clip, time);
        if (slot >= 0 && slot <= UINT32_MAX)
            ApplyPaletteChanges(clip->layout, static_cast<std::uint32_t>(slot), clip->nextPaletteChange, clip->palette);
    }
    std::size_t size = 0;
    std::uint8_t* palette = av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, &size);
    if (!palette) {
        size = AVPALETTE_SIZE;
        palette = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, size);
    }
    if (palette) std::memcpy(palette, clip->palette.data(), std::min<std::size_t>(size, AVPALETTE_SIZE));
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
        NotePacket(clip, clip->packet);
        if (!IsCutUncompressedPicture(clip, clip->packet)) {
            GivePalette(clip, clip->packet);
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

// A picture's presentation time in seconds from the clip's start; one picture time after the one before
// when the picture carries no timestamp. AVI holds no presentation times, so a picture carries the slot
// of the packet the decoder was given last; a decoder that holds pictures back to reorder them (H.264,
// MPEG-4 with B-frames) gives each one has_b_frames packets late, and that many slots come off.
double PictureTime(const ReelsmithClip* clip, const AVFrame* picture, double timeBefore) {
    const AVStream* stream = clip->format->streams[clip->stream];
    if (picture->best_effort_timestamp == AV_NOPTS_VALUE) return timeBefore + 1.0 / FrameRate(clip);
    std::int64_t slot = Slot(clip, picture->best_effort_timestamp) - clip->codec->has_b_frames;
    return static_cast<double>(slot) * av_q2d(stream->time_base);
}

// The clip's end in seconds from its start: after its last frame, empty ones included, as "movi" holds
// them, or after the last packet read; the stream header's length is not trusted. Negative when unknown.
double ClipEnd(const ReelsmithClip* clip) {
    const AVStream* stream = clip->format->streams[clip->stream];
    std::int64_t end = clip->lastPacketEnd == AV_NOPTS_VALUE ? -1 : Slot(clip, clip->lastPacketEnd);
    if (clip->layoutUsable && clip->layout.walked) end = std::max<std::int64_t>(end, clip->layout.frameSlots);
    if (end <= 0) return -1.0;
    return static_cast<double>(end) * av_q2d(stream->time_base);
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

int NextFrame(ReelsmithClip* clip) noexcept {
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

double PictureDuration(const ReelsmithClip* clip) noexcept {
    double oneFrame = 1.0 / FrameRate(clip);
    if (!clip->format || !clip->started) return oneFrame;
    double until = clip->upcomingResult == REELSMITH_FRAME_READY ? clip->upcomingTime : ClipEnd(clip);
    double duration = until - clip->currentTime;
    // Timestamps that stand still or run backwards (a damaged clip) give the picture one frame time.
    if (!std::isfinite(duration) || duration <= 0) return oneFrame;
    return std::clamp(duration, kShortestPicture, kLongestPicture);
}

// Opens the demuxer and the decoder again from the start; false, with the session closed, when they
// cannot be had, memory for the reason included.
bool ReopenSession(ReelsmithClip* clip) noexcept {
    CloseSession(clip);
    try {
        std::string reason;  // the window keeps the reason it was opened with
        if (OpenSession(clip, reason)) return true;
    } catch (const std::bad_alloc&) {
        // No memory to go on with: the clip ends as one that cannot be decoded.
    }
    CloseSession(clip);
    return false;
}

// Seeking back to the first packet works for indexed files; a file without a usable index is opened
// again, which always starts at its beginning.
int SeekToStart(ReelsmithClip* clip) noexcept {
    av_frame_unref(clip->current);
    av_frame_unref(clip->upcoming);
    clip->started = false;
    bool rewound = false;
    if (clip->codec && !clip->readInOrder) {
        clip->deadline = Clock::now() + kStepTimeLimit;
        rewound = av_seek_frame(clip->format, clip->stream, 0, AVSEEK_FLAG_BACKWARD) >= 0;
    }
    if (rewound) {
        clip->readerFinished = false;
        clip->decoderFinished = false;
        if (!OpenDecoder(clip)) {
            CloseSession(clip);
            return REELSMITH_DECODE_FAILED;
        }
    } else if (!ReopenSession(clip)) {
        return REELSMITH_DECODE_FAILED;
    }
    StartPalette(clip);
    return NextFrame(clip);
}

int Picture(ReelsmithClip* clip, unsigned char* rgb, int width, int height, int stride) noexcept {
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

void Close(ReelsmithClip* clip) noexcept {
    if (clip) FreeClip(clip);
}

const ReelsmithMediaApi kApi = {
    REELSMITH_MEDIA_API_VERSION, Open, FrameRate, Size, NextFrame, PictureDuration, SeekToStart, Picture, Close,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ReelsmithMediaApi* reelsmith_media_api(void) { return &kApi; }
