// SPDX-License-Identifier: MIT
// File-type patterns: "*" any run of characters, "?" one character (one UTF-8 character), ASCII
// letters without regard to case, every other byte as it is. "*.*" matches every name, with or
// without a dot.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// True when `name` (one file name, no directory part) matches `pattern`. An empty pattern
// matches nothing.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The patterns of a file-types text such as "*.htm; *.html": "," counts as ";", one blank after
// a ";" is dropped, a final ";" is implied, and empty pieces are kept (they match nothing).
std::vector<std::string> ParsePatterns(std::string_view fileTypes);

}  // namespace brevanto
