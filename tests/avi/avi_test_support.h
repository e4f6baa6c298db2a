// Helpers for the AVI tests: temporary folders, packed frames, the library's calls in the save's order,
// and what FFmpeg makes of a file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/temp_folder.h"

namespace avitest {

using Bytes = std::vector<BYTE>;

// A fresh folder, removed with everything in it at the end of the test.
using testsupport::TempFolder;

Bytes ReadWholeFile(const std::string& path);
// The bytes of an old clip that a save may replace: the start of an AVI file (RIFF "AVI "), then words.
inline Bytes OldClipBytes() { return {'R', 'I', 'F', 'F', 8, 0, 0, 0, 'A', 'V', 'I', ' ', 'o', 'l', 'd'}; }
// Every entry below the folder by its relative path: a regular file's bytes, "-> TARGET" for a link,
// "folder" for a folder. What a refused save must leave exactly as it was.
std::map<std::string, std::string> FolderTree(const TempFolder& folder);
// Expects the folder to be as its earlier tree was, but for a clip of that many frames at clipAt (a path
// in the folder; empty: no clip was put anywhere): no file written over, left behind or gone.
void ExpectTreeBut(const TempFolder& folder, std::map<std::string, std::string> before, const std::string& clipAt,
                   int clipFrames);
void WriteWholeFile(const std::string& path, const Bytes& bytes);
DWORD U32At(const Bytes& bytes, std::size_t offset);
WORD U16At(const Bytes& bytes, std::size_t offset);

// A packed 8-bit bitmap: header, 256 colours, bottom-up rows padded to 4 bytes.
struct PackedFrame {
    Bytes block;
    LONG width;
    LONG height;
    const BYTE* Rows() const { return block.data() + 1064; }
    DWORD RowBytes() const { return static_cast<DWORD>(block.size() - 1064); }
};
// The palette entry i is (i, 255 - i, 7 i mod 256) as red, green, blue; pixel (x, y) of frame t,
// counted from the top, is (x + 3 y + 11 t) mod 256, so every frame and every row differs.
PackedFrame MakeTestFrame(LONG width, LONG height, int t);
// The RGB triples, top row first, that a player shows for a packed frame.
Bytes ExpandToRgb(const BYTE* packedDib);

// Runs the library's calls as the save does; returns the first failing result, or 0.
// The file is released in every case; the report, when given, tells what became of it.
HRESULT WriteClip(const std::string& path, const std::vector<PackedFrame>& frames, DWORD rate,
                  platform::AviFileReport* report = nullptr);

// One frame as the library is given it: its encoding and its index flags.
struct EncodedFrame {
    const BYTE* data;
    std::size_t bytes;
    DWORD flags;
};
// The same for RLE8 frames, under the format of MakeTestFrame's header and colour table with
// biCompression BI_RLE8.
HRESULT WriteRle8Clip(const std::string& path, LONG width, LONG height, const std::vector<EncodedFrame>& frames,
                      DWORD rate);

// Runs a shell command; its standard output, and its exit status in *status.
std::string RunCommand(const std::string& command, int* status = nullptr);
std::string Quoted(const std::string& path);

// Bitmap files written by Pillow, so that the loader reads files that we did not write ourselves.
struct BitmapFile {
    std::string path;
    int width;
    int height;
    int seed;  // varies the picture: frames made with different seeds differ in every row;
               // a negative seed gives a picture of one colour
};
void MakeBitmapFiles(const std::vector<BitmapFile>& files);

// A 24-bit bitmap file whose header declares width x height, followed by pixelBytes bytes of fill
// (fewer than the size needs, to make a file that claims more than it holds).
Bytes TwentyFourBitBitmap(std::uint32_t width, std::uint32_t height, std::size_t pixelBytes, BYTE fill);

struct ProbedStream {
    std::string codec;
    std::string pixelFormat;
    int width = 0;
    int height = 0;
    std::string frameRate;
    int frames = -1;
    int streams = 0;
};
ProbedStream Probe(const std::string& path);
// Every decoded frame as RGB triples, one after the other.
Bytes DecodeToRgb(const std::string& path);

// A frame of an 8-bit clip as FFmpeg decodes it: indices, top row first, and its colour table.
struct IndexedFrame {
    Bytes indices;                        // width * height
    std::vector<std::uint32_t> palette;  // 256 colours, 0x00RRGGBB
};
std::vector<IndexedFrame> DecodeToIndices(const std::string& path, int width, int height);

// Runs a Python script that uses Pillow, with the folder as its one argument; false when it fails.
bool RunPillowScript(const std::string& script, const std::string& folder);

}  // namespace avitest
