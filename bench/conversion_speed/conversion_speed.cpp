// Prints how long each stage of a clip's colour conversion takes on one core, the way a save runs it:
// every frame loaded, then counted; the table chosen; its lookup built for the counted cells; every
// frame loaded again and converted through it. Times are the thread's processor time (so that other
// work on the machine moves them less), the median of several rounds.
//
//   conversion-speed [--rounds N] FOLDER...
//
// Each FOLDER holds frame0000.bmp, frame0001.bmp, ... (as bench-frames writes them).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/frame_folders.h"
#include "avi/writing/bitmap_to_packed_dib.h"
#include "platform/base/row_bands.h"
#include "platform/graphics/colour_lookup.h"
#include "platform/graphics/colour_quantiser.h"
#include "platform/graphics/colour_table.h"
#include "platform/image/load_image.h"
#include "platform/memory/global_memory.h"

namespace {

// The clock counts the processor time of the calling thread alone, so work handed to other threads
// would not show in it. Only the difference of two readings on one thread means anything.
double ThreadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The caller owns the bitmap and releases it with DeleteObject. LoadImageA gives null for a file
// it cannot read.
HBITMAP Load(const std::string& file) {
    return static_cast<HBITMAP>(LoadImageA(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

// Takes a copy, because sorting reorders the values. At least one value is needed, and an even
// count gives the upper of the two middle ones: of four values, index 2, the third smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The times are in seconds for a whole round: counting and the two conversions are summed over all
// the frames, while choosing and building happen once for the set.
struct Round {
    double counting = 0, choosing = 0, building = 0, converting = 0, fixedConverting = 0;
    std::size_t cells = 0, blocks = 0;
};

// The palette of a chosen table, its key entry kept for the key colour.
HPALETTE PaletteOf(const platform::ClipTable& table) {
    // LOGPALETTE already holds one entry, so 255 more make room for 256.
    std::vector<BYTE> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* record = reinterpret_cast<LOGPALETTE*>(storage.data());
    record->palVersion = kLogPaletteVersion;
    record->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& e = table.entries[static_cast<std::size_t>(i)];
        // A LOGPALETTE has no field for the key index, so it is carried as the PC_RESERVED flag on
        // that one entry.
        record->palPalEntry[i] = {e.rgbRed, e.rgbGreen, e.rgbBlue, static_cast<BYTE>(i == table.keyEntry ? PC_RESERVED : 0)};
    }
    return CreatePalette(record);
}

// Converts every frame through the palette (null: the fixed table), each freshly loaded.
double ConvertFrames(const std::vector<std::string>& files, HPALETTE palette) {
    double seconds = 0;
    for (const std::string& file : files) {
        HBITMAP bitmap = Load(file);
        // The clock starts after the load and is read before the frees, so reading files and
        // releasing memory stay out of the sum.
        const double start = ThreadSeconds();
        HGLOBAL block = BitmapToPackedDib(bitmap, 8, palette);
        seconds += ThreadSeconds() - start;
        GlobalFree(block);
        DeleteObject(bitmap);
    }
    return seconds;
}

// Each round starts from an empty counter and sets the pixel total afresh, so that total stands
// for one pass over the files however many rounds are run.
Round MeasureRound(const std::vector<std::string>& files, std::uint64_t* pixels) {
    Round round;
    platform::ClipColourCounter counter;
    platform::FrameColours frame;
    platform::ColourTally tally;
    std::uint32_t key = 0;
    *pixels = 0;
    for (const std::string& file : files) {
        HBITMAP bitmap = Load(file);
        if (!bitmap) {
            std::fprintf(stderr, "conversion-speed: cannot load %s\n", file.c_str());
            std::exit(1);
        }
        BITMAP record{};
        GetObjectA(bitmap, sizeof record, &record);
        *pixels += static_cast<std::uint64_t>(record.bmWidth) * static_cast<std::uint64_t>(record.bmHeight);
        // The key colour is the top-left pixel of the first frame, read before the clock starts so
        // that it does not add to the counting time.
        if (file == files.front()) {
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ previous = SelectObject(dc, bitmap);
            const COLORREF topLeft = GetPixel(dc, 0, 0);
            // The bitmap has to leave the device context before DeleteObject can release it
            // further down.
            SelectObject(dc, previous);
            DeleteDC(dc);
            // A COLORREF keeps red in its low byte, while packed colours keep it in the third:
            // pure red is 0x0000FF here and 0xFF0000 once packed.
            key = platform::PackRgb(GetRValue(topLeft), GetGValue(topLeft), GetBValue(topLeft));
        }
        const double start = ThreadSeconds();
        platform::CountFrameColours(bitmap, &frame, &tally);
        counter.Add(frame);
        round.counting += ThreadSeconds() - start;
        DeleteObject(bitmap);
    }
    double start = ThreadSeconds();
    // The tally is shared by all the frames and added once after the last, before the table is
    // chosen from the counter. Its cost belongs to counting.
    counter.AddSums(tally);
    round.counting += ThreadSeconds() - start;
    start = ThreadSeconds();
    platform::ClipTableChoice choice;
    choice.hasKeyColour = true;
    choice.keyColour = key;
    platform::ClipTable table;
    platform::ChooseClipTable(counter, choice, &table);
    round.choosing = ThreadSeconds() - start;

    HPALETTE palette = PaletteOf(table);
    start = ThreadSeconds();
    // Built under its own clock and before the conversions, so that its cost is reported apart
    // from theirs. Without true-colour frames the set of cells passed is empty.
    platform::BuildPaletteLookup(palette, counter.HasTrueColourFrames() ? counter.UsedCells() : platform::ColourCells{}, false);
    round.building = ThreadSeconds() - start;
    const auto lookup = platform::PaletteLookup(palette);
    round.cells = lookup->cellsBuilt;
    round.blocks = lookup->fine.size() / platform::ColourLookup::kFineAnswers;
    round.converting = ConvertFrames(files, palette);
    round.fixedConverting = ConvertFrames(files, nullptr);
    // The palette has to outlive the conversions through it, so it goes only after the last use.
    DeleteObject(palette);
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        // A count below 1, or text that atoi reads as 0, becomes 1, which keeps the median from
        // having no values. A closing --rounds with no number after it is taken as a folder.
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else folders.push_back(argv[i]);
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: conversion-speed [--rounds N] FOLDER...\n");
        return 2;
    }
    platform::UseBandHelpers(false);  // one core: what each thread of a save does with its frames
    const double start = ThreadSeconds();
    // Called for its effect, with the result dropped: the fixed table's lookup is paid for here
    // rather than inside the first round's fixed conversion.
    platform::LookupForTable(platform::EightBitColourTable().data(), 256);
    const double fixedLookup = ThreadSeconds() - start;
    std::printf("the fixed table's whole lookup: %.1f ms (once a process)\n", 1e3 * fixedLookup);
    std::printf("%-24s %8s %10s %10s %10s %12s %10s %10s\n", "set", "Mpixels", "count", "choose", "lookup", "(cells)",
                "match", "fixed");
    for (const std::string& folder : folders) {
        const std::vector<std::string> files = bench::FrameFiles(folder);
        if (files.empty()) {
            std::fprintf(stderr, "conversion-speed: no frame0000.bmp in %s\n", folder.c_str());
            // Ends the run at once; rows already printed for earlier folders stand.
            return 1;
        }
        std::vector<double> counting, choosing, building, converting, fixedConverting;
        std::uint64_t pixels = 0;
        Round last;
        for (int r = 0; r < rounds; ++r) {
            last = MeasureRound(files, &pixels);
            counting.push_back(last.counting), choosing.push_back(last.choosing), building.push_back(last.building);
            converting.push_back(last.converting), fixedConverting.push_back(last.fixedConverting);
        }
        // Turns a round's seconds into nanoseconds per pixel: for 2,000,000 pixels the factor is
        // 500, so 0.01 s gives 5 ns.
        const double perPixel = 1e9 / static_cast<double>(pixels);
        std::printf("%-24s %8.2f %7.2f ns %7.2f ms %7.2f ms %12zu %7.2f ns %7.2f ns\n",
                    std::filesystem::path(folder).filename().c_str(), static_cast<double>(pixels) / 1e6,
                    Median(counting) * perPixel, 1e3 * Median(choosing), 1e3 * Median(building), last.cells,
                    Median(converting) * perPixel, Median(fixedConverting) * perPixel);
    }
    std::printf("count, match, fixed: per pixel; match and fixed through GetDIBits with the clip's table and with the\n"
                "fixed one; lookup: built for the cells the frames' colours were counted in (cells built).\n");
    return 0;
}
