// SPDX-License-Identifier: MIT
// Small text helpers shared by the engine's users (the settings, the file-type patterns).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// Cuts `text` at every `separator`. Empty fields between separators and before the first one
// are kept; a final empty field is not. Nothing is trimmed.
std::vector<std::string> SplitString(char separator, std::string_view text);

}  // namespace brevanto
