// The chooser window: FLTK's own file chooser. GTK's chooser is not used: while it is open FLTK's timers
// stop (the main window's animation would freeze), its open dialog has no name field for the preset,
// and it adds a filter of its own to the list. Three things of FLTK's chooser are changed: a name typed
// from "/" or "~" is taken as it stands, after the folder that the field shows or over the field's
// whole text (its completion garbles such a path as it is typed), a plain name typed over the whole text
// is a name in the folder shown (FLTK takes it from the current folder), and the preview is off: without
// FLTK's image loaders it shows "?" for every bitmap, FLTK's own bitmap loader trusts a file's colour
// count and overruns on hostile files, and a preview through the program's own decoder would read a
// whole bitmap of up to hundreds of megabytes for every file the user passes over.
#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>

#include "platform/choosers/chooser_window.h"
#include "platform/windows/display.h"
#include "platform/windows/top_level_window.h"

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

// FLTK's filter list: "text (pattern)" entries separated by tabs; a tab or newline inside a text would split it.
std::string ToolkitFilters(const ChooserQuestion& question) {
    std::string filters;
    for (const auto& [text, pattern] : question.filters) {
        std::string shown = text;
        for (char& c : shown) {
            if (c == '\t' || c == '\n') c = ' ';
        }
        if (!filters.empty()) filters += '\t';
        filters += shown + " (" + ToolkitPattern(pattern) + ")";
    }
    return filters;
}

template <typename Widget>
Widget* FindChild(Fl_Group* group) {
    for (int i = 0; group && i < group->children(); ++i) {
        if (auto* found = dynamic_cast<Widget*>(group->child(i))) return found;
        if (auto* found = FindChild<Widget>(group->child(i)->as_group())) return found;
    }
    return nullptr;
}

// The name field's own handling, kept for names typed after the folder that the field shows.
struct NameField {
    Fl_File_Chooser* chooser;
    Fl_Input* input;
    Fl_Widget* okButton;
    Fl_Callback* toolkitCallback;
    void* toolkitData;
    bool typedPath;  // the field holds a path the user typed from "/" or "~", taken as it stands
};

bool IsEnterKey() { return Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter; }

bool StartsAPath(const std::string& text) { return !text.empty() && (text[0] == '/' || text[0] == '~'); }

// Where the text that the user has just typed or pasted stands in the field, which holds text: it ends
// where the cursor is. False for an edit that added nothing (a deletion, Enter).
bool InsertedText(const Fl_Input& input, const std::string& text, std::size_t* start, std::string* inserted) {
    if (Fl::event() != FL_KEYBOARD && Fl::event() != FL_PASTE) return false;
    if (!Fl::event_text() || Fl::event_length() <= 0) return false;
    inserted->assign(Fl::event_text(), static_cast<std::size_t>(Fl::event_length()));
    const std::size_t end = static_cast<std::size_t>(std::max(input.position(), 0));
    if (end > text.size() || end < inserted->size()) return false;
    *start = end - inserted->size();
    return text.compare(*start, inserted->size(), *inserted) == 0;
}

// Where a path that the user starts from "/" or "~" begins in the field, or npos. It starts with the
// text just typed or pasted, which ends the field and either replaced all that the field held (the
// field's text selected or cleared first) or follows the folder that the field shows ("/home/me//tmp/x",
// "/home/me/~/x").
std::size_t StartOfTypedPath(const Fl_Input& input, const std::string& text) {
    std::size_t start = 0;
    std::string inserted;
    if (!InsertedText(input, text, &start, &inserted) || !StartsAPath(inserted)) return std::string::npos;
    if (start + inserted.size() != text.size()) return std::string::npos;
    return start == 0 || text[start - 1] == '/' ? start : std::string::npos;
}

// True when the text just typed or pasted replaced all that the field held.
bool ReplacedTheField(const Fl_Input& input, const std::string& text) {
    std::size_t start = 0;
    std::string inserted;
    return InsertedText(input, text, &start, &inserted) && start == 0 && inserted.size() == text.size();
}

// A name that replaced the field's text is a name in the folder that the chooser shows: FLTK would take
// it from the current folder instead.
void PutInShownFolder(NameField* field, const std::string& text) {
    const char* folder = field->chooser->directory();
    if (!folder || !*folder) return;  // the file systems' view: no folder to put it in
    std::string path = folder;
    if (path.back() != '/') path.push_back('/');
    path += text;
    field->input->value(path.c_str());
    field->input->position(static_cast<int>(path.size()));
}

// A path typed from the root or the home folder goes past the chooser's completion, which garbles it:
// the field keeps it as typed, and Enter opens it when it names a folder or otherwise takes it as the
// choice, which the chooser's caller then checks.
void NameTyped(Fl_Widget* widget, void* data) {
    auto* field = static_cast<NameField*>(data);
    std::string text = field->input->value() ? field->input->value() : "";
    std::size_t restart = StartOfTypedPath(*field->input, text);
    if (restart != std::string::npos) {
        text = text.substr(restart);
        field->input->value(text.c_str());
        field->input->position(static_cast<int>(text.size()));
        field->typedPath = true;
    } else if (ReplacedTheField(*field->input, text)) {
        field->typedPath = false;
        PutInShownFolder(field, text);
    }
    if (text.empty()) field->typedPath = false;
    if (!field->typedPath) {
        field->toolkitCallback(widget, field->toolkitData);
        return;
    }
    field->okButton->activate();
    if (!IsEnterKey()) return;
    std::string path = ExpandTypedPath(text);
    if (IsFolder(path)) {
        field->typedPath = false;
        field->chooser->directory(path.c_str());
        return;
    }
    field->input->value(path.c_str());
    field->chooser->hide();
}

// What the chooser's own show() does, but for its place: centred over the window that asks, as the
// program's dialogs stand, instead of under the pointer (at the screen's edge when the pointer is there).
void ShowOverOwner(Fl_File_Chooser* chooser, Fl_Input* nameField, HWND owner) {
    auto* window = chooser->previewButton->window();
    toolkit::PlaceOverOwner(window, owner);
    toolkit::ShowTopLevelWindow(window, owner, toolkit::FrameFunctions{true, false, false});
    Fl::flush();
    fl_cursor(FL_CURSOR_WAIT);
    chooser->rescan_keep_filename();
    fl_cursor(FL_CURSOR_DEFAULT);
    if (nameField) nameField->take_focus();
}

}  // namespace

bool AskWithChooserWindow(const ChooserQuestion& question, std::string* chosen) {
    // FLTK ends the process when it cannot open the display; without one the chooser just fails.
    if (!OpenDisplay()) return false;
    std::string filters = ToolkitFilters(question);
    const char* directory = question.presetDirectory.empty() ? nullptr : question.presetDirectory.c_str();
    Fl_File_Chooser chooser(directory, filters.empty() ? nullptr : filters.c_str(),
                            question.kind == ChooserKind::Open ? Fl_File_Chooser::SINGLE : Fl_File_Chooser::CREATE,
                            question.title.c_str());
    if (!filters.empty()) chooser.filter_value(static_cast<int>(question.activeFilter));
    if (!question.presetName.empty()) {
        std::string preset = directory ? question.presetDirectory : std::string();
        if (!preset.empty() && preset.back() != '/') preset.push_back('/');
        preset += question.presetName;
        chooser.value(preset.c_str());
    }
    chooser.preview(0);
    chooser.previewButton->hide();

    Fl_Group* window = chooser.previewButton->window();
    NameField field{&chooser, FindChild<Fl_File_Input>(window), FindChild<Fl_Return_Button>(window), nullptr, nullptr,
                    false};
    if (field.input && field.okButton) {
        field.toolkitCallback = field.input->callback();
        field.toolkitData = field.input->user_data();
        field.input->callback(NameTyped, &field);
    }

    ShowOverOwner(&chooser, field.input, question.owner);
    while (chooser.shown()) Fl::wait();
    const char* value = chooser.value();
    if (!value || !*value) return false;
    // The chooser puts its folder before whatever the field holds, a typed full path too.
    std::string choice = field.typedPath && field.input->value() ? field.input->value() : value;
    if (question.overwritePrompt && IsExistingFile(ExpandTypedPath(choice)) &&
        fl_choice("%s already exists.\nDo you want to replace it?", "Cancel", "Replace", nullptr, choice.c_str()) != 1) {
        return false;
    }
    *chosen = choice;
    return true;
}

}  // namespace platform
