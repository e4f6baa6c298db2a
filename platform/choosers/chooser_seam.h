// What a file chooser asks, and the seam through which tests answer it without a window.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/windows.h"

namespace platform {

enum class ChooserKind { Open, Save };

// One question to the user, taken from an OPENFILENAMEA request.
struct ChooserQuestion {
    ChooserKind kind = ChooserKind::Open;
    HWND owner = nullptr;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;  // display text, pattern as the request gives it
    std::size_t activeFilter = 0;                              // index into filters
    std::string presetName;       // a file name to show, or empty
    std::string presetDirectory;  // where to start, or empty for the current folder
    bool fileMustExist = false;
    bool overwritePrompt = false;
};

// Answers one question: true and the chosen path, or false for a cancelled chooser.
using ChooserAnswer = std::function<bool(const ChooserQuestion& question, std::string* chosen)>;

// From now on every chooser is answered by answer instead of a window; an empty function restores the window.
void AnswerChoosersForTesting(ChooserAnswer answer);

// Every kind of chooser opens in the current folder again, as at the program's start.
void ForgetChosenFoldersForTesting();

}  // namespace platform
