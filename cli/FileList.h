// SPDX-License-Identifier: MIT
// The list of files given by --files-from.
#pragma once

#include <string>
#include <vector>

namespace brevanto::cli {

// Appends to `files` the paths listed in `source` ("-" for standard input): one per line, or
// each ended by a NUL byte when `nullSeparated` (as `find -print0` writes them). Paths are kept
// as bytes; empty entries are skipped. Returns an error text, or "" when the list was read.
std::string ReadFileList(const std::string& source, bool nullSeparated,
                         std::vector<std::string>& files);

}  // namespace brevanto::cli
