// Helpers for the AVI tests.
#include "tests/avi/avi_test_support.h"
#include "tests/support/little_endian.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace avitest {

// The stream buffer iterators copy every byte, white space included. A file that cannot be opened
// gives an empty result, the same as an empty file.
Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bytes are put together lowest first, whatever the host's own order: 78 56 34 12 reads as
// 0x12345678. A read past the end fails the test but returns 0, so the caller carries on.
DWORD U32At(const Bytes& bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) {
        ADD_FAILURE() << "read past the end at " << offset;
        return 0;
    }
    return static_cast<DWORD>(bytes[offset]) | (static_cast<DWORD>(bytes[offset + 1]) << 8) |
           (static_cast<DWORD>(bytes[offset + 2]) << 16) | (static_cast<DWORD>(bytes[offset + 3]) << 24);
}

// Works as U32At does, for two bytes: 34 12 reads as 0x1234.
WORD U16At(const Bytes& bytes, std::size_t offset) {
    if (offset + 2 > bytes.size()) {
        ADD_FAILURE() << "read past the end at " << offset;
        return 0;
    }
    return static_cast<WORD>(bytes[offset] | (bytes[offset + 1] << 8));
}

PackedFrame MakeTestFrame(LONG width, LONG height, int t) {
    // Rows are padded to a multiple of four bytes: width 5 gives a stride of 8.
    DWORD stride = (static_cast<DWORD>(width) + 3) / 4 * 4;
    // The block is a packed DIB: 40 bytes of header, 256 colours of 4 bytes, then the rows from
    // offset 1064. A 5 x 3 frame takes 1064 + 24 = 1088 bytes, and its row padding stays 0.
    PackedFrame frame{Bytes(1064 + stride * height, 0), width, height};
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    header.biSizeImage = stride * height;
    header.biClrUsed = 256;
    std::memcpy(frame.block.data(), &header, sizeof header);
    for (int i = 0; i < 256; ++i) {
        BYTE* entry = frame.block.data() + 40 + 4 * i;
        // Blue wraps at 256, so entry 100 is blue 188, green 155, red 100. Red equals the index,
        // which makes all 256 colours distinct and lets a wrong index show up after conversion to
        // RGB.
        entry[0] = static_cast<BYTE>(7 * i);  // blue
        entry[1] = static_cast<BYTE>(255 - i);
        entry[2] = static_cast<BYTE>(i);
    }
    for (LONG y = 0; y < height; ++y) {
        // Here y counts from the top of the picture, so in a frame of 3 rows with stride 8, y = 0
        // is stored last, at 1064 + 16 = 1080.
        BYTE* row = frame.block.data() + 1064 + stride * (height - 1 - y);  // bottom-up
        // The value depends on place and time, so shifted, flipped or swapped frames differ: x =
        // 4, y = 2, t = 1 gives 4 + 6 + 11 = 21.
        for (LONG x = 0; x < width; ++x) row[x] = static_cast<BYTE>(x + 3 * y + 11 * t);
    }
    return frame;
}

// Takes an uncompressed 8-bit bottom-up DIB and returns RGB triples from the top row down without
// padding, the layout that DecodeToRgb gets from FFmpeg, so the two can be compared directly.
Bytes ExpandToRgb(const BYTE* packedDib) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, packedDib, sizeof header);
    const BYTE* colours = packedDib + header.biSize;
    // The colour count must be written out in biClrUsed; a 0 there would make the rows start where
    // the colours do.
    const BYTE* rows = colours + 4 * header.biClrUsed;
    LONG width = header.biWidth, height = header.biHeight;
    DWORD stride = (static_cast<DWORD>(width) + 3) / 4 * 4;
    Bytes rgb;
    for (LONG y = 0; y < height; ++y) {
        const BYTE* row = rows + stride * (height - 1 - y);
        for (LONG x = 0; x < width; ++x) {
            const BYTE* entry = colours + 4 * row[x];
            rgb.insert(rgb.end(), {entry[2], entry[1], entry[0]});
        }
    }
    return rgb;
}

std::map<std::string, std::string> FolderTree(const TempFolder& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        std::string name = entry.path().lexically_relative(folder.path()).string();
        // Links are tested first because is_regular_file follows them. Recording the target
        // instead of the contents reveals a link that was replaced by a file with the same bytes.
        if (entry.is_symlink()) {
            tree[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            Bytes bytes = ReadWholeFile(entry.path().string());
            tree[name] = std::string(bytes.begin(), bytes.end());
        } else {
            tree[name] = "folder";
        }
    }
    return tree;
}

// Compares the folder with an earlier FolderTree result, leaving out the one clip that was meant
// to be written. An empty clipAt means that nothing may have changed.
void ExpectTreeBut(const TempFolder& folder, std::map<std::string, std::string> before, const std::string& clipAt,
                   int clipFrames) {
    std::map<std::string, std::string> after = FolderTree(folder);
    if (!clipAt.empty()) {
        EXPECT_EQ(Probe(folder.Path(clipAt)).frames, clipFrames) << "the clip at " << clipAt;
        // The clip must exist now, but it may be missing from the earlier tree, so the second
        // erase is not checked: both a new clip and one written over an old file pass.
        EXPECT_EQ(after.erase(clipAt), 1u);
        before.erase(clipAt);
    }
    EXPECT_EQ(after, before) << "a file was written over or left behind, or a link did not stay";
}

namespace {

// The library's calls in the save's order over frames already in the form they are stored in.
HRESULT WriteStream(const std::string& path, const Bytes& format, LONG width, LONG height, DWORD bufferSize,
                    const std::vector<EncodedFrame>& frames, DWORD rate, platform::AviFileReport* report = nullptr) {
    // Each later step runs only while the result is 0, so the first failure is what the caller
    // gets, and the releases and AVIFileExit still run on every path.
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    HRESULT result = AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr, report);
    if (result == 0) {
        AVISTREAMINFOA info{};
        info.fccType = streamtypeVIDEO;
        // The frame rate is dwRate / dwScale, so a scale of 1 makes the rate whole frames per
        // second.
        info.dwScale = 1;
        info.dwRate = rate;
        info.dwSuggestedBufferSize = bufferSize;
        SetRect(&info.rcFrame, 0, 0, width, height);
        result = AVIFileCreateStreamA(file, &stream, &info);
    }
    if (result == 0) {
        // The format has to be set before the first frame is written, since it describes how the
        // frame data is stored.
        result = AVIStreamSetFormat(stream, 0, const_cast<BYTE*>(format.data()), static_cast<LONG>(format.size()));
    }
    for (std::size_t i = 0; result == 0 && i < frames.size(); ++i) {
        // Each call writes one sample, and the loop index is its position in the stream, so the
        // frames follow each other without gaps.
        result = AVIStreamWrite(stream, static_cast<LONG>(i), 1, const_cast<BYTE*>(frames[i].data),
                                static_cast<LONG>(frames[i].bytes), frames[i].flags, nullptr, nullptr);
    }
    // The pointers are still null if opening or creating failed. The stream goes before the file
    // it belongs to.
    if (stream) AVIStreamRelease(stream);
    if (file) AVIFileRelease(file);
    AVIFileExit();
    return result;
}

}  // namespace

// Needs at least one frame. Size and colours are taken from the first, so the others must share
// them; every frame is marked as a key frame.
HRESULT WriteClip(const std::string& path, const std::vector<PackedFrame>& frames, DWORD rate,
                  platform::AviFileReport* report) {
    std::vector<EncodedFrame> rows;
    for (const PackedFrame& frame : frames) rows.push_back({frame.Rows(), frame.RowBytes(), AVIIF_KEYFRAME});
    // The stream format is the header and colour table alone, without the pixels that follow them
    // at 1064.
    const Bytes format(frames[0].block.begin(), frames[0].block.begin() + 1064);
    return WriteStream(path, format, frames[0].width, frames[0].height, frames[0].RowBytes(), rows, rate, report);
}

// Borrows header and colours from a test frame and changes the compression. The caller supplies
// frames that are already RLE8 data, with their own flags.
HRESULT WriteRle8Clip(const std::string& path, LONG width, LONG height, const std::vector<EncodedFrame>& frames,
                      DWORD rate) {
    Bytes format = MakeTestFrame(width, height, 0).block;
    format.resize(1064);
    BITMAPINFOHEADER header;
    std::memcpy(&header, format.data(), sizeof header);
    header.biCompression = BI_RLE8;
    // Compressed frames differ in length, so no fixed image size is given, and the suggested
    // buffer size passed below is 0 too.
    header.biSizeImage = 0;
    std::memcpy(format.data(), &header, sizeof header);
    return WriteStream(path, format, width, height, 0, frames, rate);
}

std::string Quoted(const std::string& path) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Returns the command's standard output alone; its error output goes wherever the test's own does.
// If the pipe cannot be opened, *status is left as the caller set it.
std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    // The output has been read to its end by now, so the command cannot be stuck on a full pipe
    // while pclose waits for it.
    int result = pclose(pipe);
    // A command ended by a signal has no exit code and is reported as -1.
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

void MakeBitmapFiles(const std::vector<BitmapFile>& files) {
    // One Python process writes all the files, reading a line for each. Splitting from the right
    // lets a path contain spaces, though not line breaks. A negative seed gives a plain picture:
    // -2 is (80, 128, 200) throughout. Other seeds give a pattern: seed 1 at x = 2, y = 3 is (124,
    // 166, 25).
    std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    path, w, h, seed = line.rsplit(' ', 3)\n"
        "    w, h, seed = int(w), int(h), int(seed)\n"
        "    im = Image.new('RGB', (w, h), ((-seed * 40) % 256, 128, 200))\n"
        "    if seed >= 0:\n"
        "        im.putdata([((x * 37 + seed * 50) % 256, (y * 53 + seed * 7) % 256, (x + y + seed * 20) % 256)\n"
        "                    for y in range(h) for x in range(w)])\n"
        "    im.save(path, 'BMP')\n";
    std::string list;
    for (const BitmapFile& file : files) {
        list += file.path + " " + std::to_string(file.width) + " " + std::to_string(file.height) + " " +
                std::to_string(file.seed) + "\n";
    }
    int status = 0;
    // The list is an argument to the '%s' format, not the format itself, so percent signs and
    // backslashes in a path arrive unchanged.
    RunCommand("printf '%s' " + Quoted(list) + " | /usr/bin/python3 -c " + Quoted(script), &status);
    if (status != 0) ADD_FAILURE() << "Pillow could not write the bitmaps";
}

// The amount of pixel data is independent of the width and height in the header, so a test can
// build a file whose data is shorter or longer than its size calls for.
Bytes TwentyFourBitBitmap(std::uint32_t width, std::uint32_t height, std::size_t pixelBytes, BYTE fill) {
    using testsupport::Put16;
    using testsupport::Put32;
    Bytes file = {'B', 'M'};
    Put32(file, 0);          // bfSize, left 0 as some writers do
    Put32(file, 0);          // two reserved words
    // The pixels start after the 14-byte file header and the 40-byte info header.
    Put32(file, 54);         // bfOffBits
    Put32(file, 40);         // biSize
    Put32(file, width);      // biWidth
    Put32(file, height);     // biHeight
    Put16(file, 1);          // biPlanes
    Put16(file, 24);         // biBitCount
    Put32(file, 0);          // biCompression
    Put32(file, 0);          // biSizeImage
    Put32(file, 0);          // biXPelsPerMeter
    Put32(file, 0);          // biYPelsPerMeter
    Put32(file, 0);          // biClrUsed
    Put32(file, 0);          // biClrImportant
    file.resize(file.size() + pixelBytes, fill);
    return file;
}

// The -count_frames option makes ffprobe read through the stream, so the number of frames is
// counted, not taken from a header. If ffprobe prints nothing, the fields keep their defaults.
ProbedStream Probe(const std::string& path) {
    std::string text = RunCommand(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames:format=nb_streams "
        "-of default=noprint_wrappers=1 " + Quoted(path));
    ProbedStream probed;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "codec_name") probed.codec = value;
        if (key == "pix_fmt") probed.pixelFormat = value;
        if (key == "width") probed.width = std::atoi(value.c_str());
        if (key == "height") probed.height = std::atoi(value.c_str());
        // The rate stays text because ffprobe prints it as a fraction, such as 25/1.
        if (key == "r_frame_rate") probed.frameRate = value;
        if (key == "nb_read_frames") probed.frames = std::atoi(value.c_str());
        if (key == "nb_streams") probed.streams = std::atoi(value.c_str());
    }
    return probed;
}

// The frames come back to back, three bytes a pixel with no padding, so three frames of 4 x 2 make
// 72 bytes.
Bytes DecodeToRgb(const std::string& path) {
    std::string raw = RunCommand("ffmpeg -v error -i " + Quoted(path) + " -f rawvideo -pix_fmt rgb24 -");
    return Bytes(raw.begin(), raw.end());
}

std::vector<IndexedFrame> DecodeToIndices(const std::string& path, int width, int height) {
    // FFmpeg's raw pal8 frame: the indices, then 256 colours as native 32-bit words 0xAARRGGBB.
    std::string raw = RunCommand("ffmpeg -v error -i " + Quoted(path) + " -f rawvideo -pix_fmt pal8 -");
    // The raw output has no marks between frames, so the caller's width and height must be the
    // clip's own. A 4 x 2 frame takes 8 + 1024 = 1032 bytes.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t frameBytes = pixels + 1024;
    std::vector<IndexedFrame> frames;
    // An incomplete frame at the end is dropped, and a failed decode with no output gives an empty
    // list.
    for (std::size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        IndexedFrame frame;
        frame.indices.assign(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + pixels));
        for (std::size_t i = 0; i < 256; ++i) {
            Bytes word(raw.begin() + static_cast<long>(at + pixels + 4 * i),
                       raw.begin() + static_cast<long>(at + pixels + 4 * i + 4));
            // The mask removes alpha: bytes 30 20 10 FF read as 0xFF102030 and are kept as
            // 0x102030.
            frame.palette.push_back(U32At(word, 0) & 0xFFFFFF);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The script finds the folder in sys.argv[1], and what it prints is discarded. The status starts
// at -1 so that a command that could not be started counts as failed.
bool RunPillowScript(const std::string& script, const std::string& folder) {
    int status = -1;
    RunCommand("/usr/bin/python3 -c " + Quoted(script) + " " + Quoted(folder), &status);
    return status == 0;
}

}  // namespace avitest
