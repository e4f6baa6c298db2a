// A fuzz input in a memory file that FFmpeg opens by its /proc name, so that nothing touches the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct MemoryFile {
    MemoryFile() : fd(memfd_create("media-fuzz-input", 0)), path("/proc/self/fd/" + std::to_string(fd)) {}
    bool Fill(const std::uint8_t* data, std::size_t size) {
        if (fd < 0 || ftruncate(fd, 0) != 0) return false;
        std::size_t written = 0;
        while (written < size) {
            ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
            if (n <= 0) return false;
            written += static_cast<std::size_t>(n);
        }
        return true;
    }
    int fd;
    std::string path;
};
