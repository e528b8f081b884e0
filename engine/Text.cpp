// SPDX-License-Identifier: MIT
#include "engine/Text.h"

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

}  // namespace brevanto
