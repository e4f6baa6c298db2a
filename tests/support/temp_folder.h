// A folder of its own for one test, under the system's temporary folder, removed with all it holds
// when the test ends, so that tests can run side by side.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "reelsmith-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        // A test may have taken its own rights away to see a write fail.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return path_; }
    // The path of a file in the folder.
    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    // Names in the folder, sorted: a leftover temporary file shows up here.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// A folder of its own that is the current folder while it lives, for tests of relative paths; the
// earlier current folder comes back before the folder is removed.
class TempWorkingFolder {
public:
    explicit TempWorkingFolder(const std::string& prefix) : folder_(prefix), previous_(std::filesystem::current_path()) {
        if (!folder_.path().empty()) std::filesystem::current_path(folder_.path());
    }
    ~TempWorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    TempWorkingFolder(const TempWorkingFolder&) = delete;
    TempWorkingFolder& operator=(const TempWorkingFolder&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempFolder folder_;
    std::filesystem::path previous_;
};

}  // namespace testsupport
