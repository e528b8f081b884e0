// SPDX-License-Identifier: MIT
// Small text helpers shared by the engine and its users (the settings, the file-type patterns).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// Cuts `text` at every `separator`. Empty fields between separators and before the first one
// are kept; a final empty field is not. Nothing is trimmed.
std::vector<std::string> SplitString(char separator, std::string_view text);

// The length of the longest common prefix of `a` and `b`.
std::size_t CommonPrefixLength(std::string_view a, std::string_view b);

}  // namespace brevanto
