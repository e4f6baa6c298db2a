/* The media window's decoding module: a plain C interface, so that the module can be loaded with dlopen
   when the first media window is made and the program starts without the video libraries. */
#ifndef REELSMITH_MEDIA_DECODER_H
#define REELSMITH_MEDIA_DECODER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ReelsmithClip ReelsmithClip;

/* What next_frame and seek_to_start report. */
enum {
    REELSMITH_FRAME_READY = 1, /* a new picture stands in the clip */
    REELSMITH_END_OF_CLIP = 0, /* no more pictures; the clip keeps the last one */
    REELSMITH_DECODE_FAILED = -1
};

/* Bumped whenever a function is added or changed, so that a stale module is refused. */
#define REELSMITH_MEDIA_API_VERSION 3

typedef struct ReelsmithMediaApi {
    int version;
    /* Opens a video file; null when it is not a video that can be decoded, with the reason in a few
       words written into reason (reasonBytes long, always terminated), such as "it holds no video
       stream". */
    ReelsmithClip* (*open)(const char* path, char* reason, size_t reasonBytes);
    /* Frames per second of the video stream, always a usable number (above 0). */
    double (*frame_rate)(const ReelsmithClip* clip);
    /* The picture's size in pixels. */
    void (*size)(const ReelsmithClip* clip, int* width, int* height);
    /* Decodes the next picture. */
    int (*next_frame)(ReelsmithClip* clip);
    /* Seconds the current picture stands: until the next picture's presentation time, or for the last
       one until the clip's end; always a usable number (above 0). */
    double (*picture_duration)(const ReelsmithClip* clip);
    /* Goes back to the start and decodes the first picture. */
    int (*seek_to_start)(ReelsmithClip* clip);
    /* Writes the current picture scaled to width x height as RGB, rows of stride bytes; 0 if there is none. */
    int (*picture)(ReelsmithClip* clip, unsigned char* rgb, int width, int height, int stride);
    void (*close)(ReelsmithClip* clip);
} ReelsmithMediaApi;

/* The one symbol the module exports. */
const ReelsmithMediaApi* reelsmith_media_api(void);
#define REELSMITH_MEDIA_API_SYMBOL "reelsmith_media_api"

#ifdef __cplusplus
}
#endif

#endif
