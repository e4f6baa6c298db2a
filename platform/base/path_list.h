// A list of file names as its holder keeps them, without a copy: a command line's own arguments, or a
// list of strings. The holder keeps the names for as long as the list is used.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

class PathList {
public:
    PathList() = default;
    PathList(const std::vector<std::string>& names) : strings_(&names), count_(names.size()) {}  // NOLINT: a view
    PathList(char* const* names, std::size_t count) : pointers_(names), count_(count) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const char* operator[](std::size_t i) const { return strings_ ? (*strings_)[i].c_str() : pointers_[i]; }

private:
    const std::vector<std::string>* strings_ = nullptr;
    char* const* pointers_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace platform
