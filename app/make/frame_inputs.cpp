// Frame inputs: one picture from each bitmap, every picture from each other image or video, in order.
#include "app/make/frame_inputs.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>

#include "platform/graphics/bitmap_alpha.h"
#include "platform/graphics/bitmap_makers.h"
#include "platform/image/bmp_format.h"
#include "platform/image/load_image.h"
#include "platform/media/frame_decoder_module.h"

namespace {

constexpr std::size_t kReasonBytes = 256;
// The reason of a file that the media module gives none for.
constexpr const char* kNotDecoded = "cannot be decoded";

bool HasExtension(const std::string& path, const char* extension) {
    std::size_t length = std::strlen(extension);
    return path.size() > length && strcasecmp(path.c_str() + path.size() - length, extension) == 0;
}

bool NamedAsBitmap(const std::string& path) { return HasExtension(path, ".bmp") || HasExtension(path, ".dib"); }

int Refuse(AviClipFailure* failure, const std::string& file, const std::string& reason) {
    if (failure) *failure = {file, reason};
    return -1;
}

// A bitmap file is loaded by the save itself, with its own rules.
int NextBitmap(const std::string& path, int source, AviClipPicture* picture) {
    picture->file = path;
    picture->source = source;
    return 1;
}

// Opens the file to be decoded, without waiting, and takes what it is, for the save to see that the
// next pass finds the same: the media module decodes this descriptor, never the file by its name again,
// so that what it decodes is what was checked. -1, with the failure, when it is not a regular file.
int OpenDecodedFileChecked(FrameInputs& inputs, const std::string& path, AviClipFailure* failure) {
    struct stat status;
    int fd = platform::OpenRegularFile(path.c_str(), &status);
    if (fd < 0) {
        Refuse(failure, path, errno == EINVAL ? "is not a regular file" : platform::FileOpenRefusal(errno));
        return -1;
    }
    inputs.readerIdentity = platform::FileIdentity(status);
    if (inputs.afterCheck) inputs.afterCheck(path);
    return fd;
}

// The reader of the open file (whose descriptor it takes): the pictures kept of it by the pass before,
// replayed, or else the file decoded afresh from the descriptor. Null, with the failure, when it cannot be.
ReelsmithFrameReader* OpenOrReplay(FrameInputs& inputs, int fd, const std::string& path, int source,
                                   AviClipFailure* failure) {
    if (!inputs.decoder) inputs.decoder = platform::media::FrameDecoderApi();
    if (!inputs.decoder) {
        close(fd);
        Refuse(failure, path, "is no bitmap, and the media module that decodes other images and videos " +
                                  platform::media::FrameDecoderFailure());
        return nullptr;
    }
    char reason[kReasonBytes] = {};
    auto kept = inputs.kept.find(source);
    if (kept != inputs.kept.end()) {
        ReelsmithFrameReader* reader = kept->second;
        if (inputs.decoder->replay(reader, reason, sizeof reason) == REELSMITH_PICTURE_READY) {
            close(fd);
            return reader;
        }
        // Not to be had again from what was kept: decoded afresh.
        inputs.decoder->close(reader);
        inputs.kept.erase(kept);
    }
    ReelsmithFrameReader* reader = inputs.decoder->open_file(fd, path.c_str(), 1, reason, sizeof reason);
    if (!reader) Refuse(failure, path, reason[0] ? reason : kNotDecoded);
    return reader;
}

bool OpenDecodedFile(FrameInputs& inputs, const std::string& path, int source, AviClipFailure* failure) {
    const int fd = OpenDecodedFileChecked(inputs, path, failure);
    if (fd < 0) return false;
    inputs.reader = OpenOrReplay(inputs, fd, path, source, failure);
    if (!inputs.reader) return false;
    inputs.readerFile = path;
    inputs.readerSource = source;
    return true;
}
// A decoded picture's opacity, taken out of its words' top bytes (their transparency, 255 less the
// alpha) so that the words are plain colours; empty when every pixel is wholly opaque.
std::vector<std::uint8_t> SplitDecodedAlpha(platform::PixelWords& words) {
    std::vector<std::uint8_t> alpha(words.size());
    bool translucent = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        alpha[i] = static_cast<std::uint8_t>(255 - (words[i] >> 24));
        translucent = translucent || alpha[i] != 255;
        words[i] &= 0x00FFFFFFu;
    }
    if (!translucent) alpha = {};
    return alpha;
}

// The next picture of the file being decoded: 1, 0 at its end (the file is then closed), -1 on failure.
int NextDecodedPicture(FrameInputs& inputs, AviClipPicture* picture, AviClipFailure* failure) {
    int width = 0, height = 0;
    inputs.decoder->size(inputs.reader, &width, &height);
    if (!platform::BitmapSizeAllowed(width, height)) return Refuse(failure, inputs.readerFile, "holds pictures too large");
    platform::PixelWords words(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    char reason[kReasonBytes] = {};
    double seconds = 0;
    int status = inputs.decoder->next_frame(inputs.reader, words.data(), &seconds, reason, sizeof reason);
    if (status == REELSMITH_NO_MORE_PICTURES) {
        // Kept, decoded once, for the next pass.
        inputs.kept.emplace(inputs.readerSource, inputs.reader);
        inputs.reader = nullptr;
        return 0;
    }
    if (status != REELSMITH_PICTURE_READY) return Refuse(failure, inputs.readerFile, reason[0] ? reason : kNotDecoded);
    std::vector<std::uint8_t> alpha;
    if (inputs.decoder->has_alpha(inputs.reader)) alpha = SplitDecodedAlpha(words);
    picture->bitmap = platform::CreateBitmapFromPixels(width, height, std::move(words));
    if (picture->bitmap && !alpha.empty() && !platform::GiveBitmapAlpha(picture->bitmap, std::move(alpha))) {
        DeleteObject(picture->bitmap);
        picture->bitmap = nullptr;
    }
    if (!picture->bitmap) return Refuse(failure, inputs.readerFile, "cannot be held in memory");
    picture->file = inputs.readerFile;
    picture->seconds = seconds;
    picture->source = inputs.readerSource;
    picture->fileIdentity = inputs.readerIdentity;
    return 1;
}

void CloseReader(FrameInputs& inputs) {
    if (!inputs.reader) return;
    auto kept = inputs.kept.find(inputs.readerSource);
    if (kept != inputs.kept.end() && kept->second == inputs.reader) inputs.kept.erase(kept);
    inputs.decoder->close(inputs.reader);
    inputs.reader = nullptr;
}

int NextInput(void* context, AviClipPicture* picture, AviClipFailure* failure) {
    auto& inputs = *static_cast<FrameInputs*>(context);
    for (;;) {
        if (inputs.reader) {
            int next = NextDecodedPicture(inputs, picture, failure);
            if (next != 0) return next;
        }
        if (inputs.next >= inputs.files.size()) return 0;
        int source = static_cast<int>(inputs.next);
        const std::string path = inputs.files[inputs.next++];
        if (ReadByImageLoader(path)) return NextBitmap(path, source, picture);
        if (!OpenDecodedFile(inputs, path, source, failure)) {
            // What a file named as a bitmap starts like says more than that it cannot be decoded.
            if (inputs.decoder && NamedAsBitmap(path)) return NextBitmap(path, source, picture);
            return -1;
        }
    }
}

// Back to the first file. A file left before its end is closed, and will be decoded again.
void RestartInputs(void* context) {
    auto& inputs = *static_cast<FrameInputs*>(context);
    CloseReader(inputs);
    inputs.next = 0;
}

}  // namespace

bool ReadByImageLoader(const std::string& path) {
    struct stat status;
    int fd = platform::OpenRegularFile(path.c_str(), &status);
    if (fd < 0) return true;
    std::uint8_t head[platform::kBitmapSignatureBytes] = {};
    ssize_t read = pread(fd, head, sizeof head, 0);
    close(fd);
    return read < 2 || platform::StartsAsBitmapFile(head, static_cast<std::size_t>(read));
}

AviClipPictureSource FrameInputSource(FrameInputs& inputs, const platform::PathList& files) {
    inputs.files = files;
    return {NextInput, RestartInputs, &inputs, static_cast<int>(files.size()), &inputs.files};
}

void CloseFrameInputs(FrameInputs& inputs) {
    CloseReader(inputs);
    for (auto& kept : inputs.kept) inputs.decoder->close(kept.second);
    inputs.kept.clear();
}
