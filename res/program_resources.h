// The program's resources as the resource table registers them: three dialog templates and one clip.
#pragma once

#include <cstddef>
#include <span>

#include "platform/win32.h"

std::span<const BYTE> MainDialogTemplate();
std::span<const BYTE> AboutDialogTemplate();
std::span<const BYTE> PlayerDialogTemplate();

// The clip "CUSTAVI", written at build time by the clip generator from the ring rule.
extern const BYTE kCustaviClip[];
extern const std::size_t kCustaviClipSize;
