// The program's resource table: registers the templates and the clip with the program module at start-up.
#include "res/program_resources.h"
#include "res/resource_ids.h"

namespace {

constexpr WORD kUsEnglish = 1033;

void RegisterProgramResources() {
    const std::span<const BYTE> main = MainDialogTemplate();
    const std::span<const BYTE> about = AboutDialogTemplate();
    const std::span<const BYTE> player = PlayerDialogTemplate();
    const platform::ResourceEntry entries[] = {
        {RT_DIALOG(), MAKEINTRESOURCEA(IDD_MAIN), kUsEnglish, main.data(), main.size()},
        {RT_DIALOG(), MAKEINTRESOURCEA(IDD_ABOUT), kUsEnglish, about.data(), about.size()},
        {RT_DIALOG(), MAKEINTRESOURCEA(IDD_PLAYER), kUsEnglish, player.data(), player.size()},
        {CLIP_RESOURCE_TYPE, CLIP_RESOURCE_NAME, kUsEnglish, kCustaviClip, kCustaviClipSize},
    };
    platform::RegisterResources(entries, std::size(entries));
}

// Linked into the program as an object, so this runs before WinMain, like a module's resources being there.
struct ResourceTableRegistration {
    ResourceTableRegistration() { RegisterProgramResources(); }
} registration;

}  // namespace
