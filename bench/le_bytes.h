/* Little-endian fields written in place, for the benchmark helpers that build BMP and AVI files. */
#ifndef REELSMITH_BENCH_LE_BYTES_H
#define REELSMITH_BENCH_LE_BYTES_H

#include <stdint.h>

static inline void Put16(uint8_t* p, unsigned v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static inline void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

#endif
