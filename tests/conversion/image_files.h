// Test helpers: bitmaps made from pixel lists, and PPM files to hand pictures to ImageMagick and back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/gdi_objects.h"

namespace testing_images {

// Channels are ints rather than bytes, so differences can be taken without wrapping and the -1
// that a read past the end of a file gives still fits.
struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // top-down
};

// The caller owns the bitmap and deletes it. The loop follows the pixel list, so the list must not
// be longer than width * height.
inline HBITMAP MakeBitmap(const Picture& picture) {
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, picture.width, picture.height);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const Rgb& p = picture.pixels[i];
        bitmap->pixels[i] = platform::PackRgb(static_cast<BYTE>(p.red), static_cast<BYTE>(p.green),
                                              static_cast<BYTE>(p.blue));
    }
    return bitmap;
}

inline Picture PictureOf(HBITMAP bitmap) {
    Picture picture{bitmap->width, bitmap->height, {}};
    // On failure the size is kept but the pixel list stays empty, so a comparison with a filled
    // picture fails.
    if (!platform::EnsurePixelWords(*bitmap)) return picture;
    for (std::uint32_t p : bitmap->pixels)
        picture.pixels.push_back({platform::RedOf(p), platform::GreenOf(p), platform::BlueOf(p)});
    return picture;
}

inline void WritePpm(const std::filesystem::path& path, const Picture& picture) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    for (const Rgb& p : picture.pixels) out.put(char(p.red)).put(char(p.green)).put(char(p.blue));
}

inline Picture ReadPpm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Picture picture;
    in >> magic >> picture.width >> picture.height >> maxValue;
    // Extraction stops in front of the single whitespace byte that ends the header. Left unread,
    // it would become the first red value and shift every channel by one.
    in.get();
    for (int i = 0; i < picture.width * picture.height; ++i) {
        int r = in.get(), g = in.get(), b = in.get();
        picture.pixels.push_back({r, g, b});
    }
    // A missing or short file makes a read fail, and the result is then an empty 0x0 picture
    // instead of a half-filled one.
    if (!in) picture = {};
    return picture;
}

// A folder of its own for each test, so that tests can run side by side.
inline std::filesystem::path FreshFolder() {
    // mkdtemp replaces the X's in place, so it needs this writable string. Removing the folder is
    // left to the caller.
    std::string pattern = (std::filesystem::temp_directory_path() / "reelsmith-test-XXXXXX").string();
    return mkdtemp(pattern.data());
}

}  // namespace testing_images
