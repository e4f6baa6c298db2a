// The output of a save: the clip's file and stream, its frames written as key frames or changes.
#include "avi/writing/clip_output.h"

#include <algorithm>
#include <set>

#include "avi/writing/save_reports.h"
#include "platform/avifile/rle8_encoder.h"

namespace {

// The first frame's header and colour table, marked as RLE8. Its image size and the stream's buffer
// size are left to the library, which sets both to the largest frame once every frame is written.
std::vector<BYTE> Rle8Format(const ClipFrame& first) {
    auto* bytes = reinterpret_cast<const BYTE*>(first.header);
    std::vector<BYTE> format(bytes, bytes + first.FormatBytes());
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
    header->biCompression = BI_RLE8;
    header->biSizeImage = 0;
    return format;
}

// The different colours of the frame's table, as many entries as its header says.
std::size_t DistinctColours(const ClipFrame& frame) {
    const BITMAPINFOHEADER& header = *frame.header;
    const std::uint64_t room = (frame.FormatBytes() - header.biSize) / sizeof(RGBQUAD);
    const std::uint64_t entries = std::min<std::uint64_t>(
        {header.biClrUsed != 0 ? header.biClrUsed : std::uint64_t{1} << header.biBitCount, room, 256});
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(frame.header) + header.biSize);
    std::set<std::uint32_t> colours;
    for (std::uint64_t i = 0; i < entries; ++i) {
        colours.insert(table[i].rgbBlue | table[i].rgbGreen << 8 | static_cast<std::uint32_t>(table[i].rgbRed) << 16);
    }
    return colours.size();
}

}  // namespace

ClipOutput::ClipOutput(const AviSaveOptions& options, const ClipPlan& plan, const std::string& outputPath,
                       const platform::PathList* inputFiles, const AviClipProgress* progress,
                       std::vector<std::string>* removedLeftovers)
    : options_(options),
      plan_(plan),
      outputPath_(outputPath),
      inputFiles_(inputFiles),
      progress_(progress),
      removedLeftovers_(removedLeftovers) {
    AVIFileInit();
}

ClipOutput::~ClipOutput() {
    if (file_) platform::AVIFileDiscardOnRelease(file_);
    Release();
    AVIFileExit();
}

bool ClipOutput::Take(PictureSlot& slot, std::uint32_t repeats, AviClipFailure* failure) {
    if (!slot.reason.empty()) return Fail(failure, slot.frame.path, slot.reason);
    if (!stream_ && !Open(slot.frame, failure)) return false;
    const bool encoded = options_.coding == AviFrameCoding::kRle8;
    for (std::uint32_t repeat = 0; repeat < repeats; ++repeat) {
        bool written = encoded ? WriteEncoded(slot, repeat > 0, failure)
                               : Write(slot.frame.Rows(), slot.frame.RowBytes(), AVIIF_KEYFRAME, failure);
        if (!written) return false;
        if (!GoOn(progress_, AviSaveStage::kWriting, written_, plan_.timing.frames)) {
            return Cancelled(failure, outputPath_);
        }
    }
    if (encoded) previous_.assign(slot.frame.Rows(), slot.frame.Rows() + slot.frame.RowBytes());
    slot.Clear();
    return true;
}

bool ClipOutput::Finish(bool written, AviClipFailure* failure) {
    if (file_ && !written) platform::AVIFileDiscardOnRelease(file_);
    const bool hadFile = file_ != nullptr;
    Release();
    if (!written) return false;
    if (hadFile && report_.completion == 0) return true;
    return Fail(failure, outputPath_, hadFile ? platform::AVIFileErrorText(report_.completion, &report_) : "");
}

// Opens the output and makes its one stream, sized and formatted after the first frame.
bool ClipOutput::Open(const ClipFrame& first, AviClipFailure* failure) {
    HRESULT result = AVIFileOpenA(&file_, outputPath_.c_str(), OF_WRITE | OF_CREATE, nullptr, &report_);
    if (removedLeftovers_) *removedLeftovers_ = report_.removedLeftovers;
    if (result != 0) return Fail(failure, outputPath_, platform::AVIFileErrorText(result, &report_));
    if (inputFiles_) platform::AVIFileKeepApart(file_, *inputFiles_);
    const bool rle8 = options_.coding == AviFrameCoding::kRle8;
    AVISTREAMINFOA info = {};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = 0;
    info.dwScale = plan_.timing.scale;
    info.dwRate = plan_.timing.rate;
    info.dwSuggestedBufferSize = rle8 ? 0 : first.header->biSizeImage;
    SetRect(&info.rcFrame, 0, 0, first.header->biWidth, first.header->biHeight);
    result = AVIFileCreateStreamA(file_, &stream_, &info);
    if (result != 0) {
        return Fail(failure, outputPath_, "cannot make the video stream: " + platform::AVIFileErrorText(result));
    }
    if (rle8) {
        std::vector<BYTE> format = Rle8Format(first);
        result = AVIStreamSetFormat(stream_, 0, format.data(), static_cast<LONG>(format.size()));
    } else {
        result = AVIStreamSetFormat(stream_, 0, first.header, static_cast<LONG>(first.FormatBytes()));
    }
    if (result != 0) {
        return Fail(failure, outputPath_, "cannot set the stream format: " + platform::AVIFileErrorText(result));
    }
    compression_ = rle8 ? BI_RLE8 : first.header->biCompression;
    tableColours_ = DistinctColours(first);
    return true;
}

// Appends one frame: a key frame with AVIIF_KEYFRAME, else a change to the frame before.
bool ClipOutput::Write(const BYTE* data, std::size_t bytes, DWORD flags, AviClipFailure* failure) {
    HRESULT result = AVIStreamWrite(stream_, static_cast<LONG>(written_), 1, const_cast<BYTE*>(data),
                                    static_cast<LONG>(bytes), flags, nullptr, nullptr);
    if (result != 0) {
        return Fail(failure, outputPath_, "cannot write frame " + std::to_string(written_ + 1) + ": " +
                                              platform::AVIFileErrorText(result, &report_));
    }
    ++written_;
    sinceKeyFrame_ = flags & AVIIF_KEYFRAME ? 0 : sinceKeyFrame_ + 1;
    return true;
}

// The picture as a key frame (its whole encoding, made on its frame worker) or as a change, the
// smaller of the two; a repeat of a picture is a change of nothing.
bool ClipOutput::WriteEncoded(const PictureSlot& slot, bool again, AviClipFailure* failure) {
    const std::uint32_t interval = options_.keyFrameInterval;
    const bool keyDue = written_ == 0 || (interval > 0 && sinceKeyFrame_ + 1 >= interval);
    if (!keyDue) {
        const ClipFrame& frame = slot.frame;
        // Nothing changes from one frame of a picture to the next: the same few bytes at every size.
        std::vector<BYTE>& change = again ? unchanged_ : change_;
        if (!again || unchanged_.empty()) {
            change.clear();
            platform::avifile::EncodeRle8DeltaFrame(frame.Rows(), again ? frame.Rows() : previous_.data(),
                                                    frame.header->biWidth, frame.header->biHeight,
                                                    frame.Stride(), change);
        }
        if (change.size() < slot.encoded.size()) return Write(change.data(), change.size(), 0, failure);
    }
    return Write(slot.encoded.data(), slot.encoded.size(), AVIIF_KEYFRAME, failure);
}

void ClipOutput::Release() {
    if (stream_) AVIStreamRelease(stream_);
    if (file_) AVIFileRelease(file_);
    stream_ = nullptr;
    file_ = nullptr;
}
