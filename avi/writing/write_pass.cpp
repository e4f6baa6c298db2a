// The second pass: the table chosen while the frame workers read the first pictures, then every
// picture converted on them and written in order on the save's own thread.
#include "avi/writing/write_pass.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "avi/writing/clip_alpha.h"
#include "avi/writing/clip_palette.h"
#include "avi/writing/picture_pass.h"
#include "avi/writing/save_reports.h"
#include "avi/writing/still_pixels.h"
#include "platform/avifile/rle8_encoder.h"

namespace {

// The palette of the pass's conversions, chosen on the save's own thread while the frame workers
// already read the pass's first pictures: each waits for it once its picture is at the clip's size.
class PaletteToCome {
public:
    // Gives the palette (null for the fixed table), or says that none could be chosen.
    void Give(bool chosen, HPALETTE palette) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            given_ = true;
            chosen_ = chosen;
            palette_ = palette;
        }
        arrived_.notify_all();
    }
    // Says that no palette could be chosen, unless one was given: for a save that ends before its
    // choice, by a failure or an exception, while conversions wait for it.
    void GiveNoneIfNotGiven() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (given_) return;
            given_ = true;
        }
        arrived_.notify_all();
    }
    // False when no palette could be chosen.
    bool Wait(HPALETTE* palette) const {
        std::unique_lock<std::mutex> hold(lock_);
        arrived_.wait(hold, [&] { return given_; });
        *palette = palette_;
        return chosen_;
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    bool given_ = false;
    bool chosen_ = false;
    HPALETTE palette_ = nullptr;
};

// Wakes the conversions that wait for the palette however the pass ends, before the pass's workers
// are joined: declared after the pass, it goes first.
struct PaletteGivenAtTheEnd {
    PaletteToCome& toCome;
    ~PaletteGivenAtTheEnd() { toCome.GiveNoneIfNotGiven(); }
};

// The palette of a save, deleted however the save ends.
struct PaletteHolder {
    HPALETTE palette = nullptr;
    ~PaletteHolder() {
        if (palette) DeleteObject(palette);
    }
};

// For an RLE8 clip, the frame's encoding as a whole frame.
void EncodeClipFrame(PictureSlot& slot, const AviSaveOptions& options) {
    if (options.coding != AviFrameCoding::kRle8) return;
    const ClipFrame& frame = slot.frame;
    platform::avifile::EncodeRle8Frame(frame.Rows(), frame.header->biWidth, frame.header->biHeight, frame.Stride(),
                                       slot.encoded);
}

// On the save's own thread, in frame order: a diffused frame's pixels that did not change in the
// source keep their entries of the frame before, and the frame is then encoded. False when memory ran
// short.
bool HoldStillPixels(PictureSlot& slot, const AviSaveOptions& options, StillPixels& still) noexcept {
    if (options.dither != platform::DitherMode::kDiffuse || !slot.reason.empty()) return true;
    try {
        still.Hold(slot);
        EncodeClipFrame(slot, options);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// What a frame worker does with a picture of the second pass.
struct PictureConversion {
    const AviSaveOptions& options;
    const ClipPlan& plan;
    const PaletteToCome& palette;
};

// The frame converted through the palette, once it is chosen, and, for an RLE8 clip, encoded.
void ConvertPicture(PictureSlot& slot, void* context) noexcept {
    const auto& conversion = *static_cast<PictureConversion*>(context);
    const AviSaveOptions& options = conversion.options;
    LoadToClipSize(slot, options, conversion.plan.size, conversion.plan.memoryForScaling.get());
    HPALETTE palette = nullptr;
    const bool chosen = conversion.palette.Wait(&palette);
    if (!slot.reason.empty()) return;
    try {
        if (!DrawPictureAlpha(slot.frame.bitmap, conversion.plan)) {
            slot.reason = kFrameNotConverted;
            return;
        }
        if (!chosen) {
            slot.reason = kFrameNotConverted;
            return;
        }
        const bool diffused = options.dither == platform::DitherMode::kDiffuse;
        if (diffused && !KeepSourceColours(slot)) {
            slot.reason = kFrameNotConverted;
            return;
        }
        if (!PackClipFrame(slot.frame, palette, options.dither, &slot.reason)) return;
        // A diffused frame is encoded once its still pixels are held, on the save's own thread.
        if (!diffused) EncodeClipFrame(slot, options);
    } catch (const std::bad_alloc&) {
        slot.reason = kFrameNotConverted;
    }
}

// The table: the clip's own as a palette, or none for the fixed table. False, with the reason, when a
// chosen table cannot be had.
bool ChoosePalette(const platform::ClipColourCounter& colours, const AviSaveOptions& options, const ClipPlan& plan,
                   const std::string& outputPath, HPALETTE* palette, AviClipFailure* failure) {
    *palette = nullptr;
    if (options.colours == ClipColours::kFixed) return true;
    *palette = CreateClipPalette(colours, options, plan.keyColour);
    return *palette || Fail(failure, outputPath, "cannot have its colours chosen (out of memory)");
}

// The table chosen, and given to the conversions that wait for it, whatever the outcome: false, with
// the reason, or with outOfMemory set.
bool ChooseAndGivePalette(const platform::ClipColourCounter& colours, const AviSaveOptions& options,
                          const ClipPlan& plan, const std::string& outputPath, PaletteHolder* palette,
                          PaletteToCome* toCome, bool* outOfMemory, AviClipFailure* failure) noexcept {
    bool chosen = false;
    try {
        chosen = ChoosePalette(colours, options, plan, outputPath, &palette->palette, failure);
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
    }
    toCome->Give(chosen, palette->palette);
    return chosen;
}

// A picture of the second pass comes from the very file that the first pass read, as it was then: a
// file replaced or written to between the passes would put other pictures in the clip than the ones
// that its table, size and timing were made for. False, with the failure, for a changed file.
bool FileUnchanged(const PictureSlot& slot, const PictureTime& first, AviClipFailure* failure) {
    if (slot.picture.fileIdentity == first.fileIdentity) return true;
    std::string reason = "changed while the clip was being saved";
    if (!slot.reason.empty()) reason += " (it " + slot.reason + ")";
    return Fail(failure, slot.frame.path, reason);
}

}  // namespace

// A clip's own table is chosen, and its lookup made, on this thread and the band threads while the
// workers read the first pictures: reading needs no table.
bool ConvertAndWrite(const AviClipPictureSource& source, const AviSaveOptions& options, const ClipPlan& plan,
                     const platform::ClipColourCounter& colours, const std::string& outputPath, ClipOutput& output,
                     AviClipFailure* failure) {
    const std::string changed = "cannot be saved: its frames changed while it was being written";
    std::size_t picture = 0;
    StillPixels still;
    auto write = [&](PictureSlot& slot) {
        if (picture == plan.times.size()) return Fail(failure, outputPath, changed);
        if (!FileUnchanged(slot, plan.times[picture], failure)) return false;
        if (!HoldStillPixels(slot, options, still)) return Fail(failure, outputPath, kSaveOutOfMemory);
        return output.Take(slot, plan.timing.repeats[picture++], failure);
    };
    // Declared before the pass, so that the palette outlives the conversions through it.
    PaletteHolder palette;
    PaletteToCome toCome;
    PictureConversion conversion{options, plan, toCome};
    source.restart(source.context);
    // The fixed table's lookup is made by the first conversion through it: that frame goes alone, its
    // conversion's own work on every thread, before the workers share the lookup.
    if (options.colours == ClipColours::kFixed) {
        toCome.Give(true, nullptr);
        PictureSlot first;
        int pulled = PullPicture(source, first, failure);
        if (pulled < 0) return false;
        if (pulled == 0) return output.Finish(Fail(failure, outputPath, changed), failure);
        ConvertPicture(first, &conversion);
        if (!write(first)) return output.Finish(false, failure);
    }
    PicturePass pass(source, plan, {ConvertPicture, &conversion}, nullptr);
    PaletteGivenAtTheEnd givenAtTheEnd{toCome};
    // The conversions wait for the table, which is given them whatever it comes to, before the pass can
    // end. Without workers each picture is converted as it is handed out: the table comes first.
    const bool handedOut = !pass.OnWorkers() || pass.HandOut(failure);
    bool outOfMemory = false;
    const bool chosen =
        ChooseAndGivePalette(colours, options, plan, outputPath, &palette, &toCome, &outOfMemory, failure);
    bool written = handedOut && chosen && pass.TakeEach(write, failure);
    if (outOfMemory) return Fail(failure, outputPath, kSaveOutOfMemory);
    if (!chosen) return false;
    if (written && picture != plan.times.size()) written = Fail(failure, outputPath, changed);
    return output.Finish(written, failure);
}
