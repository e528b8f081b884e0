// SPDX-License-Identifier: MIT
// The outcome of one edit operation on one file.
#pragma once

#include <string_view>

namespace brevanto {

enum class FileStatus : unsigned {
    Unchanged = 0,  // not rewritten: nothing to change, or an access error was reported
    Updated = 1,    // rewritten with new content
    NotFound = 2,   // the file does not exist
    ReadOnly = 3,   // the file may not be written
    Binary = 4,     // not touched: the file holds binary data (a NUL byte outside UTF-16 text)
};

inline constexpr FileStatus kLastFileStatus = FileStatus::Binary;

// "Unchanged", "Updated", "Not found", "Read only", "Binary"; empty for other values.
std::string_view FileStatusText(FileStatus status);

}  // namespace brevanto
