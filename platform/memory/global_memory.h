// Global memory: movable blocks known by a handle, locked to an address while in use.
#pragma once

#include "platform/base/types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);  // null on success, the block when it cannot be freed
SIZE_T GlobalSize(HGLOBAL block);

namespace platform {
// Tests make the allocation with this ordinal (1 = the next one) fail; 0 turns the fault off.
void FailGlobalAllocForTesting(unsigned ordinal);
// Blocks allocated and not yet freed, so that tests can see that a command released what it took.
std::size_t LiveGlobalBlocks();
}  // namespace platform
