// The frame decoding over FFmpeg: any still image, animation or video, picture by picture, each scaled to
// the first picture's size as 0x00RRGGBB words. Every failure comes back as a code and a reason; a file
// that is cut short or fails its checks is refused as damaged, never passed off as a shorter good one.
// No exception leaves the interface or the decoding thread: reasons are written into fixed buffers, and
// the one allocation that can throw, the reader's own, is caught.
#include "platform/media/decoder/frame_decoder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/image/rle_decoder.h"
#include "platform/media/decoder/file_ends.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/memory/kept_pictures.h"

namespace {

// Pictures larger than this are refused before anything is decoded or scaled.
constexpr int kMaxPictureSide = 16384;
constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 26;
// A damaged file gives up after this many packets without a picture.
constexpr int kMaxPacketsPerPicture = 4096;
// Pictures decoded ahead of the caller, who converts one while the next ones are decoded.
constexpr std::size_t kPicturesAhead = 4;
// A damaged picture is an error, not a picture drawn around its damage: checksums are checked and a
// bitstream or buffer that breaks the format's rules fails; a picture the decoder could only conceal is
// refused (DecodePicture).
constexpr int kErrorChecks = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
// The decoders that AV_EF_EXPLODE makes stop at the first damage with the error that caused it, instead
// of concealing it, measured to take every good file of ours and FFmpeg's as before: H.264 then tells a
// picture it could not allocate as memory, not as damage, and PNG fails a chunk whatever chunk fails its
// checksum. Not every decoder: ImageMagick's TIFF files carry an orientation tag that FFmpeg's TIFF
// decoder does not know, and fail with it; MPEG-4 part 2, stopped on a picture cut short, hands out an
// empty picture when drained, which FFmpeg 5.1 aborts the process on.
constexpr AVCodecID kStopAtDamage[] = {AV_CODEC_ID_H264, AV_CODEC_ID_PNG, AV_CODEC_ID_APNG};

constexpr std::size_t kReasonBytes = 256;
constexpr const char* kNotDecoded = "cannot be decoded";
constexpr const char* kNoMemory = "cannot be decoded: not enough memory";

// A kept picture as the decoder gave it: this head, then its planes from an aligned offset, each row
// aligned as the decoder's own are, so that the scaler takes the same path with them.
struct KeptHead {
    std::int32_t format;
    std::int32_t width;
    std::int32_t height;
    double seconds;
};
constexpr int kKeptAlignment = 64;

// A picture's rows as the scaler writes them: av_malloc'd, the reader's scaledStride a row and one row
// more (ScaledRowsBytes). Not zeroed: the scaler writes every word that is read.
struct AvFree {
    void operator()(std::uint8_t* bytes) const noexcept { av_free(bytes); }
};
using ScaledRows = std::unique_ptr<std::uint8_t[], AvFree>;

struct ReadyPicture {
    ScaledRows rows;
    double seconds = 0;
    bool alpha = false;  // the rows' fourth bytes are the picture's alpha, not undefined
};

// Rows handed back by next_frame for the decoding thread to scale into again: one for each picture
// ahead, one being scaled and one being copied out, so that no picture costs a fresh buffer.
constexpr std::size_t kSpareRows = kPicturesAhead + 2;

}  // namespace

struct ReelsmithFrameReader {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    SwsContext* scaler = nullptr;
    // The scaler writes its rows into ScaledRows, not into the caller's words: its vector code stores
    // whole blocks of pixels, past the end of a row whose width is not a multiple of them, and the
    // caller's words end where the picture does. These rows are next_frame's own, without the thread.
    ScaledRows scaled;
    int scaledStride = 0;
    int stream = -1;
    int width = 0;  // the first picture's size
    int height = 0;
    bool hasAlpha = false;  // the first picture's pixels carry an opacity
    double fallbackSeconds = 0;  // one frame at the stream's own rate, for pictures without a duration
    bool readerFinished = false;
    bool packetWaiting = false;  // the packet in packet was not taken by the decoder yet
    int packets = 0;             // packets of the picture stream read so far
    int pictures = 0;            // pictures the decoder gave so far
    std::int64_t pictureEnd = AV_NOPTS_VALUE;  // the latest end of a packet, in the stream's time base
    // With keep set, every decoded picture is kept as the decoder gave it; once the file has been read to
    // its end, replaying hands the kept pictures out again instead of decoding the file a second time.
    bool keep = false;
    bool replaying = false;
    std::unique_ptr<platform::KeptPictures> kept;
    std::uint8_t* keptRecord = nullptr;  // av_malloc'd, kKeptAlignment-aligned, keptRecordBytes long
    std::size_t keptRecordBytes = 0;
    // The file ends before its structure does, though the place where is not known before its pictures
    // are read (Matroska, MPEG-TS): the first failure, or the end, is told as the cut.
    bool cutShort = false;
    // The decoder could not have the memory for a picture: FFmpeg's H.264 decoder tells that as data
    // it cannot decode ("no frame!"), so a failure after it is told as memory. Set on the decoder's threads.
    std::atomic<bool> bufferFailed{false};
    // The file is decoded on the decoder's frame threads until anything goes wrong; then it is decoded
    // again from its start on one thread, which gives the verdict (DecodePicture).
    bool oneThread = false;
    // The file is read from the descriptor it was opened with (owned; -1 once closed), at inputPosition,
    // through input, never opened again by its name, which only hints at its format.
    int file = -1;
    std::string name;
    AVIOContext* input = nullptr;
    std::int64_t inputPosition = 0;
    // The decoder's threads reported an error while they decoded this file (CatchDecoderReports).
    std::atomic<bool> errorReported{false};
    // RLE8 frames are checked as the animation control reads them; FFmpeg's decoder passes runs that
    // overrun their rows and frames without their end code. Null for other frames.
    std::unique_ptr<std::uint8_t[]> rleIndices;

    // The decoding thread fills ready; next_frame takes from it. The fields below are the mutex's. Without
    // that thread (none could be started), next_frame decodes each picture itself.
    std::thread worker;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ReadyPicture> ready;
    ScaledRows spareRows[kSpareRows];
    std::size_t spareCount = 0;
    int endStatus = REELSMITH_PICTURE_READY;  // how the decoding ended, once it has
    char endReason[kReasonBytes] = {};
    bool stopping = false;
};

namespace {

void SetReason(char* reason, std::size_t bytes, const char* text) noexcept {
    if (reason && bytes > 0) std::snprintf(reason, bytes, "%s", text);
}

void SetErrorReason(char* reason, std::size_t bytes, const char* what, int error) noexcept {
    if (error == AVERROR(ENOMEM)) {
        SetReason(reason, bytes, kNoMemory);
        return;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    if (reason && bytes > 0) std::snprintf(reason, bytes, "%s: %s", what, text);
}

// A reason about one picture of the file: the text before its number and the text after it.
void SetPictureReason(char* reason, std::size_t bytes, const char* before, int picture, const char* after) noexcept {
    if (reason && bytes > 0) std::snprintf(reason, bytes, "%s%d%s", before, picture, after);
}

// The reason of a file that ends after the given number of whole pictures, before its structure does.
void SetCutAfter(char* reason, std::size_t bytes, int wholePictures) noexcept {
    if (wholePictures == 0) {
        SetReason(reason, bytes, "is cut short: it ends before its first picture");
        return;
    }
    SetPictureReason(reason, bytes, "is cut short: it breaks off after picture ", wholePictures, "");
}

// Why a file cannot be opened: FFmpeg's error, or the cut that its structure showed.
void SetOpenError(const ReelsmithFrameReader* reader, char* reason, std::size_t bytes, int error) noexcept {
    if (reader->cutShort && error != AVERROR(ENOMEM)) {
        SetCutAfter(reason, bytes, 0);
        return;
    }
    SetErrorReason(reason, bytes, kNotDecoded, error);
}

bool UsableSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    return static_cast<std::int64_t>(width) * height <= kMaxPicturePixels;
}

// The reader whose decoder runs on frame threads now, whose decoder's error reports are caught. One at a
// time: the module decodes one file at a time, and a second reader meanwhile decodes on one thread.
std::atomic<ReelsmithFrameReader*> threadedReader{nullptr};

// FFmpeg's log, through which the frame threads' decoders report damage: an error, or the concealment of
// damage that is only told as information ("concealing 31 DC, 31 AC, 31 MV errors in I frame"), from a
// codec context of the threaded reader's marks its file; everything else goes on as FFmpeg would log it.
void CatchDecoderReports(void* context, int level, const char* format, va_list arguments) {
    ReelsmithFrameReader* reader = threadedReader.load();
    const bool damage = level <= AV_LOG_ERROR || (format && std::strncmp(format, "concealing ", 11) == 0);
    if (reader && context && damage && *static_cast<const AVClass**>(context) == avcodec_get_class() &&
        static_cast<const AVCodecContext*>(context)->opaque == reader) {
        reader->errorReported = true;
        return;
    }
    av_log_default_callback(context, level, format, arguments);
}

void StopCatchingReports(ReelsmithFrameReader* reader) {
    ReelsmithFrameReader* expected = reader;
    threadedReader.compare_exchange_strong(expected, nullptr);
}

// ---- The file, read through its descriptor ----------------------------------------------------------

int ReadFileInput(void* opaque, std::uint8_t* buffer, int bytes) {
    auto* reader = static_cast<ReelsmithFrameReader*>(opaque);
    for (;;) {
        const ssize_t got = pread(reader->file, buffer, static_cast<std::size_t>(bytes), reader->inputPosition);
        if (got > 0) {
            reader->inputPosition += got;
            return static_cast<int>(got);
        }
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

// Seeks as a plain file's descriptor would, its size told as the file's size now.
std::int64_t SeekFileInput(void* opaque, std::int64_t offset, int whence) {
    auto* reader = static_cast<ReelsmithFrameReader*>(opaque);
    whence &= ~AVSEEK_FORCE;
    struct stat status;
    if ((whence == AVSEEK_SIZE || whence == SEEK_END) && fstat(reader->file, &status) != 0) return AVERROR(errno);
    if (whence == AVSEEK_SIZE) return status.st_size;
    std::int64_t from = 0;
    if (whence == SEEK_CUR) {
        from = reader->inputPosition;
    } else if (whence == SEEK_END) {
        from = status.st_size;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (offset < -from || offset > INT64_MAX - from) return AVERROR(EINVAL);
    reader->inputPosition = from + offset;
    return reader->inputPosition;
}

// FFmpeg's reading of the file, from its start, in a buffer as large as FFmpeg's own for a file.
bool OpenFileInput(ReelsmithFrameReader* reader) {
    constexpr int kInputBufferBytes = 32768;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kInputBufferBytes));
    if (!buffer) return false;
    reader->inputPosition = 0;
    reader->input = avio_alloc_context(buffer, kInputBufferBytes, 0, reader, ReadFileInput, nullptr, SeekFileInput);
    if (!reader->input) av_free(buffer);
    return reader->input != nullptr;
}

// Closes FFmpeg's reading of the file, which leaves a reading of the caller's own (AVFMT_FLAG_CUSTOM_IO) to
// the caller; the descriptor stays open.
void CloseFileInput(ReelsmithFrameReader* reader) {
    avformat_close_input(&reader->format);
    if (reader->input) av_freep(&reader->input->buffer);  // FFmpeg may have replaced the buffer given
    avio_context_free(&reader->input);
}

void CloseFile(ReelsmithFrameReader* reader) {
    CloseFileInput(reader);
    if (reader->file >= 0) close(reader->file);
    reader->file = -1;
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
    StopCatchingReports(reader);
    avcodec_free_context(&reader->codec);
    CloseFile(reader);
    sws_freeContext(reader->scaler);
    av_packet_free(&reader->packet);
    av_frame_free(&reader->decoded);
    av_freep(&reader->keptRecord);
    delete reader;
}

// The decoder's buffers for its pictures, as FFmpeg gives them, with a failure noted.
int TakePictureBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
    const int status = avcodec_default_get_buffer2(codec, frame, flags);
    if (status < 0) static_cast<ReelsmithFrameReader*>(codec->opaque)->bufferFailed = true;
    return status;
}

// Codecs decoded on frame threads, as FFmpeg itself decodes them: with them the 10 s 640 x 480 H.264
// clip saves about a quarter faster. Their error reports are caught from every thread, and any failure or
// report sends the file to one thread from its start (DecodePicture), for one verdict on any core count.
constexpr AVCodecID kFrameThreaded[] = {AV_CODEC_ID_H264};

// Opens the decoder on the calling thread (the decoding thread), with its frame threads where the codec
// has them, unless the file is to be decoded on one thread or another reader has them now. On one
// thread FFmpeg's H.264 decoder also looks for slices that end early, which slice threads do not.
int OpenDecoderOn(ReelsmithFrameReader* reader, const AVCodec* decoder, const AVStream* stream, bool threads) {
    reader->codec = avcodec_alloc_context3(decoder);
    if (!reader->codec) return AVERROR(ENOMEM);
    int status = avcodec_parameters_to_context(reader->codec, stream->codecpar);
    if (status < 0) return status;
    reader->codec->thread_count = threads ? 0 : 1;  // 0: as many as FFmpeg takes for the cores it may use
    reader->codec->thread_type = FF_THREAD_FRAME;
    reader->codec->opaque = reader;
    reader->codec->get_buffer2 = TakePictureBuffer;
    reader->codec->err_recognition = kErrorChecks;
    if (std::find(std::begin(kStopAtDamage), std::end(kStopAtDamage), decoder->id) != std::end(kStopAtDamage))
        reader->codec->err_recognition |= AV_EF_EXPLODE;
    return avcodec_open2(reader->codec, decoder, nullptr);
}

int OpenDecoder(ReelsmithFrameReader* reader, const AVCodec* decoder, const AVStream* stream) {
    static const bool catching = (av_log_set_callback(CatchDecoderReports), true);
    (void)catching;
    ReelsmithFrameReader* none = nullptr;
    const bool threads = !reader->oneThread &&
                         std::find(std::begin(kFrameThreaded), std::end(kFrameThreaded), decoder->id) !=
                             std::end(kFrameThreaded) &&
                         threadedReader.compare_exchange_strong(none, reader);
    reader->oneThread = !threads;
    int status = OpenDecoderOn(reader, decoder, stream, threads);
    if (status >= 0 || !threads) return status;
    // The threads could not be had (a tight memory limit): one thread then.
    StopCatchingReports(reader);
    avcodec_free_context(&reader->codec);
    reader->oneThread = true;
    return OpenDecoderOn(reader, decoder, stream, false);
}

// The file's own structure, where FFmpeg's reading does not tell a cut or a failed checksum: a file is
// refused at once where the picture it breaks at is known, else the cut is told at the first failure or
// at the end of its pictures.
bool StructureWhole(ReelsmithFrameReader* reader, char* reason, std::size_t reasonBytes) {
    const platform::media::FileEnds ends = platform::media::CheckFileEnds(reader->file);
    if (ends.verdict == platform::media::FileEnds::kWhole) return true;
    if (ends.verdict == platform::media::FileEnds::kDamaged) {
        char after[sizeof ends.detail + 1];
        std::snprintf(after, sizeof after, " %s", ends.detail);
        SetPictureReason(reason, reasonBytes, "is damaged: picture ", ends.picture, after);
        return false;
    }
    if (ends.picture == 0) {
        reader->cutShort = true;
        return true;
    }
    if (ends.insidePicture) {
        SetPictureReason(reason, reasonBytes, "is cut short: it ends inside picture ", ends.picture, "");
    } else {
        SetCutAfter(reason, reasonBytes, ends.picture - 1);
    }
    return false;
}

// RLE8 frames get the buffer their check decodes into.
bool PrepareRleCheck(ReelsmithFrameReader* reader, const AVCodecParameters* parameters) {
    if (parameters->codec_id != AV_CODEC_ID_MSRLE || parameters->bits_per_coded_sample != 8) return true;
    if (!UsableSize(parameters->width, parameters->height)) return true;  // the decoder refuses it
    reader->rleIndices.reset(
        new (std::nothrow) std::uint8_t[static_cast<std::size_t>(parameters->width) * parameters->height]);
    return reader->rleIndices != nullptr;
}

bool OpenStreams(ReelsmithFrameReader* reader, char* reason, std::size_t reasonBytes) {
    if (!StructureWhole(reader, reason, reasonBytes)) return false;
    reader->format = avformat_alloc_context();
    if (!reader->format || !OpenFileInput(reader)) {
        SetReason(reason, reasonBytes, kNoMemory);
        return false;
    }
    reader->format->error_recognition = kErrorChecks;
    reader->format->pb = reader->input;
    // Frees format on failure; the name is only the format's hint, the file is read through input.
    int status = avformat_open_input(&reader->format, reader->name.c_str(), nullptr, nullptr);
    if (status < 0) {
        SetOpenError(reader, reason, reasonBytes, status);
        return false;
    }
    status = avformat_find_stream_info(reader->format, nullptr);
    if (status < 0) {
        SetOpenError(reader, reason, reasonBytes, status);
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
    if (!PrepareRleCheck(reader, stream->codecpar)) {
        SetReason(reason, reasonBytes, kNoMemory);
        return false;
    }
    for (unsigned i = 0; i < reader->format->nb_streams; ++i) {
        if (static_cast<int>(i) != reader->stream) reader->format->streams[i]->discard = AVDISCARD_ALL;
    }
    AVRational rate = av_guess_frame_rate(reader->format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) reader->fallbackSeconds = av_q2d(av_inv_q(rate));

    status = OpenDecoder(reader, decoder, stream);
    if (status < 0) {
        SetErrorReason(reason, reasonBytes, kNotDecoded, status);
        return false;
    }
    return true;
}

// Whether the program's address space is within a few pictures' worth of its limit. Some of the
// decoder's allocations that fail there are told as invalid data, not as a lack of memory; a file is
// not called damaged for what a limit did.
bool NearAddressSpaceLimit() noexcept {
    constexpr std::uint64_t kMargin = std::uint64_t{32} << 20;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    // Read without the C library's buffers, which a program short of memory may not get.
    const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0) return false;
    char text[64] = {};
    const ssize_t got = read(statm, text, sizeof text - 1);
    close(statm);
    if (got <= 0) return false;
    const std::uint64_t pages = std::strtoull(text, nullptr, 10);
    const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return used + kMargin > static_cast<std::uint64_t>(limit.rlim_cur);
}

// The reason for damage found at a picture: "is damaged: picture N" and what is wrong with it, or, in a
// file known to be cut short, that it ends inside that picture.
void SetDamage(const ReelsmithFrameReader* reader, char* reason, std::size_t bytes, int picture,
               const char* after) noexcept {
    if (reader->bufferFailed || NearAddressSpaceLimit()) {
        SetPictureReason(reason, bytes, "cannot be decoded: not enough memory for picture ", picture, "");
        return;
    }
    if (reader->cutShort) {
        SetPictureReason(reason, bytes, "is cut short: it ends inside picture ", picture, "");
        return;
    }
    SetPictureReason(reason, bytes, "is damaged: picture ", picture, after);
}

// Why a picture could not be read (reading is true) or decoded, told by the library's error: only data
// that breaks the format's rules makes the file damaged; memory, a feature the decoder lacks or a read
// error of the system say so instead.
void SetPictureError(const ReelsmithFrameReader* reader, char* reason, std::size_t bytes, int picture, bool reading,
                     int error) noexcept {
    if (error == AVERROR(ENOMEM)) {
        SetPictureReason(reason, bytes, "cannot be decoded: not enough memory for picture ", picture, "");
        return;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    char after[kReasonBytes];
    std::snprintf(after, sizeof after, " cannot be %s (%s)", reading ? "read" : "decoded", text);
    if (error == AVERROR_INVALIDDATA || error == AVERROR_EOF) {
        SetDamage(reader, reason, bytes, picture, after);
        return;
    }
    SetPictureReason(reason, bytes, "picture ", picture, after);
}

// Where the picture stream ends by what its header declares, in the stream's time base. An AVI declares
// its frame count, one tick each, empty frames included; FFmpeg makes the stream's duration that of the
// frames it found when the file has no index, so the count stands for it there.
std::int64_t DeclaredEnd(const ReelsmithFrameReader* reader) {
    const AVStream* stream = reader->format->streams[reader->stream];
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    std::int64_t length = std::max<std::int64_t>(stream->duration, 0);
    if (std::string_view(reader->format->iformat->name) == "avi") length = std::max(length, stream->nb_frames);
    return start + length;
}

// At the end of the file: whether it holds fewer pictures than its header declares, which reach less far
// than the duration it declares (an AVI may declare a frame that it leaves empty, and shows as a gap).
bool EndsShortOfItsHeader(const ReelsmithFrameReader* reader) {
    const AVStream* stream = reader->format->streams[reader->stream];
    if (stream->nb_frames <= reader->packets) return false;
    if (reader->pictureEnd == AV_NOPTS_VALUE) return true;
    return reader->pictureEnd < DeclaredEnd(reader);
}

// Notes where the packets of the picture stream reach, for the end-of-file check.
void NotePacket(ReelsmithFrameReader* reader, const AVPacket* packet) {
    ++reader->packets;
    if (packet->pts == AV_NOPTS_VALUE) return;
    const std::int64_t end = packet->pts + std::max<std::int64_t>(packet->duration, 0);
    if (reader->pictureEnd == AV_NOPTS_VALUE || end > reader->pictureEnd) reader->pictureEnd = end;
}

// Whether an RLE8 frame keeps to its rows and ends with its end code, as the animation control reads
// it; an empty packet repeats the frame before.
bool RleFrameWhole(ReelsmithFrameReader* reader, const AVPacket* packet) {
    if (!reader->rleIndices || packet->size == 0) return true;
    const AVCodecParameters* parameters = reader->format->streams[reader->stream]->codecpar;
    platform::ByteCursor cursor(packet->data, static_cast<std::size_t>(packet->size));
    return platform::DecodeRle(cursor, BI_RLE8, parameters->width, parameters->height,
                               platform::RleInput::kClipFrame, reader->rleIndices.get());
}

// Reads the next packet of the picture stream into reader->packet; at the end of the file, sends the empty
// packet that drains the decoder. False, with the reason, for a file that ends inside a picture, is cut
// short of what its header declares, or cannot be read on.
bool ReadPacket(ReelsmithFrameReader* reader, char* reason, std::size_t reasonBytes) {
    for (;;) {
        int status = av_read_frame(reader->format, reader->packet);
        if (status == AVERROR_EOF) {
            if (reader->cutShort) {
                SetCutAfter(reason, reasonBytes, reader->packets);
                return false;
            }
            if (EndsShortOfItsHeader(reader)) {
                SetPictureReason(reason, reasonBytes, "is cut short: it breaks off at picture ", reader->packets + 1,
                                 "");
                return false;
            }
            reader->readerFinished = true;
            avcodec_send_packet(reader->codec, nullptr);
            return true;
        }
        if (status < 0) {
            SetPictureError(reader, reason, reasonBytes, reader->packets + 1, true, status);
            return false;
        }
        if (reader->packet->stream_index != reader->stream) {
            av_packet_unref(reader->packet);
            continue;
        }
        NotePacket(reader, reader->packet);
        if (reader->packet->flags & AV_PKT_FLAG_CORRUPT) {
            // The demuxer read less than the picture's size: the file ends there (the read met its end, or the
            // packet reaches it), or holds damage.
            AVIOContext* file = reader->format->pb;
            const AVPacket* packet = reader->packet;
            const bool atEnd =
                file && (avio_feof(file) || (packet->pos >= 0 && packet->pos + packet->size >= avio_size(file)));
            av_packet_unref(reader->packet);
            if (atEnd) {
                SetPictureReason(reason, reasonBytes, "is cut short: it ends inside picture ", reader->packets, "");
            } else {
                SetDamage(reader, reason, reasonBytes, reader->packets, " is broken in the file");
            }
            return false;
        }
        if (!RleFrameWhole(reader, reader->packet)) {
            av_packet_unref(reader->packet);
            SetDamage(reader, reason, reasonBytes, reader->packets,
                      " is broken in the file (its runs leave the picture or lack their end code)");
            return false;
        }
        reader->packetWaiting = true;
        return true;
    }
}

// Feeds the decoder the next packet of the picture stream (the one it could not take yet, if any), or the
// empty packet that drains it at the end.
bool FeedDecoder(ReelsmithFrameReader* reader, char* reason, std::size_t reasonBytes) {
    if (reader->readerFinished) return true;
    if (!reader->packetWaiting && !ReadPacket(reader, reason, reasonBytes)) return false;
    if (!reader->packetWaiting) return true;  // the end was reached
    int status = avcodec_send_packet(reader->codec, reader->packet);
    if (status == AVERROR(EAGAIN)) return true;  // given again once a picture has been taken
    reader->packetWaiting = false;
    av_packet_unref(reader->packet);
    if (status < 0) {
        // The picture that this error stops is the next one to come out, whatever the decoder's delay.
        SetPictureError(reader, reason, reasonBytes, reader->pictures + 1, false, status);
        return false;
    }
    return true;
}

// Decodes the next picture into reader->decoded.
int DecodeOnce(ReelsmithFrameReader* reader, char* reason, std::size_t reasonBytes) {
    for (int packets = 0; packets < kMaxPacketsPerPicture; ++packets) {
        int status = avcodec_receive_frame(reader->codec, reader->decoded);
        if (status == 0) {
            const AVFrame* picture = reader->decoded;
            if (picture->decode_error_flags != 0 || (picture->flags & AV_FRAME_FLAG_CORRUPT)) {
                av_frame_unref(reader->decoded);
                SetDamage(reader, reason, reasonBytes, reader->pictures + 1, " cannot be decoded whole");
                return REELSMITH_PICTURE_FAILED;
            }
            if (UsableSize(picture->width, picture->height)) {
                ++reader->pictures;
                return REELSMITH_PICTURE_READY;
            }
            av_frame_unref(reader->decoded);
            continue;
        }
        if (status == AVERROR_EOF) return REELSMITH_NO_MORE_PICTURES;
        if (status != AVERROR(EAGAIN)) {
            SetPictureError(reader, reason, reasonBytes, reader->pictures + 1, false, status);
            return REELSMITH_PICTURE_FAILED;
        }
        if (!FeedDecoder(reader, reason, reasonBytes)) return REELSMITH_PICTURE_FAILED;
    }
    SetReason(reason, reasonBytes, "cannot be decoded: no picture in thousands of packets");
    return REELSMITH_PICTURE_FAILED;
}

// Opens the file again, to decode it from its start on one thread, with what was read of it forgotten.
bool ReopenOnOneThread(ReelsmithFrameReader* reader, char* reason, std::size_t reasonBytes) {
    StopCatchingReports(reader);
    avcodec_free_context(&reader->codec);
    CloseFileInput(reader);
    av_packet_unref(reader->packet);
    av_frame_unref(reader->decoded);
    reader->rleIndices.reset();
    reader->readerFinished = reader->packetWaiting = reader->cutShort = false;
    reader->bufferFailed = reader->errorReported = false;
    reader->packets = reader->pictures = 0;
    reader->pictureEnd = AV_NOPTS_VALUE;
    reader->oneThread = true;
    return OpenStreams(reader, reason, reasonBytes);
}

// Decodes the next picture into reader->decoded. On frame threads, FFmpeg's H.264 decoder may mark a
// concealed picture only after another thread has taken it for output, and it stops at damage at
// whichever picture a thread is on: so once anything fails or is reported, the file is decoded again
// from its start on one thread, past the pictures already handed out (the same on any thread count),
// and its verdict, whatever the threads saw, is the one-thread decoder's. The reports of a picture
// handed out before them are all in by the end of the file, which is checked so too.
int DecodePicture(ReelsmithFrameReader* reader, char* reason, std::size_t reasonBytes) {
    int status = DecodeOnce(reader, reason, reasonBytes);
    if (reader->oneThread || (status != REELSMITH_PICTURE_FAILED && !reader->errorReported)) return status;
    const int handedOut = reader->pictures - (status == REELSMITH_PICTURE_READY ? 1 : 0);
    SetReason(reason, reasonBytes, "");
    if (!ReopenOnOneThread(reader, reason, reasonBytes)) return REELSMITH_PICTURE_FAILED;
    for (int picture = 0; picture < handedOut; ++picture) {
        status = DecodeOnce(reader, reason, reasonBytes);
        if (status != REELSMITH_PICTURE_READY) return status;
        av_frame_unref(reader->decoded);
    }
    return DecodeOnce(reader, reason, reasonBytes);
}

double PictureSeconds(const ReelsmithFrameReader* reader) {
    const AVFrame* picture = reader->decoded;
    AVRational timeBase = reader->format->streams[reader->stream]->time_base;
    if (picture->pkt_duration > 0 && timeBase.num > 0 && timeBase.den > 0) {
        return static_cast<double>(picture->pkt_duration) * av_q2d(timeBase);
    }
    return reader->fallbackSeconds;
}

bool FormatHasAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    return described && (described->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// The scaler's rows for a picture at the first picture's size: a stride of whole 64-byte blocks and one
// row more, so that no store of the scaler's leaves the buffer. Null without the memory.
ScaledRows NewScaledRows(const ReelsmithFrameReader* reader) noexcept {
    const std::size_t bytes =
        static_cast<std::size_t>(reader->scaledStride) * (static_cast<std::size_t>(reader->height) + 1);
    return ScaledRows(static_cast<std::uint8_t*>(av_malloc(bytes)));
}

// Converts a picture's planes to rows of words at the first picture's size, into the picture's rows.
bool ScalePlanes(ReelsmithFrameReader* reader, const std::uint8_t* const data[4], const int linesize[4],
                 AVPixelFormat format, int width, int height, ReadyPicture& picture) {
    if (!picture.rows || !sws_isSupportedInput(format)) return false;
    picture.alpha = reader->hasAlpha && FormatHasAlpha(format);
    reader->scaler = sws_getCachedContext(reader->scaler, width, height, format, reader->width, reader->height,
                                          picture.alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr,
                                          nullptr, nullptr);
    if (!reader->scaler) return false;
    std::uint8_t* planes[4] = {picture.rows.get(), nullptr, nullptr, nullptr};
    int strides[4] = {reader->scaledStride, 0, 0, 0};
    return sws_scale(reader->scaler, data, linesize, 0, height, planes, strides) == reader->height;
}

// Copies scaled rows out to the caller's words, with the fourth byte of each made in the same pass: a
// picture with an opacity keeps it there as its transparency, 255 less its alpha, so that opaque words are
// plain colours; otherwise the fourth byte, which the scaler leaves undefined, is 0.
void CopyOutWords(const ReelsmithFrameReader* reader, const ReadyPicture& picture, std::uint32_t* words) noexcept {
    const std::uint8_t* rows = picture.rows.get();
    const std::uint32_t flip = picture.alpha ? 0xFF000000u : 0;
    const std::uint32_t keep = picture.alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    const std::size_t rowWords = static_cast<std::size_t>(reader->width);
    for (int y = 0; y < reader->height; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(rows + static_cast<std::size_t>(y) * reader->scaledStride);
        std::uint32_t* out = words + static_cast<std::size_t>(y) * rowWords;
        for (std::size_t x = 0; x < rowWords; ++x) out[x] = (in[x] ^ flip) & keep;
    }
}

bool ScalePicture(ReelsmithFrameReader* reader, ReadyPicture& picture) {
    const AVFrame* source = reader->decoded;
    return ScalePlanes(reader, source->data, source->linesize, static_cast<AVPixelFormat>(source->format),
                       source->width, source->height, picture);
}

// Why a picture of the given format could not be scaled (AV_PIX_FMT_NONE: it had no words to go to): a
// format that the scaler takes fails only for want of memory, for its context or its rows.
void SetScaleFailure(char* reason, std::size_t reasonBytes, AVPixelFormat format) noexcept {
    const bool converted = format == AV_PIX_FMT_NONE || sws_isSupportedInput(format);
    SetReason(reason, reasonBytes, converted ? kNoMemory : "cannot be decoded: its pictures cannot be converted to colours");
}

constexpr const char* kNotKept = "cannot be decoded: there is no memory or temporary file space to keep its pictures";

// The kept record's buffer at least bytes long; false without the memory.
bool KeptRecordOf(ReelsmithFrameReader* reader, std::size_t bytes) {
    if (reader->keptRecordBytes >= bytes) return true;
    av_freep(&reader->keptRecord);
    reader->keptRecordBytes = 0;
    reader->keptRecord = static_cast<std::uint8_t*>(av_malloc(bytes));
    if (!reader->keptRecord) return false;
    reader->keptRecordBytes = bytes;
    return true;
}

// Keeps the decoded picture, as it is, for the replay.
bool KeepPicture(ReelsmithFrameReader* reader, double seconds) {
    const AVFrame* picture = reader->decoded;
    const auto format = static_cast<AVPixelFormat>(picture->format);
    const int bytes = av_image_get_buffer_size(format, picture->width, picture->height, kKeptAlignment);
    if (bytes < 0 || !KeptRecordOf(reader, kKeptAlignment + static_cast<std::size_t>(bytes))) return false;
    const KeptHead head{picture->format, picture->width, picture->height, seconds};
    std::memcpy(reader->keptRecord, &head, sizeof head);
    if (av_image_copy_to_buffer(reader->keptRecord + kKeptAlignment, bytes, picture->data, picture->linesize, format,
                                picture->width, picture->height, kKeptAlignment) < 0) {
        return false;
    }
    if (!reader->kept) reader->kept.reset(new (std::nothrow) platform::KeptPictures);
    return reader->kept && reader->kept->Keep(reader->keptRecord, kKeptAlignment + static_cast<std::size_t>(bytes));
}

// The next kept picture, scaled into the picture's rows as when it was decoded.
int ReplayInto(ReelsmithFrameReader* reader, ReadyPicture& picture, char* reason, std::size_t reasonBytes) {
    const std::size_t size = reader->kept ? reader->kept->NextSize() : 0;
    if (size == 0) return REELSMITH_NO_MORE_PICTURES;
    // Read straight into an aligned buffer: the store's own memory is only as aligned as the C heap's.
    if (!KeptRecordOf(reader, size)) {
        SetReason(reason, reasonBytes, kNoMemory);
        return REELSMITH_PICTURE_FAILED;
    }
    if (!reader->kept->TakeNext(reader->keptRecord)) {
        SetReason(reason, reasonBytes, "cannot be decoded: its pictures kept in a temporary file cannot be read back");
        return REELSMITH_PICTURE_FAILED;
    }
    KeptHead head;
    std::memcpy(&head, reader->keptRecord, sizeof head);
    const auto format = static_cast<AVPixelFormat>(head.format);
    std::uint8_t* data[4] = {};
    int linesize[4] = {};
    const bool scaled = av_image_fill_arrays(data, linesize, reader->keptRecord + kKeptAlignment, format, head.width,
                                             head.height, kKeptAlignment) >= 0 &&
                        ScalePlanes(reader, data, linesize, format, head.width, head.height, picture);
    picture.seconds = head.seconds;
    if (scaled) return REELSMITH_PICTURE_READY;
    SetScaleFailure(reason, reasonBytes, picture.rows ? format : AV_PIX_FMT_NONE);
    return REELSMITH_PICTURE_FAILED;
}

// The next picture, scaled into the picture's rows: the one that Open decoded first, then every other in
// turn. Rows that are null (no memory for them) fail the picture as memory.
int DecodeInto(ReelsmithFrameReader* reader, ReadyPicture& picture, char* reason, std::size_t reasonBytes) {
    if (reader->replaying) return ReplayInto(reader, picture, reason, reasonBytes);
    if (!reader->decoded->data[0]) {
        int status = DecodePicture(reader, reason, reasonBytes);
        if (status != REELSMITH_PICTURE_READY) return status;
    }
    picture.seconds = PictureSeconds(reader);
    if (reader->keep && !KeepPicture(reader, picture.seconds)) {
        av_frame_unref(reader->decoded);
        SetReason(reason, reasonBytes, kNotKept);
        return REELSMITH_PICTURE_FAILED;
    }
    const auto format = static_cast<AVPixelFormat>(reader->decoded->format);
    bool scaled = picture.rows && ScalePicture(reader, picture);
    av_frame_unref(reader->decoded);
    if (scaled) return REELSMITH_PICTURE_READY;
    SetScaleFailure(reason, reasonBytes, picture.rows ? format : AV_PIX_FMT_NONE);
    return REELSMITH_PICTURE_FAILED;
}

// Rows for the decoding thread to scale into: rows that next_frame has handed back, else new ones.
ScaledRows TakeSpareRows(ReelsmithFrameReader* reader) noexcept {
    {
        std::lock_guard<std::mutex> lock(reader->mutex);
        if (reader->spareCount > 0) return std::move(reader->spareRows[--reader->spareCount]);
    }
    return NewScaledRows(reader);
}

// Rows that next_frame has copied out, kept for the decoding thread while there is room for them.
void GiveBackRows(ReelsmithFrameReader* reader, ScaledRows rows) noexcept {
    std::lock_guard<std::mutex> lock(reader->mutex);
    if (reader->spareCount < kSpareRows) reader->spareRows[reader->spareCount++] = std::move(rows);
}

// A file read to its end with its pictures kept needs its decoder no more: its memory goes now, not
// when the file is closed after the replay.
void LetDecoderGoOnceKept(ReelsmithFrameReader* reader, int status) {
    if (!reader->keep || status != REELSMITH_NO_MORE_PICTURES) return;
    StopCatchingReports(reader);
    avcodec_free_context(&reader->codec);
    CloseFile(reader);
}

// The decoding thread: every picture, each scaled as it comes, at most kPicturesAhead ahead of the caller.
void DecodeAhead(ReelsmithFrameReader* reader) noexcept {
    char reason[kReasonBytes] = {};
    int status = REELSMITH_PICTURE_READY;
    for (;;) {
        ReadyPicture picture;
        picture.rows = TakeSpareRows(reader);
        status = DecodeInto(reader, picture, reason, sizeof reason);
        if (status != REELSMITH_PICTURE_READY) break;
        std::unique_lock<std::mutex> lock(reader->mutex);
        reader->changed.wait(lock, [&] { return reader->ready.size() < kPicturesAhead || reader->stopping; });
        if (reader->stopping) return;
        try {
            reader->ready.push_back(std::move(picture));
        } catch (const std::bad_alloc&) {
            reader->endStatus = REELSMITH_PICTURE_FAILED;
            SetReason(reader->endReason, sizeof reader->endReason, kNoMemory);
            reader->changed.notify_all();
            return;
        }
        lock.unlock();
        reader->changed.notify_all();
    }
    LetDecoderGoOnceKept(reader, status);
    std::lock_guard<std::mutex> lock(reader->mutex);
    reader->endStatus = status;
    SetReason(reader->endReason, sizeof reader->endReason, reason);
    reader->changed.notify_all();
}

// A reader, or null without the memory for it (its queue allocates as it is made).
ReelsmithFrameReader* NewReader() noexcept {
    try {
        return new ReelsmithFrameReader;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Starts the decoding thread; without one, next_frame decodes each picture itself.
void StartDecodingAhead(ReelsmithFrameReader* reader) noexcept {
    try {
        reader->worker = std::thread(DecodeAhead, reader);
    } catch (const std::exception&) {
        // No thread could be started (a tight memory limit).
    }
}

// A reader that owns the descriptor, or null with the reason (the descriptor then closed): the file must
// be a regular one, which cannot make a read wait.
ReelsmithFrameReader* NewFileReader(int descriptor, const char* name, char* reason, size_t reasonBytes) noexcept {
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        SetReason(reason, reasonBytes, "is not a regular file");
        close(descriptor);
        return nullptr;
    }
    auto* reader = NewReader();
    if (!reader) {
        SetReason(reason, reasonBytes, kNoMemory);
        close(descriptor);
        return nullptr;
    }
    reader->file = descriptor;
    reader->packet = av_packet_alloc();
    reader->decoded = av_frame_alloc();
    bool made = reader->packet && reader->decoded;
    try {
        reader->name = name;
    } catch (const std::bad_alloc&) {
        made = false;
    }
    if (!made) {
        SetReason(reason, reasonBytes, kNoMemory);
        FreeReader(reader);
        return nullptr;
    }
    return reader;
}

ReelsmithFrameReader* OpenFile(int descriptor, const char* name, int keep, char* reason, size_t reasonBytes) noexcept {
    SetReason(reason, reasonBytes, "");
    if (descriptor < 0) return nullptr;
    av_log_set_level(AV_LOG_QUIET);  // the reason is told by the caller, once
    auto* reader = NewFileReader(descriptor, name ? name : "", reason, reasonBytes);
    if (!reader) return nullptr;
    if (!OpenStreams(reader, reason, reasonBytes)) {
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
    reader->hasAlpha = FormatHasAlpha(static_cast<AVPixelFormat>(reader->decoded->format));
    reader->scaledStride = FFALIGN(4 * reader->width, 64);
    reader->keep = keep != 0;
    StartDecodingAhead(reader);
    return reader;
}

// Opened once, without waiting (a FIFO would block a plain open), and then read as the caller's own
// descriptor would be.
ReelsmithFrameReader* Open(const char* path, int keep, char* reason, size_t reasonBytes) noexcept {
    SetReason(reason, reasonBytes, "");
    if (!path) return nullptr;
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        SetErrorReason(reason, reasonBytes, kNotDecoded, AVERROR(errno));
        return nullptr;
    }
    return OpenFile(descriptor, path, keep, reason, reasonBytes);
}

void Size(const ReelsmithFrameReader* reader, int* width, int* height) noexcept {
    *width = reader->width;
    *height = reader->height;
}

int HasAlpha(const ReelsmithFrameReader* reader) noexcept { return reader->hasAlpha ? 1 : 0; }

int NextFrame(ReelsmithFrameReader* reader, uint32_t* words, double* seconds, char* reason,
              size_t reasonBytes) noexcept {
    SetReason(reason, reasonBytes, "");
    if (!reader->worker.joinable()) {
        // Without the decoding thread: a status that ended the file stays its answer.
        if (reader->endStatus == REELSMITH_PICTURE_READY) {
            reader->endReason[0] = '\0';
            ReadyPicture picture;
            picture.rows = reader->scaled ? std::move(reader->scaled) : NewScaledRows(reader);
            reader->endStatus = DecodeInto(reader, picture, reader->endReason, sizeof reader->endReason);
            if (reader->endStatus == REELSMITH_PICTURE_READY) {
                CopyOutWords(reader, picture, words);
                *seconds = picture.seconds;
            }
            reader->scaled = std::move(picture.rows);
            if (reader->endStatus == REELSMITH_PICTURE_READY) return REELSMITH_PICTURE_READY;
            LetDecoderGoOnceKept(reader, reader->endStatus);
        }
        SetReason(reason, reasonBytes, reader->endReason);
        return reader->endStatus;
    }
    std::unique_lock<std::mutex> lock(reader->mutex);
    reader->changed.wait(lock, [&] { return !reader->ready.empty() || reader->endStatus != REELSMITH_PICTURE_READY; });
    if (reader->ready.empty()) {
        SetReason(reason, reasonBytes, reader->endReason);
        return reader->endStatus;
    }
    ReadyPicture picture = std::move(reader->ready.front());
    reader->ready.pop_front();
    lock.unlock();
    reader->changed.notify_all();
    CopyOutWords(reader, picture, words);
    *seconds = picture.seconds;
    GiveBackRows(reader, std::move(picture.rows));
    return REELSMITH_PICTURE_READY;
}

// Once the file has been read to its end, its kept pictures are handed out again from the first, and
// the decoder, which is done, lets its memory go.
int Replay(ReelsmithFrameReader* reader, char* reason, size_t reasonBytes) noexcept {
    SetReason(reason, reasonBytes, "");
    if (reader->worker.joinable()) {
        std::lock_guard<std::mutex> lock(reader->mutex);
        if (reader->endStatus == REELSMITH_PICTURE_READY || !reader->ready.empty()) {
            SetReason(reason, reasonBytes, "cannot be replayed before its end");
            return REELSMITH_PICTURE_FAILED;
        }
    }
    if (!reader->keep || reader->endStatus != REELSMITH_NO_MORE_PICTURES) {
        SetReason(reason, reasonBytes, reader->keep ? reader->endReason : "cannot be replayed: its pictures were not kept");
        return REELSMITH_PICTURE_FAILED;
    }
    if (reader->worker.joinable()) reader->worker.join();
    reader->replaying = true;
    if (reader->kept) reader->kept->Rewind();
    reader->endStatus = REELSMITH_PICTURE_READY;
    reader->endReason[0] = '\0';
    StartDecodingAhead(reader);
    return REELSMITH_PICTURE_READY;
}

void Close(ReelsmithFrameReader* reader) noexcept {
    if (reader) FreeReader(reader);
}

const ReelsmithFramesApi kApi = {REELSMITH_FRAMES_API_VERSION, Open, Size, NextFrame, Replay, Close, HasAlpha, OpenFile};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ReelsmithFramesApi* reelsmith_frames_api(void) {
    return &kApi;
}
