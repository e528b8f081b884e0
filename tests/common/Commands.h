// SPDX-License-Identifier: MIT
// Short ways to write the edit commands and contents of the tests that edit files in pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "engine/EditCommand.h"

namespace brevanto::testsupport {

inline std::string Repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

inline EditCommand Replace(std::string search, std::string text, MatchOptions match = {}) {
    return {EditKind::Replace, std::move(search), std::move(text), match};
}

inline EditCommand Add(EditKind kind, std::string text) {
    return {kind, "", std::move(text), {}};
}

// A regular expression, matching case.
inline MatchOptions Regex() {
    return {true, false, true};
}

}  // namespace brevanto::testsupport
