// Where a replaced file goes: the folder, opened once, and the name in it that a path leads to, its links
// followed only where the kernel itself would follow them.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform::avifile {

// The step named when no file can be made in the target's folder, by the finding and by the writer.
inline constexpr const char* kCreateInFolderStep = "cannot create a file in its folder";

// A folder and a name in it; the folder stays open while this lives, so that every step of a save is
// made in the folder that was found, even when the folder is renamed meanwhile.
class OutputTarget {
public:
    OutputTarget() = default;
    ~OutputTarget() { Close(); }
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Follows path to the file that a save would replace, one name at a time, folders opened with O_PATH
    // (a folder needs no read permission to make files in). Every link on the way, in the path given and
    // in what links lead to, is followed here, and one in a shared folder (sticky and writable by
    // everyone, as /tmp) only when it belongs to the user who saves or to the folder's owner, as the
    // kernel's protection of such links has it. A last link that leads nowhere yet leads to where the
    // file will be made. False, with the reason, for a link that is not followed, a loop of links, a
    // folder that cannot be opened, or a name that is a folder or no regular file.
    bool Find(const std::string& path, std::string* failure);
    void Close();

    int Folder() const { return folder_; }
    const std::string& Name() const { return name_; }
    // The path of a name in the folder, as the path given to Find names that folder, for messages.
    std::string Shown(const std::string& name) const { return shownFolder_ + name; }
    // Whether a file of that name is there, and its status when it is.
    bool Exists() const { return exists_; }
    const struct stat& Status() const { return status_; }

private:
    bool Enter(const std::string& name);

    int folder_ = -1;
    std::string shownFolder_;  // "" for the current folder, else ending in '/'
    std::string name_;
    bool exists_ = false;
    struct stat status_ {};
};

}  // namespace platform::avifile
