// The library's calls: file and stream handles over the AVI writer, counted references, results.
#include "platform/avifile/avifile.h"

#include <new>
#include <set>
#include <vector>

#include "platform/avifile/avi_writer.h"

struct IAVIFile {
    platform::avifile::AviWriter writer;
    unsigned references = 1;
    bool discard = false;
};

struct IAVIStream {
    IAVIFile* file;
};

namespace {

unsigned initialisations = 0;
HRESULT lastCompletion = AVIERR_OK;
std::string lastFailureText;
std::vector<std::string> lastRemovedLeftovers;

// Handles that are alive, so that a stale or foreign handle is refused instead of followed.
std::set<IAVIFile*>& LiveFiles() {
    static std::set<IAVIFile*> files;
    return files;
}

std::set<IAVIStream*>& LiveStreams() {
    static std::set<IAVIStream*> streams;
    return streams;
}

bool IsLive(IAVIFile* file) { return file && LiveFiles().count(file) != 0; }
bool IsLive(IAVIStream* stream) { return stream && LiveStreams().count(stream) != 0; }

HRESULT Noted(HRESULT result, const platform::avifile::AviWriter& writer) {
    if (result == AVIERR_FILEOPEN || result == AVIERR_FILEWRITE) lastFailureText = writer.FailureText();
    return result;
}

// A failed frame write is reported by its caller as the frame that could not be written: the system's
// reason alone follows, without the writer's "cannot write: " before it.
HRESULT NotedWrite(HRESULT result, const platform::avifile::AviWriter& writer) {
    Noted(result, writer);
    const std::size_t reason = lastFailureText.find(": ");
    if (result == AVIERR_FILEWRITE && reason != std::string::npos) lastFailureText.erase(0, reason + 2);
    return result;
}

// Completing a file allocates its index: without the memory for it, the old file stays.
HRESULT CompleteOrDiscard(IAVIFile* file) {
    if (file->discard) {
        file->writer.Discard();
        return AVIERR_OK;
    }
    try {
        return Noted(file->writer.Complete(), file->writer);
    } catch (const std::bad_alloc&) {
        file->writer.Discard();
        return AVIERR_MEMORY;
    }
}

DWORD DropFileReference(IAVIFile* file) {
    if (--file->references != 0) return file->references;
    lastCompletion = CompleteOrDiscard(file);
    LiveFiles().erase(file);
    delete file;
    return 0;
}

}  // namespace

void AVIFileInit() noexcept { ++initialisations; }

void AVIFileExit() noexcept {
    // Files still open stay usable until they are released.
    if (initialisations > 0) --initialisations;
}

HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR path, UINT mode, void* handler) noexcept {
    if (!file) return AVIERR_BADPARAM;
    *file = nullptr;
    if (initialisations == 0) return AVIERR_NOTINIT;
    if (!path) return AVIERR_BADPARAM;
    // One handler, for every name: the library writes new files and reads none.
    if (mode != (OF_WRITE | OF_CREATE) || handler) return AVIERR_BADFLAGS;
    auto* opened = new (std::nothrow) IAVIFile;
    if (!opened) return AVIERR_MEMORY;
    HRESULT result = AVIERR_MEMORY;
    try {
        result = Noted(opened->writer.Open(path), opened->writer);
        lastRemovedLeftovers = opened->writer.RemovedLeftovers();
        if (result == AVIERR_OK) LiveFiles().insert(opened);
    } catch (const std::bad_alloc&) {
        result = AVIERR_MEMORY;
    }
    if (result != AVIERR_OK) {
        delete opened;  // removes the temporary file, if there was one
        return result;
    }
    *file = opened;
    return AVIERR_OK;
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info) noexcept {
    if (!stream) return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!IsLive(file) || !info) return AVIERR_BADPARAM;
    HRESULT result = file->writer.SetStream(*info);
    if (result != AVIERR_OK) return result;
    auto* made = new (std::nothrow) IAVIStream{file};
    if (!made) return AVIERR_MEMORY;
    try {
        LiveStreams().insert(made);
    } catch (const std::bad_alloc&) {
        delete made;
        return AVIERR_MEMORY;
    }
    ++file->references;
    *stream = made;
    return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG formatBytes) noexcept {
    if (!IsLive(stream) || !format || formatBytes <= 0) return AVIERR_BADPARAM;
    if (position != 0) return AVIERR_UNSUPPORTED;
    try {
        return stream->file->writer.SetFormat(format, static_cast<std::size_t>(formatBytes));
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID data, LONG bytes, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten) noexcept {
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    if (!IsLive(stream) || start < 0 || bytes < 0 || (bytes > 0 && !data)) return AVIERR_BADPARAM;
    // A video stream of whole frames: one frame per chunk.
    if (samples != 1) return AVIERR_UNSUPPORTED;
    auto& writer = stream->file->writer;
    HRESULT result = AVIERR_MEMORY;
    try {
        // The writer allocates before it writes, so a frame that finds no memory is not in the file.
        result = NotedWrite(writer.WriteFrame(static_cast<std::uint32_t>(start), data,
                                              static_cast<std::uint32_t>(bytes), flags),
                            writer);
    } catch (const std::bad_alloc&) {
        result = AVIERR_MEMORY;
    }
    if (result != AVIERR_OK) return result;
    if (samplesWritten) *samplesWritten = 1;
    if (bytesWritten) *bytesWritten = bytes;
    return AVIERR_OK;
}

DWORD AVIStreamRelease(PAVISTREAM stream) noexcept {
    if (!IsLive(stream)) return 0;
    IAVIFile* file = stream->file;
    LiveStreams().erase(stream);
    delete stream;
    DropFileReference(file);
    return 0;
}

DWORD AVIFileRelease(PAVIFILE file) noexcept {
    if (!IsLive(file)) return 0;
    return DropFileReference(file);
}

namespace platform {

void AVIFileDiscardOnRelease(PAVIFILE file) noexcept {
    if (IsLive(file)) file->discard = true;
}

void AVIFileKeepApart(PAVIFILE file, const std::vector<std::string>& paths) noexcept {
    if (IsLive(file)) file->writer.KeepApart(paths);
}

HRESULT AVIFileLastCompletionResult() noexcept { return lastCompletion; }

std::vector<std::string> AVIFileRemovedLeftovers() { return lastRemovedLeftovers; }

std::string AVIFileErrorText(HRESULT result) {
    switch (result) {
        case AVIERR_OK: return "no error";
        case AVIERR_BADPARAM: return "invalid argument";
        case AVIERR_BADFLAGS: return "unsupported open mode";
        case AVIERR_UNSUPPORTED: return "unsupported stream or format change";
        case AVIERR_BADFORMAT: return "no valid stream format";
        case AVIERR_TOOLARGE: return "the clip would be too large for an AVI file";
        case AVIERR_NOTINIT: return "the AVI library is not initialised";
        case AVIERR_MEMORY: return "not enough memory to write the clip";
        case AVIERR_FILEOPEN:
            return lastFailureText.empty() ? "cannot create the file" : lastFailureText;
        case AVIERR_FILEWRITE:
            return lastFailureText.empty() ? "cannot write the file" : lastFailureText;
        default: return "unknown AVI library error";
    }
}

}  // namespace platform
