// Prints how faithful the clip-wide colour table and its dithering are on a folder of frames, beside
// the fixed table and FFmpeg's two-pass palette: PSNR, exact share and frame-to-frame flicker, then
// the time that counting, choosing, building the lookup and converting (on one core) take.
//
//   colour-fidelity [--no-ffmpeg] [--flicker] FOLDER...
//
// Each FOLDER holds frame0000.bmp, frame0001.bmp, ... (as bench-frames writes them). With --flicker a
// set is made from each folder's first frame with a moving square of its later frames pasted in, so
// that most of the picture stays the same from frame to frame; flicker is the share of the unchanged
// pixels whose index changes between frames.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/frame_folders.h"
#include "platform/graphics/colour_lookup.h"
#include "platform/graphics/colour_quantiser.h"
#include "platform/graphics/colour_table.h"
#include "platform/graphics/dithering.h"
#include "platform/graphics/gdi_objects.h"
#include "platform/image/load_image.h"
#include "platform/memory/global_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Frames {
    int width = 0, height = 0;
    std::vector<std::vector<std::uint32_t>> pixels;  // 0x00RRGGBB, top row first
    std::vector<std::string> files;
};

// The frames' colours as our loader reads them, through 24-bit rows of the 8-bit conversion's
// sibling (GetDIBits at 32 bits).
std::vector<std::uint32_t> WordsOf(HBITMAP bitmap, int width, int height) {
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * height);
    BITMAPINFO info{};
    info.bmiHeader = {40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), words.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    for (auto& w : words) w &= 0xFFFFFF;
    return words;
}

struct Fidelity {
    double psnr = 0, exact = 0, flicker = -1;
};

// Flicker counts the pixels whose source stays the same from one frame to the next but whose result
// changes (for one table: changes its index).
Fidelity Compare(const Frames& source, const std::vector<std::vector<std::uint32_t>>& result) {
    double squared = 0;
    std::size_t exact = 0, total = 0, unchanged = 0, flickered = 0;
    for (std::size_t f = 0; f < source.pixels.size(); ++f)
        for (std::size_t i = 0; i < source.pixels[f].size(); ++i) {
            std::uint32_t s = source.pixels[f][i], o = result[f][i];
            for (int shift : {0, 8, 16}) {
                double d = int((s >> shift) & 0xFF) - int((o >> shift) & 0xFF);
                squared += d * d;
            }
            exact += s == o;
            ++total;
            if (f > 0 && source.pixels[f - 1][i] == s) {
                ++unchanged;
                flickered += result[f - 1][i] != o;
            }
        }
    Fidelity fidelity;
    double mse = squared / (3.0 * total);
    fidelity.psnr = mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
    fidelity.exact = 100.0 * exact / total;
    if (unchanged > 0) fidelity.flicker = 100.0 * flickered / unchanged;
    return fidelity;
}

void PrintRow(const char* method, const Fidelity& f, double seconds) {
    std::printf("  %-30s %8.2f dB %8.2f %%", method, f.psnr, f.exact);
    if (f.flicker >= 0) std::printf(" %8.3f %%", f.flicker);
    else std::printf(" %10s", "");
    if (seconds >= 0) std::printf(" %9.3f s", seconds);
    std::printf("\n");
}

enum class Dither { kNone, kOrdered, kDiffuse };

// Converts every frame through a lookup, as the save's conversion does (diffusion in groups of 64
// rows), and gives the indices and the colours they stand for.
void Convert(const Frames& frames, const platform::ColourLookup& lookup, Dither dither,
             std::vector<std::vector<BYTE>>& indices, std::vector<std::vector<std::uint32_t>>& colours) {
    indices.assign(frames.pixels.size(), {});
    colours.assign(frames.pixels.size(), {});
    for (std::size_t f = 0; f < frames.pixels.size(); ++f) {
        const std::vector<std::uint32_t>& in = frames.pixels[f];
        std::vector<BYTE>& out = indices[f];
        out.resize(in.size());
        platform::DiffusionErrors errors(frames.width);
        for (int y = 0; y < frames.height; ++y) {
            const std::uint32_t* row = &in[static_cast<std::size_t>(y) * frames.width];
            BYTE* outRow = &out[static_cast<std::size_t>(y) * frames.width];
            if (dither == Dither::kDiffuse) {
                if (y % 64 == 0) errors = platform::DiffusionErrors(frames.width);
                platform::DiffuseRow(lookup, row, frames.width, errors, outRow);
            } else {
                platform::OrderedDither ordered;
                ordered.errorShare = platform::OrderedDither::kShareForOwnTable;  // as a save's palette has it
                for (int x = 0; x < frames.width; ++x)
                    outRow[x] = dither == Dither::kOrdered ? ordered.Match(lookup, row[x], x, y)
                                                           : platform::MatchColour(lookup, row[x]);
            }
        }
        colours[f].resize(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            const RGBQUAD& e = lookup.table[out[i]];
            colours[f][i] = platform::PackRgb(e.rgbRed, e.rgbGreen, e.rgbBlue);
        }
    }
}

// FFmpeg's two-pass palette over all frames, without dithering (or with the named one).
bool FfmpegTwoPass(const Frames& frames, const std::string& folder, const char* dither,
                   std::vector<std::vector<std::uint32_t>>& result, double* seconds) {
    std::string out = (std::filesystem::temp_directory_path() / "colour-fidelity.rgb").string();
    std::string command = "ffmpeg -v error -y -i " + folder + "/frame%04d.bmp -i " + folder +
                          "/frame%04d.bmp -filter_complex \"[1:v]palettegen=max_colors=256:reserve_transparent=0:"
                          "stats_mode=full[p];[0:v][p]paletteuse=dither=" + dither + "\" -f rawvideo -pix_fmt rgb24 " + out;
    auto start = Clock::now();
    bool ok = std::system(command.c_str()) == 0;
    *seconds = Seconds(start);
    if (!ok) return false;
    std::ifstream in(out, std::ios::binary);
    result.assign(frames.pixels.size(), {});
    for (auto& frame : result)
        for (std::size_t i = 0; i < static_cast<std::size_t>(frames.width) * frames.height; ++i) {
            int r = in.get(), g = in.get(), b = in.get();
            frame.push_back(platform::PackRgb(BYTE(r), BYTE(g), BYTE(b)));
        }
    ok = bool(in);
    std::filesystem::remove(out);
    return ok;
}

// Writes frames as 24-bit files (for FFmpeg), bottom-up rows.
void WriteFrames(const Frames& frames, const std::string& folder) {
    std::filesystem::create_directories(folder);
    const int stride = (3 * frames.width + 3) / 4 * 4;
    for (std::size_t f = 0; f < frames.pixels.size(); ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame%04zu.bmp", f);
        std::ofstream out(folder + name, std::ios::binary);
        auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.put(char(v >> (8 * i))); };
        auto put16 = [&](std::uint32_t v) { out.put(char(v)).put(char(v >> 8)); };
        out.put('B').put('M');
        put32(54 + stride * frames.height), put32(0), put32(54);
        put32(40), put32(frames.width), put32(frames.height), put16(1), put16(24);
        for (int i = 0; i < 6; ++i) put32(0);
        std::vector<char> row(static_cast<std::size_t>(stride), 0);
        for (int y = frames.height - 1; y >= 0; --y) {
            for (int x = 0; x < frames.width; ++x) {
                std::uint32_t c = frames.pixels[f][static_cast<std::size_t>(y) * frames.width + x];
                row[3 * x] = char(c), row[3 * x + 1] = char(c >> 8), row[3 * x + 2] = char(c >> 16);
            }
            out.write(row.data(), stride);
        }
    }
}

// The first frame with a 1/5-wide square of the later frames moving across it.
Frames FlickerSet(const Frames& source) {
    Frames set = source;
    const int side = std::max(8, source.width / 5);
    for (std::size_t f = 1; f < set.pixels.size(); ++f) {
        set.pixels[f] = source.pixels[0];
        int left = static_cast<int>((f * 13) % static_cast<std::size_t>(std::max(1, source.width - side)));
        int top = static_cast<int>((f * 7) % static_cast<std::size_t>(std::max(1, source.height - side)));
        for (int y = top; y < std::min(source.height, top + side); ++y)
            for (int x = left; x < std::min(source.width, left + side); ++x)
                set.pixels[f][static_cast<std::size_t>(y) * source.width + x] =
                    source.pixels[f][static_cast<std::size_t>(y) * source.width + x];
    }
    return set;
}

void Measure(const std::string& name, const Frames& frames, const std::vector<HBITMAP>& bitmaps,
             const std::string& folder, bool withFfmpeg) {
    std::printf("%s: %zu frames of %d x %d\n", name.c_str(), frames.pixels.size(), frames.width, frames.height);
    std::printf("  %-30s %11s %10s %10s %11s\n", "table, dithering", "PSNR", "exact", "flicker", "time");

    auto start = Clock::now();
    platform::ClipColourCounter counter;
    for (HBITMAP bitmap : bitmaps) counter.CountBitmap(bitmap);
    double countSeconds = Seconds(start);
    start = Clock::now();
    platform::ClipTableChoice choice;
    choice.hasKeyColour = true;
    choice.keyColour = frames.pixels[0][0];  // the top-left pixel, which the animation control draws transparent
    platform::ClipTable table;
    platform::ChooseClipTable(counter, choice, &table);
    double chooseSeconds = Seconds(start);
    start = Clock::now();
    // As a save builds it: for the cells the frames' colours were counted in.
    const auto clip = platform::LookupForCells(table.entries.data(), 256, table.keyEntry, counter.UsedCells(), false);
    double lookupSeconds = Seconds(start);
    std::printf("  counting %.3f s, choosing %.3f s, lookup %.3f s (%zu cells, %zu refined)\n", countSeconds, chooseSeconds,
                lookupSeconds, clip->cellsBuilt, clip->fine.size() / platform::ColourLookup::kFineAnswers - 256);

    std::vector<std::vector<BYTE>> indices;
    std::vector<std::vector<std::uint32_t>> colours;
    const struct {
        const char* label;
        Dither dither;
    } modes[] = {{"clip table", Dither::kNone}, {"clip table, ordered", Dither::kOrdered}, {"clip table, diffuse", Dither::kDiffuse}};
    for (const auto& mode : modes) {
        start = Clock::now();
        // Dithered, as a save builds it: for the cells next to the counted ones too.
        const auto lookup = mode.dither == Dither::kNone
                                ? clip
                                : platform::LookupForCells(table.entries.data(), 256, table.keyEntry, counter.UsedCells(), true);
        Convert(frames, *lookup, mode.dither, indices, colours);
        double seconds = Seconds(start);
        PrintRow(mode.label, Compare(frames, colours), seconds);
    }
    const auto& fixedTable = platform::EightBitColourTable();
    Convert(frames, *platform::LookupForTable(fixedTable.data(), 256), Dither::kNone, indices, colours);
    PrintRow("fixed table", Compare(frames, colours), -1);
    if (withFfmpeg)
        for (const char* dither : {"none", "bayer", "floyd_steinberg"}) {
            std::vector<std::vector<std::uint32_t>> reference;
            double seconds = 0;
            std::string label = std::string("ffmpeg two-pass, ") + dither;
            if (FfmpegTwoPass(frames, folder, dither, reference, &seconds)) PrintRow(label.c_str(), Compare(frames, reference), seconds);
        }
}

}  // namespace

int main(int argc, char** argv) {
    bool withFfmpeg = true, flicker = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-ffmpeg") == 0) withFfmpeg = false;
        else if (std::strcmp(argv[i], "--flicker") == 0) flicker = true;
        else folders.push_back(argv[i]);
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: colour-fidelity [--no-ffmpeg] [--flicker] FOLDER...\n");
        return 2;
    }
    for (const std::string& folder : folders) {
        Frames frames;
        std::vector<HBITMAP> bitmaps;
        for (const std::string& file : bench::FrameFiles(folder)) {
            auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
            BITMAP info{};
            if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) {
                std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
                return 1;
            }
            frames.width = info.bmWidth, frames.height = info.bmHeight;
            bitmaps.push_back(bitmap);
        }
        if (bitmaps.empty()) {
            std::fprintf(stderr, "%s: no frames\n", folder.c_str());
            return 1;
        }
        for (HBITMAP bitmap : bitmaps) frames.pixels.push_back(WordsOf(bitmap, frames.width, frames.height));
        std::string name = std::filesystem::path(folder).filename().string();
        if (!flicker) {
            Measure(name, frames, bitmaps, folder, withFfmpeg);
        } else {
            Frames set = FlickerSet(frames);
            std::string setFolder = (std::filesystem::temp_directory_path() / ("colour-fidelity-" + name)).string();
            WriteFrames(set, setFolder);
            std::vector<HBITMAP> setBitmaps;
            for (const std::string& file : bench::FrameFiles(setFolder))
                setBitmaps.push_back(static_cast<HBITMAP>(LoadImageA(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
            Measure(name + ", still with a moving square", set, setBitmaps, setFolder, withFfmpeg);
            for (HBITMAP bitmap : setBitmaps) DeleteObject(bitmap);
            std::filesystem::remove_all(setFolder);
        }
        for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
    }
    return 0;
}
