// Every generated variant: decoded pixel for pixel as the reference decoder reads it, refused where
// it is hostile, cut short anywhere before its last pixel refused, and all of it held in a golden table.
// Set REELSMITH_REGENERATE_GOLDEN=1 to rewrite the table after a deliberate change, and read the diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/gdi_objects.h"
#include "platform/image/bmp_decoder.h"
#include "platform/win32.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    std::string name;
    bool valid;
    std::string oracle;
    bool ours;  // written by the generator itself, byte for byte the same on every machine
};

fs::path FixtureFolder() {
    const char* folder = std::getenv("REELSMITH_BMP_FIXTURES");
    return folder ? folder : "";
}

std::vector<Fixture> Manifest() {
    std::vector<Fixture> fixtures;
    std::ifstream in(FixtureFolder() / "manifest.tsv");
    std::string name, verdict, oracle, origin;
    while (in >> name >> verdict >> oracle >> origin) fixtures.push_back({name, verdict == "ok", oracle, origin == "ours"});
    return fixtures;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rgb24 {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

Rgb24 ReadPpm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Rgb24 picture;
    in >> magic >> picture.width >> picture.height >> maxValue;
    in.get();
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return picture;
}

// What LoadImageA made of a file, as top-down RGB bytes; width 0 and the loader's reason when it gave null.
Rgb24 Load(const fs::path& path, UINT flags = LR_LOADFROMFILE, std::string* refusal = nullptr) {
    Rgb24 picture;
    auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, flags));
    if (!bitmap && refusal) *refusal = platform::LastImageLoadFailure();
    if (!bitmap) return picture;
    picture.width = bitmap->width;
    picture.height = bitmap->height;
    EXPECT_TRUE(platform::EnsurePixelWords(*bitmap));
    for (std::uint32_t p : bitmap->pixels) {
        picture.rgb.push_back(platform::RedOf(p));
        picture.rgb.push_back(platform::GreenOf(p));
        picture.rgb.push_back(platform::BlueOf(p));
    }
    DeleteObject(bitmap);
    return picture;
}

std::string FirstDifference(const Rgb24& ours, const Rgb24& reference) {
    for (std::size_t i = 0; i < ours.rgb.size(); i += 3) {
        if (std::equal(&ours.rgb[i], &ours.rgb[i] + 3, &reference.rgb[i])) continue;
        std::ostringstream text;
        std::size_t pixel = i / 3;
        text << "pixel (" << pixel % ours.width << ", " << pixel / ours.width << "): ours " << int(ours.rgb[i]) << ","
             << int(ours.rgb[i + 1]) << "," << int(ours.rgb[i + 2]) << " reference " << int(reference.rgb[i]) << ","
             << int(reference.rgb[i + 1]) << "," << int(reference.rgb[i + 2]);
        return text.str();
    }
    return "";
}

std::string Hash(const Rgb24& picture) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (std::uint8_t byte : picture.rgb) hash = (hash ^ byte) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

TEST(BmpFixtures, EveryVariantMatchesTheReferenceDecoder) {
    std::vector<Fixture> fixtures = Manifest();
    ASSERT_FALSE(fixtures.empty()) << "no fixtures in " << FixtureFolder();
    for (const Fixture& fixture : fixtures) {
        if (!fixture.valid) continue;
        SCOPED_TRACE(fixture.name + " (reference: " + fixture.oracle + ")");
        Rgb24 ours = Load(FixtureFolder() / (fixture.name + ".bmp"));
        Rgb24 reference = ReadPpm(FixtureFolder() / (fixture.name + ".ppm"));
        ASSERT_GT(reference.width, 0);
        ASSERT_EQ(ours.width, reference.width) << "refused or wrong size";
        ASSERT_EQ(ours.height, reference.height);
        EXPECT_EQ(FirstDifference(ours, reference), "");
    }
}

// The save's 8-bit rows, as GetDIBits gives them (bottom-up when bottomUp, else top-down).
std::vector<std::uint8_t> EightBitRows(HBITMAP bitmap, bool bottomUp) {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = bitmap->width;
    info.header.biHeight = bottomUp ? bitmap->height : -bitmap->height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>((bitmap->width + 3) / 4 * 4) * bitmap->height, 0xEE);
    HDC dc = CreateCompatibleDC(nullptr);
    int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(bitmap->height), rows.data(),
                          reinterpret_cast<LPBITMAPINFO>(&info), DIB_RGB_COLORS);
    DeleteDC(dc);
    return lines == bitmap->height ? rows : std::vector<std::uint8_t>{};
}

// A loaded 24- or 32-bit picture is converted straight from its file's rows, and an indexed one from
// its indices; the words either would have been expanded to must give the same 8-bit frame, in either
// row order.
TEST(BmpFixtures, EightBitsFromTheFilesRowsAreThoseFromWords) {
    for (const Fixture& fixture : Manifest()) {
        if (!fixture.valid) continue;
        SCOPED_TRACE(fixture.name);
        auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, (FixtureFolder() / (fixture.name + ".bmp")).c_str(),
                                                      IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        ASSERT_NE(bitmap, nullptr);
        std::vector<std::uint8_t> fromFile = EightBitRows(bitmap, true);
        std::vector<std::uint8_t> fromFileTopDown = EightBitRows(bitmap, false);
        ASSERT_TRUE(platform::EnsurePixelWords(*bitmap));
        EXPECT_EQ(bitmap->stored.bytesPerPixel, 0);
        EXPECT_TRUE(bitmap->indexed.Empty());
        EXPECT_FALSE(fromFile.empty());
        EXPECT_EQ(fromFile, EightBitRows(bitmap, true));
        EXPECT_EQ(fromFileTopDown, EightBitRows(bitmap, false));
        DeleteObject(bitmap);
    }
}

TEST(BmpFixtures, HostileFilesAreRefused) {
    for (const Fixture& fixture : Manifest()) {
        if (fixture.valid) continue;
        EXPECT_EQ(Load(FixtureFolder() / (fixture.name + ".bmp")).width, 0) << fixture.name;
    }
}

// Any cut that loses part of the pixels (or of the headers) must be refused, never padded out.
TEST(BmpFixtures, FilesCutShortAreRefused) {
    for (const Fixture& fixture : Manifest()) {
        if (!fixture.valid) continue;
        std::vector<std::uint8_t> bytes = ReadBytes(FixtureFolder() / (fixture.name + ".bmp"));
        // Five bytes before the end is inside the last row's pixels, or inside the last run of an RLE
        // stream, for every fixture.
        for (std::size_t cut : {std::size_t{0}, std::size_t{13}, std::size_t{20}, std::size_t{54}, bytes.size() / 2,
                                bytes.size() * 3 / 4, bytes.size() - 5}) {
            platform::bmp::DecodedImage image;
            std::string reason;
            EXPECT_FALSE(platform::bmp::DecodeBmp(bytes.data(), cut, {}, image, &reason)) << fixture.name << " cut at " << cut;
            EXPECT_TRUE(image.pixels.empty());
            // The reason names the cut, whatever part of the file it falls in.
            std::string cutShort = "is cut short: it ends at byte " + std::to_string(cut);
            EXPECT_EQ(reason.substr(0, cutShort.size()), cut == 0 ? "is empty" : cutShort) << fixture.name;
        }
    }
}

std::vector<std::string> Lines(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Files that other encoders write are left out: their bytes follow those encoders' versions. A refused
// file's line holds the reason the user is given.
TEST(BmpFixtures, GoldenTableHoldsEveryVerdictAndPicture) {
    std::ostringstream table;
    for (const Fixture& fixture : Manifest()) {
        if (!fixture.ours) continue;
        std::string refusal;
        Rgb24 picture = Load(FixtureFolder() / (fixture.name + ".bmp"), LR_LOADFROMFILE, &refusal);
        table << fixture.name << '\t' << picture.width << '\t' << picture.height << '\t'
              << (picture.width ? "ok" : "null") << '\t' << (picture.width ? Hash(picture) : refusal) << '\n';
    }
    if (std::getenv("REELSMITH_REGENERATE_GOLDEN")) {
        std::ofstream(REELSMITH_BMP_GOLDEN) << table.str();
        GTEST_SKIP() << "golden table rewritten: " << REELSMITH_BMP_GOLDEN;
    }
    std::ifstream golden(REELSMITH_BMP_GOLDEN);
    std::istringstream current(table.str());
    std::vector<std::string> expected = Lines(golden), actual = Lines(current);
    ASSERT_FALSE(expected.empty()) << "no golden table at " << REELSMITH_BMP_GOLDEN;
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        EXPECT_EQ(i < actual.size() ? actual[i] : "(missing)", i < expected.size() ? expected[i] : "(missing)")
            << "line " << i + 1 << " of the golden table";
    }
}
