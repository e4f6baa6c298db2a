// Writes the benchmark's frame sets: deterministic 24-bit bitmap animations, one file per frame.
//
//   bench-frames SCENE WIDTH HEIGHT COUNT FOLDER [FIRST END]
//
// SCENE is gradient (smooth colour waves), photo (a panning, photograph-like landscape with texture
// and grain), pixelart (flat colours, none of them in a standard table) or pixelart-indexed (the same
// art as 8-bit files with a 12-colour table). The files are FOLDER/frame0000.bmp, frame0001.bmp, ...:
// uncompressed, 40-byte header, bottom-up rows.
// FIRST and END (exclusive) limit the run to some of the frames, so that several processes can share
// the work. Every pixel is a pure function of (scene, size, frame index): the same arguments give the same bytes
// on every machine, so runs of the benchmark compare like with like.
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "le_bytes.h"

enum { MAX_SIDE = 16384, MAX_COUNT = 9999 };

typedef struct {
    uint8_t r, g, b;
} Rgb;

typedef struct {
    int width, height, index, count;
} Frame;

// A well-mixed 32-bit hash of lattice coordinates (integer avalanche, as in the "lowbias32" mixers).
static uint32_t Hash3(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = (uint32_t)x * 0x9E3779B1u ^ (uint32_t)y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

static double Unit(uint32_t h) { return (h >> 8) * (1.0 / 16777216.0); }

static double Smooth(double t) { return t * t * (3.0 - 2.0 * t); }

// Value noise in [0, 1): hashed lattice values blended with a smooth step.
static double ValueNoise(double x, double y, uint32_t seed) {
    double fx = floor(x), fy = floor(y);
    int32_t ix = (int32_t)fx, iy = (int32_t)fy;
    double tx = Smooth(x - fx), ty = Smooth(y - fy);
    double a = Unit(Hash3(ix, iy, seed)), b = Unit(Hash3(ix + 1, iy, seed));
    double c = Unit(Hash3(ix, iy + 1, seed)), d = Unit(Hash3(ix + 1, iy + 1, seed));
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

static double Fractal(double x, double y, int octaves, uint32_t seed) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * ValueNoise(x, y, seed + (uint32_t)i * 101u);
        total += amplitude;
        amplitude *= 0.5;
        x *= 2.03;
        y *= 2.03;
    }
    return sum / total;
}

static uint8_t Clamp8(double v) {
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    return (uint8_t)lround(v);
}

static Rgb Mix(double r, double g, double b) { return (Rgb){Clamp8(r), Clamp8(g), Clamp8(b)}; }

// Smooth waves of all three channels drifting across the frame: the case that shows banding.
static Rgb GradientPixel(const Frame* f, int x, int y) {
    const double tau = 6.283185307179586;
    double u = (double)x / (f->width > 1 ? f->width - 1 : 1);
    double v = (double)y / (f->height > 1 ? f->height - 1 : 1);
    double t = (double)f->index / (f->count > 1 ? f->count : 1);
    double cx = 0.5 + 0.3 * cos(tau * t), cy = 0.5 + 0.3 * sin(tau * t);
    double dist = sqrt((u - cx) * (u - cx) + (v - cy) * (v - cy));
    return Mix(127.5 + 127.5 * sin(tau * (0.8 * u + t)),
               127.5 + 127.5 * sin(tau * (0.6 * v + 0.25 + 0.7 * t)),
               127.5 + 127.5 * cos(tau * 1.5 * dist));
}

// A landscape wider than the frame, panned a few pixels per frame: sky with clouds and a sun, hills,
// houses, trees, textured ground and grain. Feature sizes follow the frame height so that full-HD
// frames show the same scene.
static double Horizon(double sx) { return 230 + 90 * (Fractal(sx / 260.0, 0.5, 4, 11) - 0.5); }

static void SkyColour(double sx, double sy, double horizon, double* r, double* g, double* b) {
    double k = sy / horizon;
    *r = 90 + 120 * k;
    *g = 140 + 80 * k;
    *b = 230 - 20 * k;
    double cloud = Fractal(sx / 90.0, sy / 45.0, 5, 23);
    if (cloud > 0.55) {
        double c = (cloud - 0.55) * 2.2;
        *r += (245 - *r) * c;
        *g += (245 - *g) * c;
        *b += (250 - *b) * c;
    }
    double dx = sx - 520, dy = sy - 90, sun = sqrt(dx * dx + dy * dy);
    if (sun < 48) {
        double edge = sun > 40 ? (48 - sun) / 8 : 1;
        *r += (255 - *r) * edge;
        *g += (236 - *g) * edge;
        *b += (150 - *b) * edge;
    }
}

static void GroundColour(double sx, double sy, double horizon, double* r, double* g, double* b) {
    double soil = Fractal(sx / 40.0, sy / 25.0, 5, 37);
    double depth = (sy - horizon) / 250.0;
    *r = 60 + 90 * soil + 40 * depth;
    *g = 110 + 80 * soil - 20 * depth;
    *b = 40 + 30 * soil;
    if (sy > 400) {  // foreground stones
        double stone = Fractal(sx / 12.0, sy / 9.0, 3, 43);
        if (stone > 0.62) *r = *g = *b = 95 + 160 * (stone - 0.62) + 40 * soil;
    }
}

// Houses and trees stand on the horizon of their own cell; returns 0 where there is none.
static int BuildingColour(double sx, double sy, double* r, double* g, double* b) {
    int cell = (int)floor(sx / 120.0);
    uint32_t hh = Hash3(cell, 0, 51);
    double left = cell * 120.0 + 10 + (hh & 31), base = Horizon(cell * 120.0 + 60) + 12;
    if ((hh >> 11) % 3 == 0) {  // a tree: a dark crown on a trunk
        double cx = left + 30, cy = base - 48, dx = sx - cx, dy = (sy - cy) * 1.3;
        double crown = 26 + 6 * ValueNoise(sx / 5.0, sy / 5.0, 71);
        if (dx * dx + dy * dy < crown * crown) {
            double leaf = ValueNoise(sx / 3.0, sy / 3.0, 73);
            *r = 30 + 30 * leaf;
            *g = 70 + 60 * leaf;
            *b = 30 + 20 * leaf;
            return 1;
        }
        if (fabs(sx - cx) < 4 && sy > cy && sy < base) {
            *r = 90;
            *g = 60;
            *b = 35;
            return 1;
        }
        return 0;
    }
    double width = 50 + ((hh >> 6) & 31), top = base - 40 - ((hh >> 16) & 15);
    if (sx < left || sx >= left + width || sy >= base) return 0;
    double roof = top - 22 * (1 - fabs(2 * (sx - left) / width - 1));
    if (sy < roof) return 0;
    if (sy < top) {  // roof
        *r = 120 + 40 * ValueNoise(sx / 4.0, sy / 2.0, 67);
        *g = 44;
        *b = 38;
        return 1;
    }
    static const Rgb walls[4] = {{196, 72, 54}, {232, 226, 208}, {150, 110, 78}, {214, 180, 96}};
    Rgb wall = walls[(hh >> 13) & 3];
    double shade = 0.85 + 0.15 * ValueNoise(sx / 6.0, sy / 6.0, 61);
    *r = wall.r * shade;
    *g = wall.g * shade;
    *b = wall.b * shade;
    if (fmod(sx - left, 16) > 10 && fmod(sy - top, 14) > 6) *r = *g = *b = 40;  // windows
    return 1;
}

static Rgb PhotoPixel(const Frame* f, int x, int y) {
    double scale = f->height / 480.0;
    double sx = (x + 3.0 * scale * f->index) / scale;  // scene coordinates in 480-line units
    double sy = (y + 1.0 * scale * f->index) / scale;
    double grain = (Unit(Hash3((int32_t)(sx * 4), (int32_t)(sy * 4), 7)) - 0.5) * 10.0 +
                   (Unit(Hash3(x, y, 1000u + (uint32_t)f->index)) - 0.5) * 4.0;
    double horizon = Horizon(sx), r, g, b;
    if (!BuildingColour(sx, sy, &r, &g, &b)) {
        if (sy < horizon)
            SkyColour(sx, sy, horizon, &r, &g, &b);
        else
            GroundColour(sx, sy, horizon, &r, &g, &b);
    }
    return Mix(r + grain, g + grain, b + grain);
}

// The landscape standing still, grain and all, while a shaded ball rolls across it: what a clip's
// dithering must leave alone from frame to frame outside the ball.
static Rgb StillPhotoPixel(const Frame* f, int x, int y) {
    double scale = f->height / 480.0, radius = 30 * scale;
    double cx = fmod(40 * scale + 9.0 * scale * f->index, f->width), cy = f->height * 0.6;
    double dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
    if (d2 < radius * radius) {
        double light = 0.35 + 0.65 * (1 - sqrt(d2) / radius) * (0.6 + 0.4 * (-dx - dy) / (2 * radius) + 0.4);
        return Mix(230 * light, 90 * light, 40 * light);
    }
    Frame still = *f;
    still.index = 0;
    return PhotoPixel(&still, x, y);
}

// Twelve flat colours that no fixed table holds (no 0/51/102/.../255 levels, no 128 or 192).
static const Rgb kArtColours[12] = {
    {27, 94, 133},  {211, 87, 61},  {246, 203, 111}, {61, 165, 89},  {142, 57, 160}, {18, 30, 48},
    {233, 233, 221}, {99, 121, 139}, {179, 38, 76},  {107, 196, 210}, {74, 53, 31},  {250, 140, 170},
};

// Blocky art on a coarse grid: sky, brick ground, a sun, and sprites that walk across the frame.
static Rgb PixelArtPixel(const Frame* f, int x, int y) {
    int cell = f->width / 160 > 1 ? f->width / 160 : 1;
    int gx = x / cell, gy = y / cell, gw = f->width / cell, gh = f->height / cell;
    int ground = gh * 2 / 3;
    int colour = gy < ground ? 0 : ((gx / 8 + gy / 4) % 2 == 0 ? 10 : 1);
    if (gy >= ground && (gy % 4 == 0 || (gx + (gy / 4) * 4) % 8 == 0)) colour = 5;  // mortar
    if (gy < ground && (gx - gw * 3 / 4) * (gx - gw * 3 / 4) + (gy - gh / 5) * (gy - gh / 5) < 64) colour = 2;
    for (int s = 0; s < 5; ++s) {
        int sx = (s * gw / 5 + f->index * (s + 1)) % (gw + 16) - 16;
        int sy = ground - 12 - (s % 2) * 3;
        int lx = gx - sx, ly = gy - sy;
        if (lx < 0 || lx >= 12 || ly < 0 || ly >= 12) continue;
        colour = (lx + ly) % 5 == 0 ? 6 : 3 + (s * 2 + (ly > 6)) % 9;
        if (ly == 3 && (lx == 3 || lx == 8)) colour = 5;  // eyes
    }
    return kArtColours[colour];
}

typedef Rgb (*PixelFunction)(const Frame*, int, int);

// The colour table of an indexed scene, or none (24-bit files).
typedef struct {
    const Rgb* colours;
    int count;
} Table;

static int IndexOf(const Table* table, Rgb c) {
    for (int i = 0; i < table->count; ++i)
        if (table->colours[i].r == c.r && table->colours[i].g == c.g && table->colours[i].b == c.b) return i;
    return 0;
}

// One bitmap file: 14-byte file header, 40-byte info header, the table (indexed only), bottom-up rows.
static int WriteFrame(const char* folder, const Frame* f, PixelFunction pixel, const Table* table, uint8_t* file) {
    int depth = table->count ? 8 : 24;
    size_t stride = ((size_t)f->width * (size_t)depth / 8 + 3) / 4 * 4;
    size_t offset = 54 + 4 * (size_t)table->count, bits = stride * (size_t)f->height, size = offset + bits;
    memset(file, 0, size);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file + 2, (uint32_t)size);     // bfSize
    Put32(file + 10, (uint32_t)offset);  // bfOffBits
    Put32(file + 14, 40);                // biSize
    Put32(file + 18, (uint32_t)f->width);
    Put32(file + 22, (uint32_t)f->height);      // positive: bottom-up
    Put16(file + 26, 1);                        // biPlanes
    Put16(file + 28, (unsigned)depth);          // biBitCount
    Put32(file + 34, (uint32_t)bits);           // biSizeImage
    Put32(file + 46, (uint32_t)table->count);   // biClrUsed: the table holds only the colours drawn
    for (int i = 0; i < table->count; ++i) {
        file[54 + 4 * i] = table->colours[i].b;
        file[55 + 4 * i] = table->colours[i].g;
        file[56 + 4 * i] = table->colours[i].r;
    }
    for (int y = 0; y < f->height; ++y) {
        uint8_t* row = file + offset + (size_t)(f->height - 1 - y) * stride;
        for (int x = 0; x < f->width; ++x) {
            Rgb c = pixel(f, x, y);
            if (depth == 8) {
                row[x] = (uint8_t)IndexOf(table, c);
            } else {
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
        }
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/frame%04d.bmp", folder, f->index);
    FILE* out = fopen(path, "wb");
    if (!out || fwrite(file, 1, size, out) != size || fclose(out) != 0) {
        fprintf(stderr, "bench-frames: cannot write %s: %s\n", path, strerror(errno));
        return 0;
    }
    return 1;
}

typedef struct {
    const char* name;
    PixelFunction pixel;
    Table table;
} Scene;

static const Scene kScenes[] = {
    {"gradient", GradientPixel, {NULL, 0}},
    {"photo", PhotoPixel, {NULL, 0}},
    {"photo-still", StillPhotoPixel, {NULL, 0}},
    {"pixelart", PixelArtPixel, {NULL, 0}},
    {"pixelart-indexed", PixelArtPixel, {kArtColours, 12}},  // the same art in 8-bit files
};

static const Scene* SceneByName(const char* name) {
    for (size_t i = 0; i < sizeof kScenes / sizeof kScenes[0]; ++i)
        if (strcmp(name, kScenes[i].name) == 0) return &kScenes[i];
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8) {
        fputs("usage: bench-frames gradient|photo|pixelart|pixelart-indexed WIDTH HEIGHT COUNT FOLDER [FIRST END]\n",
              stderr);
        return 2;
    }
    const Scene* scene = SceneByName(argv[1]);
    Frame f = {atoi(argv[2]), atoi(argv[3]), 0, atoi(argv[4])};
    int first = argc == 8 ? atoi(argv[6]) : 0, end = argc == 8 ? atoi(argv[7]) : f.count;
    if (!scene || f.width < 1 || f.width > MAX_SIDE || f.height < 1 || f.height > MAX_SIDE || f.count < 1 ||
        f.count > MAX_COUNT || first < 0 || end > f.count) {
        fputs("bench-frames: unknown scene, or a size, count or range out of bounds\n", stderr);
        return 2;
    }
    uint8_t* file = malloc(54 + 1024 + ((size_t)f.width * 3 + 3) / 4 * 4 * (size_t)f.height);
    if (!file) return 1;
    for (f.index = first; f.index < end; ++f.index)
        if (!WriteFrame(argv[5], &f, scene->pixel, &scene->table, file)) return 1;
    free(file);
    return 0;
}
