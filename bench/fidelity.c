// Compares two streams of rgb24 frames (a clip's source and a decoded output) and prints how faithful
// the output is: PSNR over all frames, CIEDE2000 colour difference (mean and 99th percentile), the
// share of pixels reproduced exactly, the distinct colours of the output and its flicker (the share of
// pixels that stand still in the source from one frame to the next but change in the output); and how
// many pixels of the output have the key's colour though their source pixel is of another colour.
//
//   bench-fidelity WIDTH HEIGHT FRAMES REFERENCE OUTPUT
//
// REFERENCE and OUTPUT are files or pipes (/dev/fd/N) of packed rgb24 rows, as FFmpeg writes them with
// -f rawvideo -pix_fmt rgb24. The key is the colour that an animation control draws transparent: the
// output's colour of the first frame's top-left pixel; its source colour is the key's in the reference.
// Prints one line of key=value pairs; frames= counts the frames compared, so an output that ends early
// shows up as fewer frames than asked for.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

enum { CBRT_STEPS = 65536, HISTOGRAM_BINS = 40000 };  // colour differences binned in steps of 0.01
static const double kBinWidth = 0.01;

typedef struct {
    float L, a, b;
} Lab;

static double g_linear[256];
static float g_cbrt[CBRT_STEPS + 2];  // t^(1/3) on [0, 1], interpolated between steps

static void BuildTables(void) {
    for (int i = 0; i < 256; ++i) {
        double c = i / 255.0;
        g_linear[i] = c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
    }
    for (int i = 0; i <= CBRT_STEPS + 1; ++i) g_cbrt[i] = (float)cbrt((double)i / CBRT_STEPS);
}

// The CIELAB companding function f(t); the cube root comes from the table, whose interpolation error
// (below 1e-7) is far under the differences this tool reports.
static double LabF(double t) {
    const double epsilon = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    if (t <= epsilon) return (kappa * t + 16.0) / 116.0;
    if (t >= 1.0) return cbrt(t);
    double position = t * CBRT_STEPS;
    int step = (int)position;
    double frac = position - step;
    return g_cbrt[step] + (g_cbrt[step + 1] - g_cbrt[step]) * frac;
}

// sRGB (D65) to CIELAB.
static Lab ToLab(const uint8_t* rgb) {
    double r = g_linear[rgb[0]], g = g_linear[rgb[1]], b = g_linear[rgb[2]];
    double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    double fx = LabF(x), fy = LabF(y), fz = LabF(z);
    return (Lab){(float)(116.0 * fy - 16.0), (float)(500.0 * (fx - fy)), (float)(200.0 * (fy - fz))};
}

// CIEDE2000 (Sharma, Wu and Dalal, 2005), with kL = kC = kH = 1.
static double DeltaE2000(Lab p, Lab q) {
    const double kPi = 3.14159265358979323846, k25To7 = 6103515625.0;  // 25^7
    double c1 = sqrt((double)p.a * p.a + (double)p.b * p.b), c2 = sqrt((double)q.a * q.a + (double)q.b * q.b);
    double cMean = (c1 + c2) / 2, cMean7 = pow(cMean, 7);
    double g = 0.5 * (1 - sqrt(cMean7 / (cMean7 + k25To7)));
    double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    double c1p = sqrt(a1 * a1 + (double)p.b * p.b), c2p = sqrt(a2 * a2 + (double)q.b * q.b);
    double h1 = (a1 == 0 && p.b == 0) ? 0 : atan2(p.b, a1), h2 = (a2 == 0 && q.b == 0) ? 0 : atan2(q.b, a2);
    if (h1 < 0) h1 += 2 * kPi;
    if (h2 < 0) h2 += 2 * kPi;
    double dL = (double)q.L - p.L, dC = c2p - c1p, dh = 0;
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        if (dh > kPi) dh -= 2 * kPi;
        if (dh < -kPi) dh += 2 * kPi;
    }
    double dH = 2 * sqrt(c1p * c2p) * sin(dh / 2);
    double lMean = ((double)p.L + q.L) / 2, cMeanP = (c1p + c2p) / 2, hMean = h1 + h2;
    if (c1p * c2p != 0) {
        if (fabs(h1 - h2) <= kPi) hMean = (h1 + h2) / 2;
        else hMean = (h1 + h2 < 2 * kPi) ? (h1 + h2 + 2 * kPi) / 2 : (h1 + h2 - 2 * kPi) / 2;
    }
    double t = 1 - 0.17 * cos(hMean - kPi / 6) + 0.24 * cos(2 * hMean) + 0.32 * cos(3 * hMean + kPi / 30) -
               0.20 * cos(4 * hMean - 63 * kPi / 180);
    double degrees = hMean * 180 / kPi;
    double dTheta = 30 * exp(-((degrees - 275) / 25) * ((degrees - 275) / 25));
    double cMeanP7 = pow(cMeanP, 7);
    double rC = 2 * sqrt(cMeanP7 / (cMeanP7 + k25To7));
    double l50 = (lMean - 50) * (lMean - 50);
    double sL = 1 + 0.015 * l50 / sqrt(20 + l50), sC = 1 + 0.045 * cMeanP, sH = 1 + 0.015 * cMeanP * t;
    double rT = -sin(2 * dTheta * kPi / 180) * rC;
    double l = dL / sL, c = dC / sC, h = dH / sH;
    return sqrt(l * l + c * c + h * h + rT * c * h);
}

// Differences of colour pairs already seen: clips repeat the same pairs over and over.
enum { CACHE_SLOTS = 1 << 20 };
typedef struct {
    uint64_t pair;  // reference colour << 24 | output colour, plus 1 so that 0 marks an empty slot
    float delta;
} CachedDelta;
static CachedDelta g_cache[CACHE_SLOTS];

static double PairDelta(const uint8_t* ref, const uint8_t* out) {
    uint64_t pair = ((uint64_t)ref[0] << 40 | (uint64_t)ref[1] << 32 | (uint64_t)ref[2] << 24 |
                     (uint64_t)out[0] << 16 | (uint64_t)out[1] << 8 | out[2]) + 1;
    CachedDelta* slot = &g_cache[(pair * 0x9E3779B97F4A7C15ull) >> 44];
    if (slot->pair == pair) return slot->delta;
    slot->pair = pair;
    slot->delta = (float)DeltaE2000(ToLab(ref), ToLab(out));
    return slot->delta;
}

typedef struct {
    uint64_t pixels, exact, squaredError;
    double deltaSum;
    uint64_t histogram[HISTOGRAM_BINS];
    uint8_t seen[1 << 21];  // one bit per 24-bit colour of the output
    uint64_t keyPixels, keyOthers;
    uint64_t stillPixels, flickering;  // pixels whose source equals the frame before, and of those the changed
    int haveKey;                       // once the first frame gives it
    uint8_t key[3], keySource[3];      // the key as the output has it, and its source pixel's colour
} Totals;

static void CompareFrame(const uint8_t* ref, const uint8_t* out, size_t pixels, Totals* totals) {
    for (size_t i = 0; i < pixels; ++i, ref += 3, out += 3) {
        uint32_t colour = (uint32_t)out[0] << 16 | (uint32_t)out[1] << 8 | out[2];
        totals->seen[colour >> 3] |= (uint8_t)(1u << (colour & 7));
        int dr = ref[0] - out[0], dg = ref[1] - out[1], db = ref[2] - out[2];
        if ((dr | dg | db) == 0) {
            ++totals->exact;
            ++totals->histogram[0];
            continue;
        }
        totals->squaredError += (uint64_t)(dr * dr + dg * dg + db * db);
        double delta = PairDelta(ref, out);
        totals->deltaSum += delta;
        size_t bin = (size_t)(delta / kBinWidth);
        ++totals->histogram[bin < HISTOGRAM_BINS ? bin : HISTOGRAM_BINS - 1];
    }
    totals->pixels += pixels;
}

// The pixels whose output has the key's colour, and of those the ones whose source is another colour.
static void CheckKeyColour(const uint8_t* ref, const uint8_t* out, size_t pixels, Totals* totals) {
    if (!totals->haveKey) {
        totals->haveKey = 1;
        for (int c = 0; c < 3; ++c) totals->key[c] = out[c], totals->keySource[c] = ref[c];
    }
    for (size_t i = 0; i < 3 * pixels; i += 3) {
        if (out[i] != totals->key[0] || out[i + 1] != totals->key[1] || out[i + 2] != totals->key[2]) continue;
        ++totals->keyPixels;
        totals->keyOthers += ref[i] != totals->keySource[0] || ref[i + 1] != totals->keySource[1] ||
                             ref[i + 2] != totals->keySource[2];
    }
}

// Flicker: pixels that stand still in the source but change in the output from one frame to the next.
static void CountFlicker(const uint8_t* ref, const uint8_t* out, const uint8_t* refBefore, const uint8_t* outBefore,
                         size_t pixels, Totals* totals) {
    for (size_t i = 0; i < 3 * pixels; i += 3) {
        if (ref[i] != refBefore[i] || ref[i + 1] != refBefore[i + 1] || ref[i + 2] != refBefore[i + 2]) continue;
        ++totals->stillPixels;
        totals->flickering += out[i] != outBefore[i] || out[i + 1] != outBefore[i + 1] || out[i + 2] != outBefore[i + 2];
    }
}

static uint64_t DistinctColours(const Totals* totals) {
    uint64_t count = 0;
    for (size_t i = 0; i < sizeof totals->seen; ++i) count += (uint64_t)__builtin_popcount(totals->seen[i]);
    return count;
}

static double Percentile(const Totals* totals, double share) {
    uint64_t wanted = (uint64_t)ceil(share * (double)totals->pixels), seen = 0;
    for (size_t bin = 0; bin < HISTOGRAM_BINS; ++bin) {
        seen += totals->histogram[bin];
        if (seen >= wanted && wanted > 0) return bin * kBinWidth;
    }
    return (HISTOGRAM_BINS - 1) * kBinWidth;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fputs("usage: bench-fidelity WIDTH HEIGHT FRAMES REFERENCE OUTPUT\n", stderr);
        return 2;
    }
    long width = atol(argv[1]), height = atol(argv[2]), frames = atol(argv[3]);
    if (width < 1 || width > 16384 || height < 1 || height > 16384 || frames < 1) {
        fputs("bench-fidelity: size or frame count out of range\n", stderr);
        return 2;
    }
    FILE* ref = fopen(argv[4], "rb");
    FILE* out = fopen(argv[5], "rb");
    size_t pixels = (size_t)width * (size_t)height, bytes = pixels * 3;
    uint8_t* refFrame = malloc(bytes);
    uint8_t* outFrame = malloc(bytes);
    uint8_t* refBefore = malloc(bytes);
    uint8_t* outBefore = malloc(bytes);
    Totals* totals = calloc(1, sizeof *totals);
    if (!ref || !out || !refFrame || !outFrame || !refBefore || !outBefore || !totals) {
        fputs("bench-fidelity: cannot open the streams\n", stderr);
        return 1;
    }
    BuildTables();
    long compared = 0;
    while (compared < frames && fread(refFrame, 1, bytes, ref) == bytes && fread(outFrame, 1, bytes, out) == bytes) {
        CompareFrame(refFrame, outFrame, pixels, totals);
        if (compared > 0) CountFlicker(refFrame, outFrame, refBefore, outBefore, pixels, totals);
        CheckKeyColour(refFrame, outFrame, pixels, totals);
        uint8_t* swap = refBefore;  // this frame is the one before the next
        refBefore = refFrame;
        refFrame = swap;
        swap = outBefore;
        outBefore = outFrame;
        outFrame = swap;
        ++compared;
    }
    int extra = compared == frames && fgetc(out) != EOF;  // an output with more frames than its source
    if (compared == 0) {
        printf("frames=0\n");
        return 1;
    }
    double mse = (double)totals->squaredError / (3.0 * (double)totals->pixels);
    double psnr = mse > 0 ? 10.0 * log10(255.0 * 255.0 / mse) : INFINITY;
    printf("frames=%ld extra=%d psnr=%.3f mean_de=%.4f p99_de=%.2f exact=%.6f distinct=%llu", compared, extra, psnr,
           totals->deltaSum / (double)totals->pixels, Percentile(totals, 0.99),
           (double)totals->exact / (double)totals->pixels, (unsigned long long)DistinctColours(totals));
    if (totals->stillPixels) printf(" flicker=%.6f", (double)totals->flickering / (double)totals->stillPixels);
    printf(" key_pixels=%llu key_others=%llu", (unsigned long long)totals->keyPixels,
           (unsigned long long)totals->keyOthers);
    printf("\n");
    return 0;
}
