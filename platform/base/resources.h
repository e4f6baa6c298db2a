// Resources: the templates and clips that the program links in, found by type and name like a module's resources.
#pragma once

#include "platform/base/types.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

// type and name are either strings or numbers made with MAKEINTRESOURCEA.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);

namespace platform {

// One resource of the program; the program's resource table lists them and registers itself at start-up.
struct ResourceEntry {
    LPCSTR type;  // a string, or a number from MAKEINTRESOURCEA
    LPCSTR name;  // likewise
    WORD language;
    const void* data;
    std::size_t size;
};

// Adds entries to the program module's resources; called by a static object of the resource table.
void RegisterResources(const ResourceEntry* entries, std::size_t count);

}  // namespace platform
