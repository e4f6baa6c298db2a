// The program module and its resource table: resources are matched by type and name, numbers or strings alike.
#include "platform/base/resources.h"

#include <cstring>
#include <strings.h>
#include <deque>

struct HINSTANCE__ {
    int unused;
};

struct HRSRC__ {
    platform::ResourceEntry entry;
};

namespace {

HINSTANCE__ programModule{0};

std::deque<HRSRC__>& Resources() {
    static std::deque<HRSRC__> resources;
    return resources;
}

// Numbers compare as numbers, strings without regard to case, as resource names do.
bool SameResourceName(LPCSTR a, LPCSTR b) {
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
    return strcasecmp(a, b) == 0;
}

bool IsProgramModule(HMODULE module) { return module == nullptr || module == &programModule; }

}  // namespace

HINSTANCE GetModuleHandleA(LPCSTR name) { return name == nullptr ? &programModule : nullptr; }

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    if (!IsProgramModule(module) || !name || !type) return nullptr;
    for (HRSRC__& resource : Resources()) {
        if (SameResourceName(resource.entry.type, type) && SameResourceName(resource.entry.name, name)) return &resource;
    }
    return nullptr;
}

// Resource data is read-only and lives as long as the program, so the "loaded" handle is its address.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    if (!IsProgramModule(module) || !resource) return nullptr;
    return reinterpret_cast<HGLOBAL>(const_cast<void*>(resource->entry.data));
}

LPVOID LockResource(HGLOBAL loaded) { return reinterpret_cast<LPVOID>(loaded); }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    if (!IsProgramModule(module) || !resource) return 0;
    return static_cast<DWORD>(resource->entry.size);
}

namespace platform {

void RegisterResources(const ResourceEntry* entries, std::size_t count) {
    // A deque keeps the records where they are, so handles given out earlier stay valid.
    for (std::size_t i = 0; i < count; ++i) Resources().push_back(HRSRC__{entries[i]});
}

}  // namespace platform
