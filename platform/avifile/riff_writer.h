// A RIFF chunk writer: chunks start with a placeholder size that is patched when they end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/avifile/replacing_file.h"
#include "platform/base/types.h"

namespace platform::avifile {

// Every number of a RIFF file is little-endian: the library's one way of putting a word into bytes.
inline void StoreU16(BYTE* out, WORD value) {
    out[0] = static_cast<BYTE>(value);
    out[1] = static_cast<BYTE>(value >> 8);
}
inline void StoreU32(BYTE* out, DWORD value) {
    StoreU16(out, static_cast<WORD>(value));
    StoreU16(out + 2, static_cast<WORD>(value >> 16));
}

class RiffWriter {
public:
    explicit RiffWriter(ReplacingFile& file) : file_(file) {}

    // Each returns the offset of the chunk's head, which EndChunk takes.
    std::uint64_t StartChunk(FOURCC id);
    std::uint64_t StartList(FOURCC listId, FOURCC listType);
    // Pads the chunk to an even length and writes its size (the data after its 8-byte head).
    void EndChunk(std::uint64_t start);

    void PutU16(WORD value);
    void PutU32(DWORD value);
    void PutZeros(std::size_t count);
    void PutBytes(const void* data, std::size_t size);
    // Writes a 32-bit value at an offset already written: counters known only at the end.
    void PatchU32(std::uint64_t offset, DWORD value);

    std::uint64_t Position() const { return file_.Size(); }
    // Failures are sticky: check once after a group of calls.
    bool Ok() const { return ok_ && !file_.Failed(); }

private:
    ReplacingFile& file_;
    bool ok_ = true;
};

}  // namespace platform::avifile
