/* The frame decoding of the media module: every picture of a still image, an animation or a video that
   FFmpeg's libraries read, for reelsmith-make to turn into frames. A plain C interface beside the media
   window's, in the same module, loaded with dlopen only when such a file is asked for. */
#ifndef REELSMITH_FRAME_DECODER_H
#define REELSMITH_FRAME_DECODER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ReelsmithFrameReader ReelsmithFrameReader;

/* What next_frame reports. */
enum {
    REELSMITH_PICTURE_READY = 1, /* the words hold the next picture */
    REELSMITH_NO_MORE_PICTURES = 0,
    REELSMITH_PICTURE_FAILED = -1 /* the reason says why */
};

/* Bumped whenever a function is added or changed, so that a stale module is refused. */
#define REELSMITH_FRAMES_API_VERSION 4

typedef struct ReelsmithFramesApi {
    int version;
    /* Opens a file of any image or video format; null, with a one-line reason written into reason
       (reasonBytes long, always terminated), when it holds no picture that can be decoded. With keep set,
       every picture is kept as it was decoded (in memory up to a cap, beyond it in a temporary file that
       has no name), for replay. The file is opened once, without waiting, and must be a regular file; it
       is then read as open_file reads it. */
    ReelsmithFrameReader* (*open)(const char* path, int keep, char* reason, size_t reasonBytes);
    /* The size of the first picture, to which every later one is scaled. */
    void (*size)(const ReelsmithFrameReader* reader, int* width, int* height);
    /* Decodes the next picture into words: width x height 32-bit words 0x00RRGGBB, top row first (in a file
       whose has_alpha is 1, 0xTTRRGGBB, TT being the pixel's transparency, 255 less its alpha). seconds
       receives how long the picture is shown, 0 when the file does not say (a still image). */
    int (*next_frame)(ReelsmithFrameReader* reader, uint32_t* words, double* seconds, char* reason,
                      size_t reasonBytes);
    /* Once next_frame has reported the end of a file opened with keep, hands its pictures out again from
       the first, the same words and seconds, without decoding the file again. REELSMITH_PICTURE_READY,
       or REELSMITH_PICTURE_FAILED with the reason. */
    int (*replay)(ReelsmithFrameReader* reader, char* reason, size_t reasonBytes);
    void (*close)(ReelsmithFrameReader* reader);
    /* 1 when the file's pictures carry an opacity (the first picture's pixel format has alpha), else 0. */
    int (*has_alpha)(const ReelsmithFrameReader* reader);
    /* As open, for a file the caller has open already: everything is read from that descriptor (with
       pread, at offsets of its own, so that the descriptor's offset does not matter), never from the file
       by its name, so that what is decoded is the file the caller checked. name is the file's name, a hint
       to the format and nothing more. The reader owns the descriptor from this call on, whatever the
       outcome: it is closed with the reader, on failure, or once the file has been read to its end with
       its pictures kept. */
    ReelsmithFrameReader* (*open_file)(int descriptor, const char* name, int keep, char* reason, size_t reasonBytes);
} ReelsmithFramesApi;

/* The symbol of this interface in the media module. */
const ReelsmithFramesApi* reelsmith_frames_api(void);
#define REELSMITH_FRAMES_API_SYMBOL "reelsmith_frames_api"

#ifdef __cplusplus
}
#endif

#endif
