// Fuzz target: any bytes through the bitmap file decoder, and what it accepts on through the 8-bit
// conversion the save uses.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/gdi_objects.h"
#include "platform/image/bmp_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::bmp::DecodeOptions options;
    options.maxPixelBytes = std::uint64_t{16} << 20;  // the real cap, 1 GiB, would make each run slow
    options.replaceFirstPixelColour = size > 0 && (data[size - 1] & 1);
    platform::bmp::DecodedImage image;
    if (!platform::bmp::DecodeBmp(data, size, options, image)) return 0;
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) __builtin_trap();
    if (image.pixels.size() > (1u << 18)) return 0;

    HBITMAP bitmap = platform::CreateBitmapFromPixels(image.width, image.height, std::move(image.pixels));
    if (!bitmap) return 0;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header = {40, bitmap->width, bitmap->height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> rows(((static_cast<std::size_t>(bitmap->width) + 3) & ~std::size_t{3}) * bitmap->height);
    HDC dc = CreateCompatibleDC(nullptr);
    GetDIBits(dc, bitmap, 0, bitmap->height, rows.data(), reinterpret_cast<LPBITMAPINFO>(&info), DIB_RGB_COLORS);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return 0;
}
