// The benchmark's floors: what a save costs when it only moves bytes. Reads every bitmap file whole and
// writes an AVI file of the save's exact layout and size (one "00db" chunk of stride x height bytes per
// frame, header, "JUNK" filler to offset 4096, "idx1"), filling each chunk with the file's bytes from
// its pixel offset on instead of converted pixels. No decoding, no colour matching: plain file copies
// in large sequential writes.
//
//   bench-copy-floor [--lookup] OUT.avi RATE FRAME.bmp...
//
// With --lookup, uncompressed 24-bit files are converted instead: each pixel goes through one table
// of 32768 entries (5 bits a channel) to an index of a 6 x 6 x 6 colour cube, the cheapest conversion
// that deserves the name. Other files are still copied. The output is a valid AVI (a grey table,
// or the cube) that FFmpeg reads; the copy's pictures are meaningless.
//
//   bench-copy-floor --compute ROUNDS     a pure compute loop, in registers
//   bench-copy-floor --memcpy MB ROUNDS   copies a block of MB megabytes into another, ROUNDS times
//
// These two are the machine's own references for the benchmark's side-by-side check: started on
// several cores at once, they show how far the machine slows one core's work when the others work too.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "le_bytes.h"

enum { HEADER_BYTES = 4096, FORMAT_BYTES = 1064, MAX_SIDE = 16384 };

static uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static void PutTag(uint8_t* p, const char* tag, uint32_t size) {
    memcpy(p, tag, 4);
    Put32(p + 4, size);
}

static int Fail(const char* what, const char* path) {
    fprintf(stderr, "bench-copy-floor: %s %s: %s\n", what, path, errno ? strerror(errno) : "bad file");
    return 1;
}

// Reads a whole file into *buffer, growing it as needed.
static int ReadWhole(const char* path, uint8_t** buffer, size_t* capacity, size_t* length) {
    int fd = open(path, O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) return 0;
    size_t size = (size_t)info.st_size;
    if (size > *capacity) {
        free(*buffer);
        *buffer = malloc(size);
        *capacity = *buffer ? size : 0;
        if (!*buffer) return 0;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, *buffer + done, size - done);
        if (got <= 0) break;
        done += (size_t)got;
    }
    close(fd);
    *length = done;
    return done == size;
}

static int g_lookup;              // --lookup given
static uint8_t g_cube[32768];     // 5-5-5 colour to cube index

static void BuildCube(void) {
    for (int c = 0; c < 32768; ++c) {
        int r = (c >> 10) * 255 / 31, g = (c >> 5 & 31) * 255 / 31, b = (c & 31) * 255 / 31;
        g_cube[c] = (uint8_t)((r + 25) / 51 * 36 + (g + 25) / 51 * 6 + (b + 25) / 51);
    }
}

// Converts an uncompressed 24-bit file's rows into 8-bit rows; 0 when the file is of another kind.
static int LookupRows(const uint8_t* file, size_t length, uint32_t width, uint32_t height, uint8_t* rows) {
    if (length < 54 || file[28] != 24 || Get32(file + 30) != 0) return 0;
    int32_t fileHeight = (int32_t)Get32(file + 22);
    size_t offset = Get32(file + 10), srcStride = ((size_t)width * 3 + 3) / 4 * 4, dstStride = (width + 3) / 4 * 4;
    if ((uint32_t)Get32(file + 18) != width || (uint32_t)(fileHeight < 0 ? -fileHeight : fileHeight) != height ||
        offset > length || (length - offset) / srcStride < height)
        return 0;
    for (uint32_t y = 0; y < height; ++y) {  // both bottom-up unless the file is top-down
        const uint8_t* src = file + offset + (fileHeight < 0 ? height - 1 - y : y) * srcStride;
        uint8_t* dst = rows + y * dstStride;
        for (uint32_t x = 0; x < width; ++x, src += 3)
            dst[x] = g_cube[(src[2] >> 3) << 10 | (src[1] >> 3) << 5 | src[0] >> 3];
    }
    return 1;
}

// The 4096 bytes in front of the first frame, every count already final since n and S are known.
static void BuildHeader(uint8_t* h, uint32_t frames, uint32_t rate, uint32_t width, uint32_t height, uint32_t s) {
    memset(h, 0, HEADER_BYTES);
    PutTag(h + 0, "RIFF", 4092 + frames * (24 + s) + 4);  // to the end of idx1
    memcpy(h + 8, "AVI ", 4);
    PutTag(h + 12, "LIST", 1216);
    memcpy(h + 20, "hdrl", 4);
    PutTag(h + 24, "avih", 56);
    Put32(h + 32, 1000000u / rate);  // dwMicroSecPerFrame
    Put32(h + 36, s * rate);         // dwMaxBytesPerSec
    Put32(h + 44, 0x810);            // dwFlags: has index, trust chunk types
    Put32(h + 48, frames);           // dwTotalFrames
    Put32(h + 56, 1);                // dwStreams
    Put32(h + 60, s);                // dwSuggestedBufferSize
    Put32(h + 64, width);
    Put32(h + 68, height);
    PutTag(h + 88, "LIST", 1140);
    memcpy(h + 96, "strl", 4);
    PutTag(h + 100, "strh", 56);
    memcpy(h + 108, "vids", 4);
    Put32(h + 128, 1);       // dwScale
    Put32(h + 132, rate);    // dwRate
    Put32(h + 140, frames);  // dwLength
    Put32(h + 144, s);       // dwSuggestedBufferSize
    Put16(h + 160, width);   // rcFrame: 0, 0, width, height
    Put16(h + 162, height);
    PutTag(h + 164, "strf", FORMAT_BYTES);
    uint8_t* bih = h + 172;
    Put32(bih + 0, 40);
    Put32(bih + 4, width);
    Put32(bih + 8, height);
    Put16(bih + 12, 1);
    Put16(bih + 14, 8);
    Put32(bih + 20, s);
    Put32(bih + 32, 256);
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = bih + 40 + 4 * i;
        if (g_lookup && i < 216) {  // the cube, blue fastest
            entry[0] = (uint8_t)(i % 6 * 51);
            entry[1] = (uint8_t)(i / 6 % 6 * 51);
            entry[2] = (uint8_t)(i / 36 * 51);
        } else {
            memset(entry, i, 3);  // grey ramp
        }
    }
    PutTag(h + 1236, "JUNK", 2840);
    PutTag(h + 4084, "LIST", 4 + frames * (8 + s));
    memcpy(h + 4092, "movi", 4);
}

// A loop of multiplies and adds that the compiler cannot drop: its result is printed.
static int Compute(long rounds) {
    uint64_t x = 88172645463325252ull;
    for (long i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    }
    printf("%llu\n", (unsigned long long)(x & 1));
    return 0;
}

static int CopyBlocks(long megabytes, long rounds) {
    size_t bytes = (size_t)megabytes << 20;
    uint8_t* from = malloc(bytes);
    uint8_t* to = malloc(bytes);
    if (!from || !to) return Fail("no memory for", "the blocks");
    memset(from, 1, bytes);
    memset(to, 2, bytes);
    for (long i = 0; i < rounds; ++i) {
        memcpy(to, from, bytes);
        from[i % bytes] = (uint8_t)i;
    }
    printf("%d\n", to[bytes / 2]);
    free(from);
    free(to);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--compute") == 0) return Compute(atol(argv[2]));
    if (argc == 4 && strcmp(argv[1], "--memcpy") == 0) return CopyBlocks(atol(argv[2]), atol(argv[3]));
    g_lookup = argc > 1 && strcmp(argv[1], "--lookup") == 0;
    argv += g_lookup;
    argc -= g_lookup;
    if (argc < 4 || atoi(argv[2]) < 1) {
        fputs("usage: bench-copy-floor [--lookup] OUT.avi RATE FRAME.bmp...\n", stderr);
        return 2;
    }
    BuildCube();
    uint32_t rate = (uint32_t)atoi(argv[2]), frames = (uint32_t)(argc - 3);
    uint8_t* file = NULL;
    size_t capacity = 0, length = 0;
    errno = 0;
    if (!ReadWhole(argv[3], &file, &capacity, &length) || length < 54) return Fail("cannot read", argv[3]);
    int32_t width = (int32_t)Get32(file + 18), height = (int32_t)Get32(file + 22);
    if (height < 0) height = -height;
    if (width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE) return Fail("bad size in", argv[3]);
    uint32_t s = ((uint32_t)width + 3) / 4 * 4 * (uint32_t)height;
    if (4096 + (uint64_t)frames * (24 + (uint64_t)s) > UINT32_MAX) return Fail("too much for one RIFF form:", argv[1]);
    uint8_t* zeros = calloc(s, 1);
    uint8_t* converted = calloc(s, 1);  // row filler stays zero
    uint8_t* index = malloc((size_t)frames * 16);
    uint8_t header[HEADER_BYTES];
    int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!zeros || !converted || !index || out < 0) return Fail("cannot create", argv[1]);
    BuildHeader(header, frames, rate, (uint32_t)width, (uint32_t)height, s);
    if (write(out, header, HEADER_BYTES) != HEADER_BYTES) return Fail("cannot write", argv[1]);
    for (uint32_t i = 0; i < frames; ++i) {
        if (i > 0 && !ReadWhole(argv[3 + i], &file, &capacity, &length)) return Fail("cannot read", argv[3 + i]);
        size_t offset = length >= 14 ? Get32(file + 10) : length;
        size_t available = offset < length ? length - offset : 0;
        size_t copied = available < s ? available : s;
        uint8_t chunk[8];
        PutTag(chunk, "00db", s);
        struct iovec parts[3] = {{chunk, 8}, {file + offset, copied}, {zeros, s - copied}};
        if (g_lookup && LookupRows(file, length, (uint32_t)width, (uint32_t)height, converted)) {
            parts[1] = (struct iovec){converted, s};
            parts[2].iov_len = 0;
        }
        ssize_t wanted = (ssize_t)(8 + s);
        if (writev(out, parts, 3) != wanted) return Fail("cannot write", argv[1]);
        PutTag(index + 16 * i, "00db", 0x10);
        Put32(index + 16 * i + 8, 4 + i * (8 + s));
        Put32(index + 16 * i + 12, s);
    }
    uint8_t tag[8];
    PutTag(tag, "idx1", frames * 16);
    struct iovec tail[2] = {{tag, 8}, {index, (size_t)frames * 16}};
    if (writev(out, tail, 2) != (ssize_t)(8 + frames * 16) || close(out) != 0) return Fail("cannot write", argv[1]);
    free(file);
    free(zeros);
    free(converted);
    free(index);
    return 0;
}
