// The chooser window: FLTK's own file chooser. GTK's chooser is not used: while it is open FLTK's timers
// stop (the main window's animation would freeze), its open dialog has no name field for the preset,
// and it adds a filter of its own to the list.
#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/x.H>

#include "platform/choosers/chooser_window.h"
#include "platform/windows/toolkit.h"

namespace platform {
namespace {

// "*.*" means every file to the request, while FLTK's matcher wants a dot; ";" separates alternatives.
std::string ToolkitPattern(const std::string& pattern) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t end = pattern.find(';', start);
        if (end == std::string::npos) end = pattern.size();
        std::string part = pattern.substr(start, end - start);
        if (part == "*.*") part = "*";
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty()) return "*";
    if (parts.size() == 1) return parts[0];
    std::string joined = "{";
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "," : "") + parts[i];
    return joined + "}";
}

// FLTK's filter list: "text<TAB>pattern" lines; tabs and newlines inside a text would split it.
std::string ToolkitFilters(const ChooserQuestion& question) {
    std::string filters;
    for (const auto& [text, pattern] : question.filters) {
        std::string shown = text;
        for (char& c : shown) {
            if (c == '\t' || c == '\n') c = ' ';
        }
        if (!filters.empty()) filters += '\n';
        filters += shown + '\t' + ToolkitPattern(pattern);
    }
    return filters;
}

}  // namespace

bool AskWithChooserWindow(const ChooserQuestion& question, std::string* chosen) {
    // FLTK ends the process when it cannot open the display; without one the chooser just fails.
    if (!toolkit::OpenDisplay()) return false;
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    Fl_Native_File_Chooser chooser(question.kind == ChooserKind::Open ? Fl_Native_File_Chooser::BROWSE_FILE
                                                                      : Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.title(question.title.c_str());
    int options = Fl_Native_File_Chooser::NO_OPTIONS;
    if (question.kind == ChooserKind::Save) options |= Fl_Native_File_Chooser::NEW_FOLDER;
    if (question.overwritePrompt) options |= Fl_Native_File_Chooser::SAVEAS_CONFIRM;
    chooser.options(options);
    std::string filters = ToolkitFilters(question);
    if (!filters.empty()) {
        chooser.filter(filters.c_str());
        chooser.filter_value(static_cast<int>(question.activeFilter));
    }
    if (!question.presetDirectory.empty()) chooser.directory(question.presetDirectory.c_str());
    if (!question.presetName.empty()) chooser.preset_file(question.presetName.c_str());
    if (chooser.show() != 0 || !chooser.filename() || !*chooser.filename()) return false;
    *chosen = chooser.filename();
    return true;
}

}  // namespace platform
