// What the frame decoding reads of a file itself, beside FFmpeg: whether a GIF, a PNG or animated PNG, a
// Matroska file or an MPEG-TS stream holds all that its own structure declares. FFmpeg's readers of these
// take a file cut short, or one whose chunk fails its checksum, for a shorter good one.
#pragma once

namespace platform::media {

struct FileEnds {
    enum Verdict {
        kWhole,     // the structure is whole, or the file is of none of these formats
        kCutShort,  // the file ends before its structure does
        kDamaged,   // a chunk fails its checksum, or the structure breaks the format's rules
    };
    Verdict verdict = kWhole;
    // The picture where it breaks, counted from 1; 0 when the format does not tell (Matroska, MPEG-TS).
    int picture = 0;
    // For a file cut short: true when it ends inside that picture, false when it ends after the
    // picture before it, before any next one or the file's end marker.
    bool insidePicture = false;
    // For damage, what is wrong, in words that follow "is damaged: picture N ".
    char detail[96] = {};
};

// Walks the open file when it starts as one of the formats above, reading it with pread (the descriptor's
// offset is left as it was); a file that cannot be read, or is not a regular file, gives kWhole, and
// FFmpeg's reading of it says why.
FileEnds CheckFileEnds(int descriptor);

}  // namespace platform::media
