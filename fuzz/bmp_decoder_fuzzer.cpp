// Fuzz target: any bytes through the bitmap file decoder, and what it accepts on through the 8-bit
// conversion the save uses, from words or straight from the file's stored rows, packed rows or indices.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/row_bands.h"
#include "platform/graphics/gdi_objects.h"
#include "platform/image/bmp_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::UseBandHelpers(false);  // every run alike, and ten times as many of them
    return 0;
}

namespace {

platform::bmp::DecodeOptions FuzzOptions(const std::uint8_t* data, std::size_t size) {
    platform::bmp::DecodeOptions options;
    options.maxPixelBytes = std::uint64_t{16} << 20;  // the real cap, 1 GiB, would make each run slow
    options.replaceFirstPixelColour = size > 0 && (data[size - 1] & 1);
    options.keepStoredRows = size > 0 && (data[size - 1] & 2);
    return options;
}

}  // namespace

// What a reproducer of this target asserts: the decoder's reason for refusing the file, or the size of
// the picture it reads.
std::string FuzzOutcome(const std::uint8_t* data, std::size_t size) {
    platform::bmp::DecodedImage image;
    std::string reason;
    if (!platform::bmp::DecodeBmp(data, size, FuzzOptions(data, size), image, &reason)) return "refused: " + reason;
    return "read: " + std::to_string(image.width) + " x " + std::to_string(image.height);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::bmp::DecodeOptions options = FuzzOptions(data, size);
    platform::bmp::DecodedImage image;
    // The decoder reads a copy of exactly the input's size, so that a stored row reaching past the
    // end is a heap overflow that AddressSanitizer reports.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
    std::copy(data, data + size, copy.get());
    std::string reason;
    if (!platform::bmp::DecodeBmp(copy.get(), size, options, image, &reason)) {
        if (reason.empty()) __builtin_trap();  // every refusal tells the user why
        return 0;
    }
    const std::size_t pictureSize = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (pictureSize > (1u << 18)) return 0;

    HBITMAP bitmap = nullptr;
    if (image.stored.bytesPerPixel != 0) {
        if (!image.pixels.empty()) __builtin_trap();
        platform::StoredRows rows;
        rows.top = copy.get() + image.stored.topOffset;
        rows.step = image.stored.step;
        rows.bytesPerPixel = image.stored.bytesPerPixel;
        rows.colours = std::move(image.sixteenBitColours);
        rows.bytes = std::move(copy);
        bitmap = platform::CreateBitmapFromStoredRows(image.width, image.height, std::move(rows));
    } else if (image.packedDepth != 0) {
        if (!image.pixels.empty() || !image.indices.empty() || image.table.empty()) __builtin_trap();
        platform::IndexedPixels pixels;
        pixels.table = std::move(image.table);
        pixels.packed.top = copy.get() + image.stored.topOffset;
        pixels.packed.step = image.stored.step;
        pixels.packed.depth = image.packedDepth;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (static_cast<std::size_t>(pixels.packed.IndexIn(pixels.packed.row(y), x)) >= pixels.table.size())
                    __builtin_trap();
        pixels.packed.bytes = std::move(copy);
        bitmap = platform::CreateBitmapFromIndices(image.width, image.height, std::move(pixels));
    } else if (!image.indices.empty()) {
        if (image.indices.size() != pictureSize || image.table.empty()) __builtin_trap();
        for (std::uint8_t index : image.indices)
            if (index >= image.table.size()) __builtin_trap();
        platform::IndexedPixels pixels;
        pixels.indices = std::move(image.indices);
        pixels.table = std::move(image.table);
        bitmap = platform::CreateBitmapFromIndices(image.width, image.height, std::move(pixels));
    } else {
        if (image.pixels.size() != pictureSize) __builtin_trap();
        bitmap = platform::CreateBitmapFromPixels(image.width, image.height, std::move(image.pixels));
    }
    if (!bitmap) return 0;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header = {40, bitmap->width, bitmap->height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    const auto stride = static_cast<std::size_t>(DibStride(static_cast<std::uint64_t>(bitmap->width), kFrameBitsPerPixel));
    std::vector<BYTE> rows(stride * static_cast<std::size_t>(bitmap->height));
    HDC dc = CreateCompatibleDC(nullptr);
    GetDIBits(dc, bitmap, 0, bitmap->height, rows.data(), reinterpret_cast<LPBITMAPINFO>(&info), DIB_RGB_COLORS);
    // Stored rows are expanded to words for every other use.
    if (!platform::EnsurePixelWords(*bitmap)) __builtin_trap();
    DeleteDC(dc);
    DeleteObject(bitmap);
    return 0;
}
