// The media window's view of an AVI file's layout: the clip reader's walk of the file through a small
// window, in the words FFmpeg's pictures take.
#include "platform/media/decoder/avi_layout.h"

#include <algorithm>

#include "platform/avifile/avi_clip_layout.h"

namespace platform::media {

namespace {

namespace avi = platform::avifile;

// A film has more chunks than any clip the animation control plays (10,000 frames); walking all of them
// would keep the window from opening, so such a file is left to FFmpeg's index and headers.
constexpr std::uint64_t kMaxWalkedChunks = std::uint64_t{1} << 18;
constexpr std::uint64_t kMaxPaletteChanges = 20000;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

void ForgetMovie(AviLayout& layout) {
    layout.walked = false;
    layout.frameSlots = 0;
    std::vector<AviFrameChunk>().swap(layout.frames);
    std::vector<AviPaletteChange>().swap(layout.paletteChanges);
}

// The stream's colour table, when its format holds a whole header.
void TakeColourTable(const avi::ClipLayout& clip, int streamNumber, AviLayout& layout) {
    if (streamNumber < 0 || static_cast<std::size_t>(streamNumber) >= clip.streams.size()) return;
    const avi::ClipStreamFacts& stream = clip.streams[static_cast<std::size_t>(streamNumber)];
    if (!stream.haveFormat) return;
    layout.haveColourTable = true;
    layout.colourTable.fill(kOpaqueBlack);
    for (std::uint32_t i = 0; i < stream.tableEntries; ++i) layout.colourTable[i] = kOpaqueBlack | stream.colours[i];
}

// The frames that hold data, with their numbers; the palette changes that can be applied.
void TakeMovie(const avi::ClipLayout& clip, AviLayout& layout) {
    layout.frameSlots = static_cast<std::uint32_t>(clip.frameCount);
    for (std::size_t slot = 0; slot < clip.frames.size(); ++slot) {
        const avi::ClipFrameChunk& frame = clip.frames[slot];
        if (frame.size > 0) layout.frames.push_back({frame.head, frame.size, static_cast<std::uint32_t>(slot)});
    }
    for (const avi::ClipPaletteChange& change : clip.paletteChanges) {
        if (!change.usable()) continue;  // a change that runs past the table or past its chunk changes nothing
        AviPaletteChange words{change.slot, change.first, change.entries};
        for (std::uint32_t& entry : words.entries) entry |= kOpaqueBlack;
        layout.paletteChanges.push_back(std::move(words));
    }
}

}  // namespace

bool IsAviFile(int file) {
    avi::FileWindow in(file);
    avi::ClipLayout clip = avi::ReadClipLayout(in, {0, true, false});
    return clip.isAvi;
}

AviLayout ReadAviLayout(int file, int streamNumber) {
    AviLayout layout;
    avi::FileWindow in(file);
    avi::ClipReadOptions options;
    options.stream = streamNumber;
    options.readIndex = false;
    options.maxChunks = kMaxWalkedChunks;
    const avi::ClipLayout clip = avi::ReadClipLayout(in, options);
    layout.isAvi = clip.isAvi;
    if (!layout.isAvi) return layout;
    layout.streams = clip.streamLists;
    TakeColourTable(clip, streamNumber, layout);
    // A second RIFF form after the first one ("AVIX", a file larger than 1 GiB) continues the stream; the
    // walk of the first form's "movi" does not cover it.
    layout.walked = clip.haveMovie && !clip.overLimit && clip.usablePaletteChanges <= kMaxPaletteChanges &&
                    !clip.anotherFormFollows;
    if (layout.walked) TakeMovie(clip, layout);
    else ForgetMovie(layout);
    return layout;
}

void ApplyPaletteChanges(const AviLayout& layout, std::uint32_t slot, std::size_t& next, PaletteWords& palette) {
    while (next < layout.paletteChanges.size() && layout.paletteChanges[next].slot <= slot) {
        const AviPaletteChange& change = layout.paletteChanges[next++];
        std::copy(change.entries.begin(), change.entries.end(), palette.begin() + change.first);
    }
}

}  // namespace platform::media
