// The three operations that rewrite one file in place.
//
// Each opens an existing regular file for reading and writing under an exclusive advisory lock,
// reads it whole, and, when the content changes, rewrites it through the same descriptor: the
// inode, permissions, owner and hard links are kept. Space for the new content is reserved before
// any old byte is overwritten, and if a write fails the old content is put back, so a full disk
// never leaves a file half-written.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/FileStatus.h"

namespace brevanto {

// Told of a file access error: the path and the system's description of the cause. It returns
// once the error has been shown (a message box that the caller waits for, a line on stderr).
using AccessErrorHandler =
    std::function<void(const std::filesystem::path& path, const std::string& systemMessage)>;

// "An error has occurred while attempting file access on: <path>"
std::string AccessErrorText(const std::filesystem::path& path);

// Replaces every occurrence of `search` by `replacement`, scanning left to right without
// overlap. Updated when at least one occurrence was replaced; an empty search changes nothing.
// A missing file is NotFound and a file that may not be written is ReadOnly, both without an
// error report; any other failure is reported and gives Unchanged.
FileStatus ReplaceInFile(const std::filesystem::path& path, std::string_view replacement,
                         std::string_view search, const AccessErrorHandler& onError);

// Adds `text` to the start or the end of every line. Each line keeps its own terminator (CR LF,
// LF, or none for a last line without one). An empty file is Unchanged. Every failure is
// reported and gives Unchanged.
FileStatus AddToLines(const std::filesystem::path& path, std::string_view text, bool atStart,
                      const AccessErrorHandler& onError);

// Adds `text` at the start or the end of the file with one line break between it and the old
// content: CR LF when the file's first line ends with CR LF, else LF. Every failure is reported
// and gives Unchanged.
FileStatus AddToFile(const std::filesystem::path& path, std::string_view text, bool atStart,
                     const AccessErrorHandler& onError);

}  // namespace brevanto
