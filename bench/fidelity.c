// Compares two streams of rgb24 frames (a clip's source and a decoded output) and prints how faithful
// the output is: PSNR over all frames, CIE76 colour difference in CIELAB (mean and 99th percentile)
// and the share of pixels reproduced exactly.
//
//   bench-fidelity WIDTH HEIGHT FRAMES REFERENCE OUTPUT
//
// REFERENCE and OUTPUT are files or pipes (/dev/fd/N) of packed rgb24 rows, as FFmpeg writes them with
// -f rawvideo -pix_fmt rgb24. Prints one line of key=value pairs; frames= counts the frames compared,
// so an output that ends early shows up as fewer frames than asked for.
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

typedef struct {
    uint64_t pixels, exact, squaredError;
    double deltaSum;
    uint64_t histogram[HISTOGRAM_BINS];
} Totals;

static void CompareFrame(const uint8_t* ref, const uint8_t* out, size_t pixels, Totals* totals) {
    for (size_t i = 0; i < pixels; ++i, ref += 3, out += 3) {
        int dr = ref[0] - out[0], dg = ref[1] - out[1], db = ref[2] - out[2];
        if ((dr | dg | db) == 0) {
            ++totals->exact;
            ++totals->histogram[0];
            continue;
        }
        totals->squaredError += (uint64_t)(dr * dr + dg * dg + db * db);
        Lab p = ToLab(ref), q = ToLab(out);
        double dL = p.L - q.L, da = p.a - q.a, dB = p.b - q.b;
        double delta = sqrt(dL * dL + da * da + dB * dB);
        totals->deltaSum += delta;
        size_t bin = (size_t)(delta / kBinWidth);
        ++totals->histogram[bin < HISTOGRAM_BINS ? bin : HISTOGRAM_BINS - 1];
    }
    totals->pixels += pixels;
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
    Totals* totals = calloc(1, sizeof *totals);
    if (!ref || !out || !refFrame || !outFrame || !totals) {
        fputs("bench-fidelity: cannot open the streams\n", stderr);
        return 1;
    }
    BuildTables();
    long compared = 0;
    while (compared < frames && fread(refFrame, 1, bytes, ref) == bytes && fread(outFrame, 1, bytes, out) == bytes) {
        CompareFrame(refFrame, outFrame, pixels, totals);
        ++compared;
    }
    int extra = compared == frames && fgetc(out) != EOF;  // an output with more frames than its source
    if (compared == 0) {
        printf("frames=0\n");
        return 1;
    }
    double mse = (double)totals->squaredError / (3.0 * (double)totals->pixels);
    double psnr = mse > 0 ? 10.0 * log10(255.0 * 255.0 / mse) : INFINITY;
    printf("frames=%ld extra=%d psnr=%.3f mean_de=%.4f p99_de=%.2f exact=%.6f\n", compared, extra, psnr,
           totals->deltaSum / (double)totals->pixels, Percentile(totals, 0.99),
           (double)totals->exact / (double)totals->pixels);
    return 0;
}
