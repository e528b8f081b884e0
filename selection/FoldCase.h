// SPDX-License-Identifier: MIT
// Names are compared without regard to case by folding ASCII letters; other bytes stay as
// they are.
#pragma once

namespace brevanto {

inline char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace brevanto
