// The AVI file library: writes RIFF "AVI " files of one stream, frame by frame, through file and stream handles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/path_list.h"
#include "platform/base/types.h"

struct IAVIFile;
using PAVIFILE = IAVIFile*;
struct IAVIStream;
using PAVISTREAM = IAVIStream*;

constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_CREATE = 0x1000;

constexpr DWORD AVIIF_KEYFRAME = 0x00000010;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
constexpr FOURCC streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');
constexpr FOURCC streamtypeAUDIO = MakeFourCC('a', 'u', 'd', 's');
constexpr FOURCC streamtypeTEXT = MakeFourCC('t', 'x', 't', 's');

struct AVISTREAMINFOA {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
};

// Results: 0 is success; any other value is a failure. The failure codes are this library's own. No
// call of the library throws: a lack of memory is AVIERR_MEMORY.
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_BADPARAM = -101;     // a null handle or pointer, a value out of range
constexpr HRESULT AVIERR_BADFLAGS = -102;     // an open mode other than writing a new file
constexpr HRESULT AVIERR_UNSUPPORTED = -103;  // a second stream, a stream that is not video, a format change
constexpr HRESULT AVIERR_BADFORMAT = -104;    // a format that is no bitmap header, or none before the frames
constexpr HRESULT AVIERR_FILEOPEN = -105;     // the file cannot be created
constexpr HRESULT AVIERR_FILEWRITE = -106;    // writing failed; the stream takes no more frames
constexpr HRESULT AVIERR_TOOLARGE = -107;     // the frame would take the file past what readers accept
constexpr HRESULT AVIERR_NOTINIT = -108;      // AVIFileInit has not been called
constexpr HRESULT AVIERR_MEMORY = -109;       // not enough memory for the call; a frame is not written

namespace platform {

// What a caller that reports its outcome learns of a file beyond the results of the calls, filled in by
// the calls on that file as they go.
struct AviFileReport {
    // The words of the latest failure: after a failed open or completion the step and the system's
    // reason ("cannot put it in place: Permission denied"); after a failed AVIStreamWrite the system's
    // reason alone ("No space left on device"), since the caller names the frame it could not write.
    std::string failure;
    // The temporary files that saves ended by force (KILL, a power cut) had left beside the target, and
    // that AVIFileOpenA removed: paths as the target was named.
    std::vector<std::string> removedLeftovers;
    // Filled once the file and its stream are both released: what the completion came to (0 when the
    // file is in place, or was discarded), and the bytes of the file put in place.
    bool completed = false;
    HRESULT completion = AVIERR_OK;
    std::uint64_t bytes = 0;
};

}  // namespace platform

void AVIFileInit() noexcept;
void AVIFileExit() noexcept;
// With a report, the file's calls fill it in; the report must outlive the file's handles.
HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR path, UINT mode, void* handler,
                     platform::AviFileReport* report = nullptr) noexcept;
HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info) noexcept;
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG formatBytes) noexcept;
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID data, LONG bytes, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten) noexcept;
// Each returns the references that remain. When the file and its stream are both released, the file is
// completed with the frames that reached it and renamed over any file of its name. Should that fail, or
// should a write have failed before any frame reached the file, the old file stays as it was.
DWORD AVIStreamRelease(PAVISTREAM stream) noexcept;
DWORD AVIFileRelease(PAVIFILE file) noexcept;

namespace platform {

// What a front end that must report its outcome needs beyond the library's calls.
// Marks the file so that its release removes what was written and leaves any file of its name alone.
void AVIFileDiscardOnRelease(PAVIFILE file) noexcept;
// Files that the file must never be put in place of: the frames it is made of. The name it goes to is
// checked again just before the file is put in place, since a link or another name of a frame may
// have been put there since AVIFileOpenA; the completion then fails and leaves everything as it was.
void AVIFileKeepApart(PAVIFILE file, const PathList& paths) noexcept;
// A one-line reason for a failure code; for a failure of a file, the report's words when it has them.
std::string AVIFileErrorText(HRESULT result, const AviFileReport* report = nullptr);

// Faults for tests, counted from the moment they are injected. A "write" is one write of the library
// to a file: the headers with the first frame, each further frame, each back-patch, the index.
struct AviFileFaults {
    unsigned failWrite = 0;      // this write (1 = the first) fails once, as on an I/O error
    std::uint64_t capacity = 0;  // when not 0, no file grows past this many bytes, as on a full disk
    bool failCommit = false;     // the rename that puts a completed file in place fails
    int lockError = 0;           // when not 0, every lock of a temporary file fails with this error
};
void InjectAviFileFaultsForTesting(const AviFileFaults& faults);

}  // namespace platform
