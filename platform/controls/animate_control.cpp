// The animation control "SysAnimate32": opens a clip from the program's resources or a file and plays it
// on a timer of the user-interface thread at the clip's own rate.
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/base/resources.h"
#include "platform/controls/animate_view.h"
#include "platform/controls/avi_clip_reader.h"
#include "platform/controls/commctrl.h"
#include "platform/windows/window_object.h"

namespace {

constexpr int kRepeatForever = -1;
constexpr WORD kLastFrame = 0xFFFF;

struct AnimateWindow : HWND__ {
    ~AnimateWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    HINSTANCE instance = nullptr;  // where ACM_OPENA looks for clip resources
    std::shared_ptr<const platform::AviClip> clip;
    std::size_t frame = 0;
    std::size_t firstFrame = 0;
    std::size_t lastFrame = 0;
    int repeatsLeft = 0;  // kRepeatForever, or the passes still to play including the current one
    bool playing = false;
};

void AnimateTimerTick(void* data);

void ShowCurrentFrame(AnimateWindow* window) {
    platform::AnimatePicture picture;
    picture.clip = window->clip;
    picture.frame = window->frame;
    picture.centred = (window->style & ACS_CENTER) != 0;
    picture.transparent = (window->style & ACS_TRANSPARENT) != 0;
    if (window->clip) picture.key = window->clip->PixelColour(0, 0, 0);
    platform::ShowAnimatePicture(window->widget, picture);
}

double FramePeriod(const AnimateWindow* window) { return window->clip->microSecPerFrame / 1e6; }

LRESULT StopClip(AnimateWindow* window) {
    platform::StopAnimateTimer(AnimateTimerTick, window);
    window->playing = false;
    return TRUE;
}

void CloseClip(AnimateWindow* window) {
    StopClip(window);
    window->clip.reset();
    window->frame = 0;
    ShowCurrentFrame(window);
}

// The clip's bytes: a resource of type "AVI" of the control's module, else a file of that name.
bool LoadClipBytes(HINSTANCE instance, LPCSTR name, std::vector<BYTE>& fileBytes, const BYTE*& data,
                   std::size_t& size) {
    if (HRSRC resource = FindResourceA(instance, name, "AVI")) {
        data = static_cast<const BYTE*>(LockResource(LoadResource(instance, resource)));
        size = SizeofResource(instance, resource);
        return data != nullptr;
    }
    if (IS_INTRESOURCE(name)) return false;
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return false;
    // The size first, so that an oversized file is refused before anything is allocated for it.
    long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    bool ok = length >= 0 && static_cast<unsigned long>(length) <= platform::kMaxClipFileBytes &&
              std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        fileBytes.resize(static_cast<std::size_t>(length));
        size = std::fread(fileBytes.data(), 1, fileBytes.size(), file);
        ok = size == fileBytes.size() && !std::ferror(file);
    }
    std::fclose(file);
    data = fileBytes.data();
    return ok;
}

LRESULT PlayClip(AnimateWindow* window, int repeat, WORD from, WORD to);

// ACM_OPENA: a failed open leaves no clip, so the control shows only its background.
LRESULT OpenClip(AnimateWindow* window, LPCSTR name) {
    CloseClip(window);
    if (!name) return TRUE;
    std::vector<BYTE> fileBytes;
    const BYTE* data = nullptr;
    std::size_t size = 0;
    auto clip = std::make_shared<platform::AviClip>();
    if (!LoadClipBytes(window->instance, name, fileBytes, data, size) || !platform::ReadAviClip(data, size, *clip))
        return FALSE;
    window->clip = std::move(clip);
    // Without ACS_CENTER the control takes the clip's size.
    if (!(window->style & ACS_CENTER))
        platform::ResizeAnimateWidget(window->widget, window->clip->width, window->clip->height);
    ShowCurrentFrame(window);
    if (window->style & ACS_AUTOPLAY) PlayClip(window, kRepeatForever, 0, kLastFrame);
    return TRUE;
}

// ACM_PLAY: shows the first frame at once, then one frame per period; a single frame needs no timer.
LRESULT PlayClip(AnimateWindow* window, int repeat, WORD from, WORD to) {
    if (!window->clip) return FALSE;
    std::size_t count = window->clip->frames.size();
    std::size_t last = to == kLastFrame ? count - 1 : to;
    if (from > last || last >= count) return FALSE;
    StopClip(window);
    window->firstFrame = from;
    window->lastFrame = last;
    window->frame = from;
    window->repeatsLeft = repeat;
    ShowCurrentFrame(window);
    if (repeat == 0 || from == last) return TRUE;
    window->playing = true;
    platform::StartAnimateTimer(FramePeriod(window), AnimateTimerTick, window);
    return TRUE;
}

void AnimateTimerTick(void* data) {
    auto* window = static_cast<AnimateWindow*>(data);
    if (!window->playing || !window->clip) return;
    if (window->frame < window->lastFrame) {
        ++window->frame;
    } else if (window->repeatsLeft == kRepeatForever || --window->repeatsLeft > 0) {
        window->frame = window->firstFrame;
    } else {
        window->playing = false;  // the last pass is over: the last frame stays
        return;
    }
    ShowCurrentFrame(window);
    platform::RepeatAnimateTimer(FramePeriod(window), AnimateTimerTick, window);
}

// The widget may already be gone, or go later: it holds its own share of the clip, so only the timer matters.
AnimateWindow::~AnimateWindow() { platform::StopAnimateTimer(AnimateTimerTick, this); }

LRESULT AnimateWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case ACM_OPENA:
        return OpenClip(this, reinterpret_cast<LPCSTR>(lParam));
    case ACM_PLAY:
        return PlayClip(this, static_cast<int>(static_cast<DWORD>(wParam)), LOWORD(lParam), HIWORD(lParam));
    case ACM_STOP:
        return StopClip(this);
    case WM_DESTROY:
        StopClip(this);
        return 0;
    }
    return HWND__::WindowProc(message, wParam, lParam);
}

HWND CreateAnimateWindow(const platform::ChildWindowRequest& request) {
    auto* window = new AnimateWindow;
    window->instance = request.instance;
    window->style = request.style;
    window->exStyle = request.exStyle;
    window->id = request.id;
    window->className = ANIMATE_CLASSA;
    window->widget = platform::CreateAnimateWidget(request.x, request.y, request.width, request.height);
    return window;
}

}  // namespace

void InitCommonControls() { platform::RegisterChildWindowClass(ANIMATE_CLASSA, CreateAnimateWindow); }
