// SPDX-License-Identifier: MIT
#include "cli/FileList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/Output.h"

namespace brevanto::cli {

namespace {

// Reads all of `fd`; false (with errno) on a read error.
bool ReadAll(int fd, std::string& content) {
    char block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            // A signal arrived before any byte was read, so nothing is lost by trying again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        content.append(block, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string ReadFileList(const std::string& source, bool nullSeparated,
                         std::vector<std::string>& files) {
    const bool standardInput = source == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    std::string content;
    const bool read = fd >= 0 && ReadAll(fd, content);
    const int error = errno;
    if (fd >= 0 && !standardInput) {
        ::close(fd);
    }
    if (!read) {
        return "cannot read the file list '" + EscapeName(source) + "': " + std::strerror(error);
    }
    // No name holds a NUL byte: a list of lines that has one was most likely made NUL-separated
    // (find -print0), and its names read as lines would reach other files than they name.
    if (!nullSeparated && content.find('\0') != std::string::npos) {
        return "the file list '" + EscapeName(source) +
               "' holds a NUL byte: give --null for a NUL-separated list";
    }
    const char separator = nullSeparated ? '\0' : '\n';
    std::string_view rest = content;
    while (!rest.empty()) {
        const std::size_t end = rest.find(separator);
        const std::string_view entry = rest.substr(0, end);
        if (!entry.empty()) {
            files.emplace_back(entry);
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return {};
}

}  // namespace brevanto::cli
