// The files named on reelsmith-make's command line as the pictures of a save: bitmaps through the
// program's own image loader, any other image, animation or video through the media module, each file
// by what it holds, not by its name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "avi/writing/write_avi_clip.h"
#include "platform/media/decoder/frame_decoder.h"

struct FrameInputs {
    platform::PathList files;
    std::size_t next = 0;  // the next file to open
    // The file being decoded by the media module, when it is one.
    const ReelsmithFramesApi* decoder = nullptr;
    ReelsmithFrameReader* reader = nullptr;
    std::string readerFile;
    int readerSource = 0;
    std::uint32_t readerIdentity = 0;  // what the file was when it was opened, given with each picture
    // The files decoded to their end, by their place in the list, with their pictures kept: a later
    // pass replays them instead of decoding them again.
    std::map<int, ReelsmithFrameReader*> kept;
    // Called with a file's name once it has been opened and checked, before the media module is given
    // it: tests change the file there.
    std::function<void(const std::string&)> afterCheck;
};

// True for the files that the image loader reads, by their first bytes whatever their names: those
// that begin as a bitmap does, and those that cannot be read at all, are not regular files or are empty
// (the loader says why). The file is opened without waiting, so that a FIFO cannot block the save.
bool ReadByImageLoader(const std::string& path);

// A source over the files in order; the media module is loaded only when a file needs it.
AviClipPictureSource FrameInputSource(FrameInputs& inputs, const platform::PathList& files);
// Closes the file that was being decoded, if any, and every file kept for replay.
void CloseFrameInputs(FrameInputs& inputs);
