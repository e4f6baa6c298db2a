// Prints how faithful the 8-bit frame conversion is: PSNR and mean CIELAB difference (CIE76) against
// the source on a gradient, a photograph-like picture and flat-colour artwork, beside a brute-force
// nearest match to the same table and FFmpeg's plain pal8 conversion; then the conversion's speed.
//
//   colour-fidelity [--no-ffmpeg]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "avi/bitmap_to_packed_dib.h"
#include "platform/graphics/colour_table.h"
#include "platform/graphics/gdi_objects.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Picture {
    const char* name;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first
};

std::uint32_t Pack(double r, double g, double b) {
    auto c = [](double v) { return static_cast<BYTE>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); };
    return platform::PackRgb(c(r), c(g), c(b));
}

// Small deterministic noise in [-1, 1].
double Noise(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1.0;
}

// Smooth waves of hue and brightness over the whole frame.
Picture Gradient() {
    Picture p{"gradient", {}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double u = x / double(kWidth), v = y / double(kHeight);
            p.pixels.push_back(Pack(255 * u, 255 * (0.5 + 0.5 * std::sin(6.0 * v + 2.0 * u)), 255 * (1 - v) * (0.3 + 0.7 * u)));
        }
    return p;
}

// Sky, sun, two rows of hills, a lake, and film grain: soft gradients with fine detail.
Picture Photo() {
    Picture p{"photo-like", {}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double u = x / double(kWidth), v = y / double(kHeight);
            double r = 110 + 90 * v, g = 160 + 60 * v, b = 235 - 30 * v;  // sky
            double sun = std::exp(-(std::pow(u - 0.75, 2) + std::pow(v - 0.2, 2)) * 180);
            r += 140 * sun, g += 110 * sun, b += 40 * sun;
            double far = 0.55 + 0.06 * std::sin(u * 9) + 0.03 * std::sin(u * 23 + 1);
            double nearHill = 0.7 + 0.08 * std::sin(u * 5 + 2) + 0.02 * std::sin(u * 41);
            if (v > far) r = 90 - 30 * (v - far), g = 120 + 20 * std::sin(u * 60), b = 110;
            if (v > nearHill) r = 70 + 40 * std::sin(u * 30 + v * 12), g = 100 + 30 * (v - nearHill), b = 40;
            if (v > 0.88) r = 40 + 60 * (v - 0.88), g = 80 + 40 * std::sin(u * 90), b = 140 + 30 * std::sin(u * 7);
            double grain = 6 * Noise(x, y);
            p.pixels.push_back(Pack(r + grain, g + grain, b + grain));
        }
    return p;
}

// Blocky artwork: half of its colours stand in the table, half are ordinary artists' colours.
Picture Flat() {
    const std::uint32_t colours[] = {0x000000, 0xFFFFFF, 0xC0C0C0, 0x800000, 0x0000FF, 0x33CC66,
                                     0xE07020, 0x6A4C9C, 0xF2D0A4, 0x2F4F4F, 0xB22222, 0x87CEEB};
    Picture p{"flat-colour", {}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) p.pixels.push_back(colours[((x / 40) * 7 + (y / 30) * 5) % 12]);
    return p;
}

struct Lab {
    double L, a, b;
};

Lab ToLab(std::uint32_t c) {
    auto linear = [](int v) {
        double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    double r = linear(platform::RedOf(c)), g = linear(platform::GreenOf(c)), b = linear(platform::BlueOf(c));
    double X = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    double Z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

struct Fidelity {
    double psnr, meanDeltaE, exactShare;
};

Fidelity Compare(const std::vector<std::uint32_t>& source, const std::vector<std::uint32_t>& result) {
    double squared = 0, deltaE = 0;
    std::size_t exact = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        std::uint32_t s = source[i], o = result[i];
        for (int shift : {0, 8, 16}) {
            double d = int((s >> shift) & 0xFF) - int((o >> shift) & 0xFF);
            squared += d * d;
        }
        Lab a = ToLab(s), b = ToLab(o);
        deltaE += std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
        exact += s == o;
    }
    double mse = squared / (3.0 * source.size());
    return {mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse), deltaE / source.size(),
            100.0 * exact / source.size()};
}

HBITMAP BitmapOf(const Picture& picture) {
    platform::PixelWords pixels(picture.pixels.begin(), picture.pixels.end());
    return platform::CreateBitmapFromPixels(kWidth, kHeight, std::move(pixels));
}

// Our conversion: the packed 8-bit DIB, expanded back through its own colour table.
std::vector<std::uint32_t> Ours(const Picture& picture) {
    HBITMAP bitmap = BitmapOf(picture);
    HGLOBAL block = BitmapToPackedDib(bitmap, 8);
    auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    const auto* table = reinterpret_cast<const RGBQUAD*>(bytes + 40);
    const BYTE* rows = bytes + 1064;
    std::vector<std::uint32_t> result(picture.pixels.size());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const RGBQUAD& e = table[rows[(kHeight - 1 - y) * kWidth + x]];
            result[y * kWidth + x] = platform::PackRgb(e.rgbRed, e.rgbGreen, e.rgbBlue);
        }
    GlobalUnlock(block);
    GlobalFree(block);
    DeleteObject(bitmap);
    return result;
}

// The same table, searched in full for every pixel: what the grid of the lookup gives away.
std::vector<std::uint32_t> BruteNearest(const Picture& picture) {
    const auto& table = platform::EightBitColourTable();
    std::vector<std::uint32_t> result;
    for (std::uint32_t c : picture.pixels) {
        int best = 1 << 30;
        std::uint32_t chosen = 0;
        for (const RGBQUAD& e : table) {
            int dr = platform::RedOf(c) - e.rgbRed, dg = platform::GreenOf(c) - e.rgbGreen, db = platform::BlueOf(c) - e.rgbBlue;
            int d = dr * dr + dg * dg + db * db;
            if (d < best) best = d, chosen = platform::PackRgb(e.rgbRed, e.rgbGreen, e.rgbBlue);
        }
        result.push_back(chosen);
    }
    return result;
}

// FFmpeg's plain conversion to pal8, and back to rgb24, through files in a temporary folder.
bool Ffmpeg(const Picture& picture, std::vector<std::uint32_t>& result) {
    std::string pattern = (std::filesystem::temp_directory_path() / "colour-fidelity-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    std::filesystem::path folder = pattern;
    {
        std::ofstream out(folder / "in.ppm", std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        for (std::uint32_t c : picture.pixels) out.put(char(platform::RedOf(c))).put(char(platform::GreenOf(c))).put(char(platform::BlueOf(c)));
    }
    std::string command = "ffmpeg -v error -y -i " + (folder / "in.ppm").string() +
                          " -vf format=pal8,format=rgb24 -f rawvideo " + (folder / "out.rgb").string();
    bool ok = std::system(command.c_str()) == 0;
    if (ok) {
        std::ifstream in(folder / "out.rgb", std::ios::binary);
        result.clear();
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            int r = in.get(), g = in.get(), b = in.get();
            result.push_back(platform::PackRgb(BYTE(r), BYTE(g), BYTE(b)));
        }
        ok = bool(in);
    }
    std::filesystem::remove_all(folder);
    return ok;
}

void PrintRow(const char* picture, const char* method, const Fidelity& f) {
    std::printf("%-12s %-22s %8.2f dB %8.2f %9.1f %%\n", picture, method, f.psnr, f.meanDeltaE, f.exactShare);
}

}  // namespace

int main(int argc, char** argv) {
    bool withFfmpeg = !(argc > 1 && std::strcmp(argv[1], "--no-ffmpeg") == 0);
    auto start = std::chrono::steady_clock::now();
    platform::LookupForTable(platform::EightBitColourTable().data(), 256);
    double buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    std::printf("%-12s %-22s %11s %8s %11s\n", "picture", "conversion", "PSNR", "mean dE", "exact");
    Picture pictures[] = {Gradient(), Photo(), Flat()};
    for (const Picture& picture : pictures) {
        PrintRow(picture.name, "ours (lookup)", Compare(picture.pixels, Ours(picture)));
        PrintRow(picture.name, "nearest, full search", Compare(picture.pixels, BruteNearest(picture)));
        std::vector<std::uint32_t> reference;
        if (withFfmpeg && Ffmpeg(picture, reference)) PrintRow(picture.name, "ffmpeg pal8", Compare(picture.pixels, reference));
    }

    // Speed: whole frames through BitmapToPackedDib, the lookup already built.
    HBITMAP bitmap = BitmapOf(pictures[1]);
    const int runs = 50;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) GlobalFree(BitmapToPackedDib(bitmap, 8));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DeleteObject(bitmap);
    std::printf("\nlookup built once per table in %.1f ms\n", buildMs);
    std::printf("conversion of %dx%d frames: %.2f ms a frame, %.0f Mpixel/s\n", kWidth, kHeight, 1000 * seconds / runs,
                runs * double(kWidth) * kHeight / seconds / 1e6);
    return 0;
}
