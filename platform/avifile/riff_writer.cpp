// The RIFF chunk writer: little-endian fields, even-length chunks, sizes patched at the end of a chunk.
#include "platform/avifile/riff_writer.h"

#include <vector>

namespace platform::avifile {

std::uint64_t RiffWriter::StartChunk(FOURCC id) {
    std::uint64_t start = Position();
    PutU32(id);
    PutU32(0);  // the size, patched by EndChunk
    return start;
}

// The list type is counted as data, so a list with nothing in it ends with a size of 4.
std::uint64_t RiffWriter::StartList(FOURCC listId, FOURCC listType) {
    std::uint64_t start = StartChunk(listId);
    PutU32(listType);
    return start;
}

// Inner chunks must end before the list around them, so that their pad bytes count in its size.
void RiffWriter::EndChunk(std::uint64_t start) {
    std::uint64_t dataBytes = Position() - start - 8;
    if (dataBytes > 0xFFFFFFFFu) {
        ok_ = false;
        return;
    }
    // The size is taken before the pad: a chunk at 100 with 5 data bytes ends at 113, is padded to
    // 114, and stores 5 at 104.
    if (dataBytes % 2 != 0) PutZeros(1);
    PatchU32(start + 4, static_cast<DWORD>(dataBytes));
}

void RiffWriter::PutU16(WORD value) {
    BYTE bytes[2];
    StoreU16(bytes, value);
    PutBytes(bytes, sizeof bytes);
}

void RiffWriter::PutU32(DWORD value) {
    BYTE bytes[4];
    StoreU32(bytes, value);
    PutBytes(bytes, sizeof bytes);
}

void RiffWriter::PutZeros(std::size_t count) {
    std::vector<BYTE> zeros(count, 0);
    PutBytes(zeros.data(), zeros.size());
}

void RiffWriter::PutBytes(const void* data, std::size_t size) {
    // Nothing sets ok_ back, so Ok stays false for this writer even after RecoverTo clears the
    // file's failure.
    if (!file_.Append(data, size)) ok_ = false;
}

void RiffWriter::PatchU32(std::uint64_t offset, DWORD value) {
    BYTE bytes[4];
    StoreU32(bytes, value);
    if (!file_.WriteAt(offset, bytes, sizeof bytes)) ok_ = false;
}

}  // namespace platform::avifile
