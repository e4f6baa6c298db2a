// What a message box says, and the seam through which tests answer it without a window.
#pragma once

#include <functional>
#include <string>

#include "platform/windows/windows.h"

namespace platform {

struct MessageBoxQuestion {
    HWND owner = nullptr;  // the top-level window the box would stand over, or null
    std::string text;
    std::string caption;
    UINT type = MB_OK;
};

// Answers one message box with what MessageBoxA would return.
using MessageBoxAnswer = std::function<int(const MessageBoxQuestion& question)>;

// From now on every message box is answered by answer instead of a window; an empty function restores the window.
void AnswerMessageBoxesForTesting(MessageBoxAnswer answer);

}  // namespace platform
