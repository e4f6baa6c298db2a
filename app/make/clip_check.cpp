// The clip check: the findings from the clip reader's layout of the file, the one the animation control
// reads, and the control's own reader for the verdict.
#include "app/make/clip_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/avifile/avi_clip_layout.h"
#include "platform/avifile/avi_format.h"
#include "platform/base/byte_cursor.h"
#include "platform/controls/avi_clip_reader.h"
#include "platform/graphics/gdi.h"
#include "platform/image/rle_decoder.h"

namespace {

using platform::ByteCursor;
namespace avi = platform::avifile;

using avi::ChunkKind;
using avi::kCompressedFrameKind;
using avi::kPaletteChangeKind;
using avi::kUncompressedFrameKind;
using avi::StreamChunkId;
using avi::StreamOfChunk;

// Opens each verdict that says no, with the reason appended straight after it, so the colon and
// the trailing space belong to the text.
constexpr const char* kDoesNotPlay = "does not play in the animation control: ";

using StreamFacts = avi::ClipStreamFacts;

// A frame's chunk of the video stream, where its data stands in the file.
struct DataChunk {
    FOURCC id;
    std::size_t head;  // the chunk's offset in the file
    // Points into the buffer given to CheckClip and owns nothing, so a chunk is of use only while
    // the caller keeps that buffer alive.
    const BYTE* data;
    DWORD size;
};

// What the rules work from, filled once by ReadFacts and only read afterwards. An empty problem is
// what lets CheckClip go on to the rules; damagedTail does not stop them and is told as a
// tolerated finding among the frames.
struct ClipFacts {
    std::string problem;  // why the chunks cannot be walked; empty when they can
    avi::ClipLayout layout;
    int video = -1;  // the first video stream, whose chunks the layout holds
    std::vector<DataChunk> frames;
    std::string damagedTail;  // what is wrong from "movi" on, which the control reads up to; empty when nothing
};

// A four-character code as its characters, or as a number when they are not all printable.
std::string FourCCText(FOURCC code) {
    // The first character sits in the lowest byte, so the loop shifts upwards: 0x31786469 gives 69
    // 'i', 64 'd', 78 'x', 31 '1', and the text is 'idx1' in quotes. A single byte outside 0x20 to
    // 0x7E drops the characters gathered so far and gives the whole code as a number, such as
    // 0x00000000 for zero.
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
            return hex;
        }
        text += c;
    }
    return "'" + text + "'";
}

// The first video stream among the stream lists, wherever it stands; -1 when there is none.
int FirstVideoStream(const avi::ClipLayout& layout) {
    // The result is a position in layout.streams, which ReadFacts hands back to the layout reader
    // and VideoStream uses as an index.
    for (std::size_t i = 0; i < layout.streams.size(); ++i) {
        if (layout.streams[i].type == streamtypeVIDEO) return static_cast<int>(i);
    }
    return -1;
}

// Tells one cause only, the first that applies: a 'movi' list without a size, then a file shorter
// than its RIFF size, then a chunk that runs past its list. The text is a clause without a full
// stop, because KeyFramesOfAllowedSize continues it with what the control still plays.
std::string DamagedTail(const avi::ClipLayout& layout) {
    if (layout.movieUnsized) return "the 'movi' list has no size";
    if (layout.riffShortfall > 0)
        return "the file ends " + std::to_string(layout.riffShortfall) + " bytes before its RIFF size says";
    if (!layout.cut.found) return "";
    return "the file is cut short or damaged at byte " + std::to_string(layout.cut.at) + " (" +
           (layout.cut.inHead ? std::string("a chunk head") : "the chunk " + FourCCText(layout.cut.id)) +
           " runs past the end of its list)";
}

// The layout of the first video stream: the headers are read first to find it.
ClipFacts ReadFacts(const BYTE* data, std::size_t size) {
    ClipFacts facts;
    avi::BufferBytes bytes(data, size);
    avi::ClipReadOptions options;
    // The reader collects the chunks of one stream, whose number is known only once the stream
    // headers have been read. Hence two passes over the same bytes: headers alone to find the
    // video stream, then the full layout for that stream. The number stays -1 when no stream is
    // video.
    options.headersOnly = true;
    facts.video = FirstVideoStream(avi::ReadClipLayout(bytes, options));
    options.headersOnly = false;
    options.stream = facts.video;
    facts.layout = avi::ReadClipLayout(bytes, options);
    const avi::ClipLayout& layout = facts.layout;
    // The tests run from the outermost structure inwards and the first failure is the one told,
    // since a later one would often be just its consequence: a file that is not AVI has no main
    // header either. A missing index is not among them, because the chunks can be walked without
    // it.
    if (!layout.isAvi) {
        facts.problem = "it is not a RIFF file of the AVI form";
    } else if (layout.headerListCut) {
        facts.problem = "its headers are cut short";
    } else if (layout.headersDamaged) {
        facts.problem = "its headers are cut short or damaged at byte " + std::to_string(layout.headerDamageAt);
    } else if (layout.mainHeaders == 0 || layout.shortMainHeader) {
        facts.problem = "it has no main header ('avih' in 'hdrl')";
    } else if (!layout.haveMovie) {
        facts.problem = "it has no 'movi' list of frames";
    }
    // The layout gives the offset of each chunk's head; the data starts kChunkHeadBytes further
    // on. The offsets and sizes are taken as the reader reports them, with no bounds test here, so
    // they must refer to this same buffer.
    for (const avi::ClipFrameChunk& frame : layout.frames) {
        facts.frames.push_back({frame.id, static_cast<std::size_t>(frame.head), data + frame.head + avi::kChunkHeadBytes,
                                frame.size});
    }
    facts.damagedTail = DamagedTail(layout);
    return facts;
}

// ----- the rules -------------------------------------------------------------------------------

std::string Count(std::uint64_t count, const char* thing) {
    // The plural is a bare "s": 1 gives "1 frame", 0 gives "0 frames". It therefore suits only
    // words with a regular plural, which is why PaletteChangeProblem spells out "entry" and
    // "entries" itself.
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}


// The control plays the first stream; the rules look at the first video stream, wherever it stands.
const StreamFacts* VideoStream(const ClipFacts& facts) {
    // Null when no stream is video, so each rule that takes the result has to allow for that.
    // Otherwise it points into facts.layout.streams and lasts only as long as facts does.
    return facts.video < 0 ? nullptr : &facts.layout.streams[static_cast<std::size_t>(facts.video)];
}

std::string StreamTypeName(FOURCC type) {
    if (type == streamtypeVIDEO) return "video";
    if (type == streamtypeAUDIO) return "audio";
    if (type == streamtypeTEXT) return "text";
    return FourCCText(type);
}

// A header or format of the first stream list that a later one replaces and that the control cannot read.
bool ReplacedChunkUnread(const ClipFacts& facts, bool isFormat) {
    // Headers and formats are asked about separately, so that each shows up under its own rule:
    // OneVideoStream asks for headers, EightBitFrames for formats.
    for (const avi::ClipReplacedChunk& chunk : facts.layout.replacedChunks) {
        if (chunk.isFormat == isFormat && !platform::ReplacedChunkPlays(chunk)) return true;
    }
    return false;
}

std::string ReplacedChunkProblem(const char* what) {
    return std::string("the first stream's list holds ") + what + " that a later one replaces, which the control cannot read";
}

// Looks at streams[0], not at the video stream the other rules use, because the first stream is
// the one the control plays. With audio first and video second, this rule refuses with "the first
// stream is audio" while the others still describe the video. The refusals are tested before the
// tolerated cases, so an extra stream can't hide a first stream that is unreadable.
ClipRuleFinding OneVideoStream(const ClipFacts& facts) {
    ClipRuleFinding finding{"one video stream and nothing else", ClipRuleStanding::kMet, ""};
    const avi::ClipLayout& layout = facts.layout;
    if (layout.streams.empty()) return {finding.rule, ClipRuleStanding::kRefused, "no stream"};
    std::string kinds;
    // The types are listed in file order, as in "video, audio", for the finding about extra
    // streams.
    for (const StreamFacts& stream : layout.streams) kinds += (kinds.empty() ? "" : ", ") + StreamTypeName(stream.type);
    const StreamFacts& first = layout.streams[0];
    if (!first.haveHeader) {
        finding.standing = ClipRuleStanding::kRefused;
        finding.has = "the first stream has no header ('strh')";
    } else if (first.type != streamtypeVIDEO) {
        finding.standing = ClipRuleStanding::kRefused;
        finding.has = "the first stream is " + StreamTypeName(first.type);
    } else if (first.headerBytes < platform::kClipStreamHeaderBytesRead) {
        finding.standing = ClipRuleStanding::kRefused;
        finding.has = "the first stream's header holds " + Count(first.headerBytes, "byte") + "; the control reads " +
                      std::to_string(platform::kClipStreamHeaderBytesRead);
    } else if (ReplacedChunkUnread(facts, false)) {
        finding.standing = ClipRuleStanding::kRefused;
        finding.has = ReplacedChunkProblem("a header ('strh')");
    } else if (layout.streamLists > 1 || layout.otherStreamChunks > 0) {
        finding.standing = ClipRuleStanding::kTolerated;
        finding.has = Count(layout.streamLists, "stream") + " (" + kinds + ")";
    } else if (layout.mainFlags & avi::AVIF_ISINTERLEAVED) {
        // Reached only when there is a single stream list and no chunk of another stream, so the
        // flag promises an interleaving that the file does not have.
        finding.standing = ClipRuleStanding::kTolerated;
        finding.has = "one video stream, but the main header flags the file as interleaved";
    } else {
        finding.has = "one video stream";
    }
    return finding;
}

std::string CompressionName(DWORD compression) {
    if (compression == BI_RGB) return "uncompressed";
    if (compression == BI_RLE8) return "RLE8";
    if (compression == BI_RLE4) return "RLE4";
    if (compression == BI_BITFIELDS) return "bitfields";
    return "compressed as " + FourCCText(compression);
}

// Why the control cannot read a video stream's format; empty when it can.
std::string FormatProblem(const StreamFacts* video) {
    // Also covers a null stream, so a caller that gets an empty text back may use the pointer
    // without testing it again.
    if (!video || !video->haveFormatChunk) return "no video format ('strf')";
    if (video->haveFormat) return "";
    const std::string header = std::to_string(avi::kBitmapHeaderBytes);
    // The chunk's own length is tested before the size its header claims, because a chunk shorter
    // than the header can't be trusted to hold that claim. What is left after both tests is told
    // as a claim that does not fit the chunk.
    if (video->formatBytes < avi::kBitmapHeaderBytes)
        return "a format of " + Count(video->formatBytes, "byte") + ", shorter than its " + header + "-byte header";
    const std::string claimed = "a format whose header says it has " + Count(video->formatHeaderSize, "byte");
    if (video->formatHeaderSize < avi::kBitmapHeaderBytes) return claimed + " (biSize); it has " + header;
    return claimed + " (biSize), in a chunk of " + std::to_string(video->formatBytes);
}

ClipRuleFinding EightBitFrames(const ClipFacts& facts, const StreamFacts* video) {
    const char* rule = "8-bit uncompressed or RLE8";
    std::string problem = FormatProblem(video);
    if (!problem.empty()) return {rule, ClipRuleStanding::kRefused, problem};
    // Replaced chunks are recorded for the first stream's list alone, so they count against the
    // format only when the video stream is that first one. Beyond kMaxReplacedChunks the clip is
    // refused on the number, before the single chunks are looked at.
    if (facts.video == 0 && facts.layout.replacedChunkCount > avi::kMaxReplacedChunks) {
        return {rule, ClipRuleStanding::kRefused,
                "the first stream's list replaces its header or format " + std::to_string(facts.layout.replacedChunkCount) +
                    " times; the control reads " + std::to_string(avi::kMaxReplacedChunks)};
    }
    if (facts.video == 0 && ReplacedChunkUnread(facts, true))
        return {rule, ClipRuleStanding::kRefused, ReplacedChunkProblem("a format ('strf')")};
    std::string has = std::to_string(video->bitCount) + "-bit " + CompressionName(video->compression);
    // Depth and compression must both fit: 8-bit RLE8 is met, while 24-bit uncompressed and 4-bit
    // RLE4 are refused, with the text in has naming what was found.
    bool met = video->bitCount == kFrameBitsPerPixel && (video->compression == BI_RGB || video->compression == BI_RLE8);
    return {rule, met ? ClipRuleStanding::kMet : ClipRuleStanding::kRefused, has};
}

ClipRuleFinding BottomUpRows(const StreamFacts* video) {
    const char* rule = "bottom-up rows";
    std::string problem = FormatProblem(video);
    if (!problem.empty()) return {rule, ClipRuleStanding::kRefused, problem};
    // The sign of the height gives the row order: 32 is a bottom-up picture of 32 rows, -32 the
    // same size stored from the top row down. Zero is neither and leaves no picture at all.
    if (video->height > 0) return {rule, ClipRuleStanding::kMet, "bottom-up rows"};
    if (video->height == 0) return {rule, ClipRuleStanding::kRefused, "a height of 0"};
    // RLE8 pictures are bottom-up by definition; the control reads uncompressed top-down rows as well.
    return {rule, video->compression == BI_RLE8 ? ClipRuleStanding::kRefused : ClipRuleStanding::kTolerated,
            "top-down rows (a negative height in the format)"};
}

// Why the control cannot apply a palette change; empty when it can. AVIPALCHANGE: bFirstEntry,
// bNumEntries (0: 256), wFlags, then four bytes per entry.
std::string PaletteChangeProblem(const avi::ClipPaletteChange& change) {
    // The head has to be there before the entry numbers mean anything, so it is tested first.
    if (!change.haveHead) return "holds " + Count(change.size, "byte") + ", less than its 4-byte head";
    // A change may end exactly at the end of the table. Starting at 250 with 6 entries it reaches
    // 255 and fits; with 10 entries the sum is 260, and the text names entries 250 to 259.
    if (change.first + change.count > avi::kMaxColourEntries) {
        return "changes entries " + std::to_string(change.first) + " to " + std::to_string(change.first + change.count - 1) +
               ", past the end of the 256-entry table";
    }
    if (change.held < change.count) {
        return "claims " + std::to_string(change.count) + (change.count == 1 ? " entry" : " entries") + " and holds " +
               std::to_string(change.held);
    }
    return "";
}

// One palette change that can't be applied refuses the clip at once, and the table is then not
// described. Otherwise the findings add up in one text, and a missing table, bytes after the table
// or changes that do apply each make the rule tolerated. A null video reads as "no colour table";
// the refusal for that case comes from the format rules.
ClipRuleFinding OneColourTable(const ClipFacts& facts, const StreamFacts* video) {
    ClipRuleFinding finding{"one colour table and no palette changes", ClipRuleStanding::kMet, ""};
    const std::vector<avi::ClipPaletteChange>& changes = facts.layout.paletteChanges;
    const FOURCC changeId = StreamChunkId(facts.video, kPaletteChangeKind);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        std::string problem = PaletteChangeProblem(changes[i]);
        if (!problem.empty()) {
            return {finding.rule, ClipRuleStanding::kRefused,
                    "palette change " + std::to_string(i + 1) + " (" + FourCCText(changeId) + ") " + problem};
        }
    }
    std::size_t entries = video ? video->tableEntries : 0;
    finding.has = entries == 0 ? "no colour table" : "a table of " + std::to_string(entries) + " colours";
    // Readers that take the table from the end of the format read those bytes as colours.
    if (video && video->bytesAfterTable > 0) {
        finding.has += " and " + Count(video->bytesAfterTable, "byte") + " after it, which some players take for the table";
    }
    if (!changes.empty()) finding.has += " and " + Count(facts.layout.paletteChangeCount, "palette change") + " ('00pc' chunks)";
    // The control shows a missing table as black and applies palette changes as they come.
    if (entries == 0 || !changes.empty() || (video && video->bytesAfterTable > 0))
        finding.standing = ClipRuleStanding::kTolerated;
    return finding;
}

// The pointers refer to the elements of facts.frames, so that vector must not change while the
// list is in use.
std::vector<const DataChunk*> Frames(const ClipFacts& facts) {
    std::vector<const DataChunk*> frames;
    for (const DataChunk& chunk : facts.frames) frames.push_back(&chunk);
    return frames;
}

// Each call starts a new cursor at the first byte of the frame, which lets the same frame be
// decoded more than once. The decoder's false is passed on as it is.
bool DecodeClipFrame(const DataChunk& frame, int width, int height, BYTE* indices) {
    ByteCursor code(frame.data, frame.size);
    return platform::DecodeRle(code, BI_RLE8, width, height, platform::RleInput::kClipFrame, indices);
}

// How an RLE8 frame stands on its own: refused when it cannot be decoded, tolerated when it leaves part
// of the picture to the frame before (a delta frame).
ClipRuleStanding Rle8FrameStanding(const DataChunk& frame, int width, int height) {
    // A frame may skip pixels, and this finds out by decoding it over two different backgrounds, 0
    // and 0xFF. A written pixel comes out the same in both; a skipped one keeps its background. If
    // the code of a 4 x 2 picture writes 6 of the 8 pixels, the other two are 0 in one buffer and
    // 255 in the other, so the buffers differ and the frame is a partial one. Any single
    // background could equal a written index and hide the skip.
    std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<BYTE> zeros(pixels, 0), ones(pixels, 0xFF);
    if (!DecodeClipFrame(frame, width, height, zeros.data()) || !DecodeClipFrame(frame, width, height, ones.data())) {
        return ClipRuleStanding::kRefused;
    }
    return zeros == ones ? ClipRuleStanding::kMet : ClipRuleStanding::kTolerated;
}

// Gathers the many notes about frames into the single standing and text that one finding can hold.
struct FrameProblem {
    ClipRuleStanding standing = ClipRuleStanding::kMet;
    std::string text;

    void Note(ClipRuleStanding found, const std::string& what) {
        // Relies on the standings being declared from mildest to worst, as they are compared by
        // value. Among equals the first note stays: tolerated "A", then tolerated "B" keeps "A"; a
        // refused "C" replaces it; a tolerated note after that is dropped.
        if (found == ClipRuleStanding::kMet || found < standing) return;
        if (found > standing) text.clear();  // the worst problem is the one told
        standing = found;
        if (text.empty()) text = what;
    }
};

// Frames are counted from 0 in the code and from 1 in the texts, so index 0 reads "frame 1".
std::string FrameName(std::size_t index) { return "frame " + std::to_string(index + 1); }

// Whether the index calls each frame, in order, a key frame.
std::vector<bool> IndexKeyFlags(const ClipFacts& facts) {
    // One flag for each index entry, paired with the frames by position alone. The list is empty
    // without index entries and may differ in length from the frames, so a reader of it must test
    // its bounds.
    std::vector<bool> keys;
    for (const avi::ClipIndexEntry& entry : facts.layout.index) keys.push_back((entry.flags & AVIIF_KEYFRAME) != 0);
    return keys;
}

// An RLE8 frame that changes only part of the picture is right after a frame, where the index does not
// call it a key frame; a frame that the index does not call a key frame although it is whole is told.
void CheckRle8Frame(const DataChunk& frame, std::size_t i, int width, int height, const std::vector<bool>& keys,
                    FrameProblem& problem) {
    const ClipRuleStanding standing = Rle8FrameStanding(frame, width, height);
    // A frame with no index entry counts as flagged, so a whole frame in a clip without an index
    // draws no note here; IndexAgrees reports the absent index.
    const bool flaggedKey = i >= keys.size() || keys[i];
    if (standing == ClipRuleStanding::kRefused) {
        problem.Note(standing, FrameName(i) + "'s RLE8 code leaves the picture or has no end");
    } else if (standing == ClipRuleStanding::kMet) {
        if (!flaggedKey) {
            problem.Note(ClipRuleStanding::kTolerated,
                         FrameName(i) + " is whole but not flagged as a key frame in the index");
        }
    } else if (i == 0) {
        // Tested before the flag, since the first frame has no picture to build on whatever the
        // index says. A later partial frame that the index does not flag as a key frame is the
        // proper case and leaves no note.
        problem.Note(ClipRuleStanding::kTolerated,
                     "frame 1 changes only part of the picture, and no frame comes before it");
    } else if (flaggedKey) {
        problem.Note(ClipRuleStanding::kTolerated,
                     FrameName(i) + " changes only part of the picture, and the index calls it a key frame");
    }
}

// Frame sizes and the picture limits of the control.
void CheckFrameSizes(const std::vector<const DataChunk*>& frames, const StreamFacts& video,
                     const std::vector<bool>& keys, FrameProblem& problem) {
    // The sign of the height only tells the row order, so the size is measured without it: -32
    // counts as 32 rows.
    const std::int64_t width = video.width;
    const std::int64_t height = video.height < 0 ? -video.height : video.height;
    // Must come before the arithmetic below and must return. It ensures that a picture has at
    // least one pixel, which the division by picture needs, and it bounds the buffers that the
    // RLE8 check allocates for each frame.
    if (width < 1 || height < 1 || width > platform::kMaxClipDimension || height > platform::kMaxClipDimension) {
        problem.Note(ClipRuleStanding::kRefused, "frames of " + std::to_string(width) + " x " + std::to_string(height) +
                                                     " pixels; the control takes 1 to " +
                                                     std::to_string(platform::kMaxClipDimension) + " a side");
        return;
    }
    const std::size_t picture = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::size_t withData = 0;  // the control keeps the pixels of every frame that holds data
    for (const DataChunk* frame : frames) withData += frame->size > 0;
    // Dividing the limit, where one could multiply the frame count by the picture size, keeps the
    // test free of overflow and gives the same answer. Empty frames count towards the number of
    // frames but not towards the pixels.
    if (frames.size() > platform::kMaxClipFrames || withData > platform::kMaxClipPixelBytes / picture) {
        problem.Note(ClipRuleStanding::kRefused, std::to_string(frames.size()) + " frames of " + std::to_string(width) +
                                                     " x " + std::to_string(height) + ", more than the control holds");
        return;
    }
    // Rows of a DIB are padded to a multiple of four bytes, so the bytes needed can exceed the
    // pixels: at 30 x 20 with 8 bits a row takes 32 bytes and the frame 640, not 600.
    const auto rowBytes = static_cast<std::size_t>(DibStride(static_cast<std::uint64_t>(width), kFrameBitsPerPixel));
    std::size_t pictures = 0;  // frames with a picture of their own; the others show the one before
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const DataChunk& frame = *frames[i];
        if (frame.size == 0) {
            problem.Note(ClipRuleStanding::kTolerated, FrameName(i) + " is empty (a dropped frame)");
        } else if (video.compression == BI_RLE8) {
            CheckRle8Frame(frame, i, static_cast<int>(width), static_cast<int>(height), keys, problem);
            // Counts a partial frame as well, and one that was refused: the refusal has already
            // been noted, and the first refusal's text is the one that stays.
            ++pictures;
        } else if (frame.size < rowBytes * height) {
            problem.Note(ClipRuleStanding::kTolerated,
                         FrameName(i) + " holds " + std::to_string(frame.size) + " bytes; its rows need " +
                             std::to_string(rowBytes * height) + " (the control shows the picture before)");
        } else {
            // Spare bytes after the rows are worth a note, but the picture is complete, so the
            // frame still counts as one.
            if (frame.size > rowBytes * height) {
                problem.Note(ClipRuleStanding::kTolerated, FrameName(i) + " holds " + std::to_string(frame.size) +
                                                               " bytes; its rows take " +
                                                               std::to_string(rowBytes * height));
            }
            ++pictures;
        }
    }
    // Empty and short frames are tolerated one by one because they repeat the picture before them.
    // When every frame is like that there is no picture to repeat, and this refusal replaces the
    // milder notes.
    if (pictures == 0) problem.Note(ClipRuleStanding::kRefused, "no frame holds a whole picture");
}

// Compares the chunk kind of each frame with the compression the format declares. For an RLE8 clip
// with three frames in '00db' chunks the note reads "3 frames in '00db' chunks, which are for
// uncompressed rows". The list must not be empty, as the stream number comes from its first frame;
// the caller has returned by then if there are no frames.
void CheckFrameChunks(const std::vector<const DataChunk*>& frames, const StreamFacts& video, FrameProblem& problem) {
    const bool rle = video.compression == BI_RLE8;
    std::size_t others = 0;
    for (const DataChunk* frame : frames) others += ChunkKind(frame->id) != (rle ? kCompressedFrameKind : kUncompressedFrameKind);
    if (others == 0) return;
    FOURCC used = StreamChunkId(StreamOfChunk(frames[0]->id), rle ? kUncompressedFrameKind : kCompressedFrameKind);
    problem.Note(ClipRuleStanding::kTolerated, Count(others, "frame") + " in " + FourCCText(used) +
                                                   " chunks, which are for " +
                                                   (rle ? "uncompressed rows" : "compressed frames"));
}

// Joins everything known about the frames into one finding: their number, sizes and chunk kinds, a
// damaged end of the file, and the key flags. No frames, or too many chunks, end it early; the
// rest goes through one FrameProblem, where the worst note wins.
ClipRuleFinding KeyFramesOfAllowedSize(const ClipFacts& facts, const StreamFacts* video) {
    const char* rule = "key frames, or changes after them, of allowed sizes";
    std::vector<const DataChunk*> frames = Frames(facts);
    if (frames.empty()) return {rule, ClipRuleStanding::kRefused, "no frames"};
    const std::uint64_t frameCount = facts.layout.frameCount, changes = facts.layout.paletteChangeCount;
    // Palette changes count along with the frames here, against twice the frame limit. The frame
    // limit itself is tested in CheckFrameSizes.
    if (frameCount + changes > 2 * platform::kMaxClipFrames) {
        return {rule, ClipRuleStanding::kRefused,
                Count(frameCount, "frame") + " and " + Count(changes, "palette change") +
                    ", more chunks than the control holds (" + std::to_string(2 * platform::kMaxClipFrames) + ")"};
    }
    FrameProblem problem;
    const std::vector<bool> keys = IndexKeyFlags(facts);
    const bool rle = video && video->compression == BI_RLE8;
    // Sizes and chunk kinds are judged only for the two formats that EightBitFrames accepts. For
    // another depth or compression the row arithmetic would not apply, and that rule has already
    // refused the clip.
    if (video && video->haveFormat && video->bitCount == kFrameBitsPerPixel && (video->compression == BI_RGB || rle)) {
        CheckFrameSizes(frames, *video, keys, problem);
        CheckFrameChunks(frames, *video, problem);
    }
    if (!facts.damagedTail.empty()) {
        problem.Note(ClipRuleStanding::kTolerated, facts.damagedTail + "; the control plays the whole frames before it");
    }
    // RLE8 frames were told one by one; an uncompressed frame is always whole.
    const std::size_t unflagged = rle ? 0 : static_cast<std::size_t>(std::count(keys.begin(), keys.end(), false));
    if (unflagged > 0) {
        problem.Note(ClipRuleStanding::kTolerated,
                     Count(unflagged, "frame") + " not flagged as key frames in the index");
    }
    if (problem.standing == ClipRuleStanding::kMet) {
        // Without index entries every frame counts as a key frame. With ten RLE8 frames of which
        // the index flags two, the text is "2 key frames and 8 changes".
        const std::size_t keyFrames =
            keys.empty() ? frames.size() : static_cast<std::size_t>(std::count(keys.begin(), keys.end(), true));
        std::string has = Count(keyFrames, "key frame");
        // Also keeps the unsigned subtraction from wrapping round when the index flags at least as
        // many entries as there are frames.
        if (keyFrames < frames.size()) has += " and " + Count(frames.size() - keyFrames, "change");
        return {rule, ClipRuleStanding::kMet, has};
    }
    return {rule, problem.standing, problem.text};
}

// This rule never refuses: a missing or wrong index only earns a warning. The numbers of entries
// are compared first, since naming a single mismatched frame helps only when both lists are
// equally long.
ClipRuleFinding IndexAgrees(const ClipFacts& facts) {
    const char* rule = "an index that agrees with the frames";
    if (!facts.layout.haveIndex) return {rule, ClipRuleStanding::kTolerated, "no index ('idx1')"};
    const avi::IndexAgreement agreement = avi::CompareIndex(facts.layout);
    if (agreement.frameEntries != facts.frames.size()) {
        return {rule, ClipRuleStanding::kTolerated,
                "the index lists " + Count(agreement.frameEntries, "frame") + "; the file holds " +
                    std::to_string(facts.frames.size())};
    }
    if (!agreement.agrees) {
        return {rule, ClipRuleStanding::kTolerated,
                "the index entry of " + FrameName(agreement.firstMismatch) + " points elsewhere or gives another size"};
    }
    return {rule, ClipRuleStanding::kMet, "an index of " + Count(agreement.frameEntries, "frame")};
}

std::string RateText(double microSecPerFrame) {
    char text[64];
    // Four significant digits keep broadcast rates recognisable and whole ones short: 33367
    // microseconds give 29.97 and 66667 give 15. The time must not be zero.
    std::snprintf(text, sizeof text, "%.4g frames a second", 1e6 / microSecPerFrame);
    return text;
}

ClipRuleFinding TimedRate(const ClipFacts& facts, const StreamFacts* video) {
    const char* rule = "a rate the control can time";
    double micros = 0;
    std::string source;
    // A stream states its rate as rate divided by scale, so the time of a frame is the inverse:
    // rate 30000 and scale 1001 give about 33367 microseconds. The leading 1e6 makes the whole
    // calculation floating point. Both fields have to be non-zero, otherwise the main header's
    // time per frame is used and the source note marks it.
    if (video && video->scale != 0 && video->rate != 0) {
        micros = 1e6 * video->scale / video->rate;
    } else {
        micros = facts.layout.microSecPerFrame;
        source = " (from the main header; the stream's rate is 0)";
    }
    if (micros <= 0) {
        return {rule, ClipRuleStanding::kTolerated,
                "no rate (the stream's and the main header's are 0); the control plays it at 25 frames a second"};
    }
    if (micros < platform::kMinMicroSecPerFrame || micros > platform::kMaxMicroSecPerFrame) {
        // The limits are times and the texts are rates, so they run opposite ways: a time below
        // the minimum is a clip that is too fast, and it is told with the fastest rate the control
        // plays.
        double played = micros < platform::kMinMicroSecPerFrame ? platform::kMinMicroSecPerFrame
                                                                : platform::kMaxMicroSecPerFrame;
        return {rule, ClipRuleStanding::kTolerated,
                RateText(micros) + source + ", which the control plays at " + RateText(played)};
    }
    // Even a rate within the limits is only tolerated when it had to come from the main header.
    return {rule, source.empty() ? ClipRuleStanding::kMet : ClipRuleStanding::kTolerated, RateText(micros) + source};
}

// The control's own reader decides whether the clip plays; the findings only explain the answer.
// For a clip that does not play, the first refusal in rule order is given as the reason, and the
// general sentence at the end serves when no rule refused it.
std::string Verdict(const ClipCheck& check, const platform::AviClip& clip) {
    std::size_t tolerated = 0;
    const ClipRuleFinding* refused = nullptr;
    for (const ClipRuleFinding& finding : check.findings) {
        tolerated += finding.standing == ClipRuleStanding::kTolerated;
        if (!refused && finding.standing == ClipRuleStanding::kRefused) refused = &finding;
    }
    if (check.plays) {
        std::string verdict = "plays in the animation control: " + Count(clip.frames.size(), "frame") + " of " +
                              std::to_string(clip.width) + " x " + std::to_string(clip.height) + " at " +
                              RateText(clip.microSecPerFrame);
        if (tolerated > 0) verdict += ", though it breaks " + Count(tolerated, "rule") + " above";
        return verdict;
    }
    if (refused) return std::string(kDoesNotPlay) + refused->rule + " (" + refused->has + ")";
    return "does not play in the animation control, which cannot read it";
}

// The control takes the colour of the first frame's top-left pixel for the clip's background and draws
// every pixel of that colour transparent: a clip shows transparency when more than that pixel has it.
std::string KeyLine(const platform::AviClip& clip) {
    // An empty text tells PrintClipCheck to leave the line out.
    if (clip.frames.empty() || clip.width <= 0 || clip.height <= 0) return {};
    const RGBQUAD key = clip.PixelColour(0, 0, 0);
    // Colours are compared, not palette indices, so two table entries with the same red, green and
    // blue both count as the key. The fourth byte of the quad is left out.
    auto isKey = [&](const RGBQUAD& c) { return c.rgbRed == key.rgbRed && c.rgbGreen == key.rgbGreen && c.rgbBlue == key.rgbBlue; };
    std::uint64_t keyed = 0, pixels = 0;
    for (std::size_t f = 0; f < clip.frames.size(); ++f) {
        for (int y = 0; y < clip.height; ++y)
            for (int x = 0; x < clip.width; ++x) keyed += isKey(clip.PixelColour(f, x, y));
        // The counts are 64-bit because they run over all frames: two frames of 32 x 32 already
        // make 2048 pixels, and the loops visit each one.
        pixels += static_cast<std::uint64_t>(clip.width) * static_cast<std::uint64_t>(clip.height);
    }
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", key.rgbRed, key.rgbGreen, key.rgbBlue);
    std::string line = std::string("key colour ") + colour + " (the first frame's top-left pixel), drawn transparent: ";
    // The count is at least 1, as the top-left pixel of the first frame matches itself; exactly 1
    // therefore means that nothing else in the clip has the colour.
    if (keyed == 1) return line + "that pixel alone, so the clip shows no transparency";
    return line + std::to_string(keyed) + " of the clip's " + std::to_string(pixels) + " pixels, so the clip shows transparency";
}

// Each label is four characters wide, padded with blanks where needed, so that the rule names line
// up in the printed table.
const char* StandingLabel(ClipRuleStanding standing) {
    switch (standing) {
        case ClipRuleStanding::kMet: return "ok  ";
        case ClipRuleStanding::kTolerated: return "warn";
        case ClipRuleStanding::kRefused: return "no  ";
    }
    return "";
}

}  // namespace

ClipCheck CheckClip(const BYTE* data, std::size_t size) {
    ClipCheck check;
    platform::AviClip clip;
    // Runs first, since each way out below words its verdict by check.plays or leaves it for the
    // caller, and clip supplies the figures for the verdict and the key line.
    check.plays = platform::ReadAviClip(data, size, clip);
    // A file over the limit gets a verdict and no findings; its layout is not read at all.
    if (size > platform::kMaxClipFileBytes) {
        check.verdict = std::string(kDoesNotPlay) + "the file is larger than the " +
                        std::to_string(platform::kMaxClipFileBytes >> 20) + " MB it reads";
        return check;
    }
    ClipFacts facts = ReadFacts(data, size);
    // When the chunks can't be walked the rules would have nothing to judge, so the findings stay
    // empty and the problem itself becomes the verdict.
    if (!facts.problem.empty()) {
        check.verdict = (check.plays ? "plays in the animation control, though " : kDoesNotPlay) +
                        facts.problem;
        return check;
    }
    const StreamFacts* video = VideoStream(facts);
    // This order is both the order of the printed lines and the order in which Verdict looks for
    // the first refusal, so moving a rule can change the reason given.
    check.findings = {OneVideoStream(facts),      EightBitFrames(facts, video),
                      BottomUpRows(video),        OneColourTable(facts, video),
                      KeyFramesOfAllowedSize(facts, video), IndexAgrees(facts),
                      TimedRate(facts, video)};
    check.verdict = Verdict(check, clip);
    // The key colour is read from the decoded clip, which is relied on only when the control's
    // reader has accepted the file.
    if (check.plays) check.key = KeyLine(clip);
    return check;
}

// Prints a line for each finding, then the key colour if there is one, then the verdict, which
// comes last and stands alone when the check ended early. The longest rule name has 51 characters,
// just within the column of 52; a longer one would push its own text out of line.
void PrintClipCheck(const ClipCheck& check, std::FILE* out) {
    for (const ClipRuleFinding& finding : check.findings) {
        std::fprintf(out, "%s %-52s %s\n", StandingLabel(finding.standing), finding.rule, finding.has.c_str());
    }
    if (!check.key.empty()) std::fprintf(out, "%s\n", check.key.c_str());
    std::fprintf(out, "%s\n", check.verdict.c_str());
}
