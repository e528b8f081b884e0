// SPDX-License-Identifier: MIT
#include "engine/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brevanto {

std::vector<std::string> SplitString(char separator, std::string_view text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        // Adjacent separators make `at` equal `start`, which stores an empty field.
        fields.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    // After a trailing separator `start` equals the size, so "a,,b," gives "a", "" and "b", with
    // no fourth field.
    if (start < text.size()) {
        fields.emplace_back(text.substr(start));
    }
    return fields;
}

// Compared in large blocks, then in small ones and in words, so that a long prefix goes at
// memcmp's pace and the block where the two differ is not walked byte by byte.
std::size_t CommonPrefixLength(std::string_view a, std::string_view b) {
    const std::size_t size = std::min(a.size(), b.size());
    std::size_t at = 0;
    for (const std::size_t block : {std::size_t{4096}, std::size_t{64}}) {
        while (at + block <= size && std::memcmp(a.data() + at, b.data() + at, block) == 0) {
            at += block;
        }
    }
    while (at + 8 <= size) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a.data() + at, 8);
        std::memcpy(&y, b.data() + at, 8);
        if (x != y) {
            break;
        }
        at += 8;
    }
    while (at < size && a[at] == b[at]) {
        ++at;
    }
    return at;
}

}  // namespace brevanto
