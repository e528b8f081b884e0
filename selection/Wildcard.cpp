// SPDX-License-Identifier: MIT
#include "selection/Wildcard.h"

#include "engine/Text.h"
#include "selection/FoldCase.h"

namespace brevanto {

namespace {

// The position after the character starting at `n`: a UTF-8 character is one lead byte and its
// continuation bytes. Bytes that are not UTF-8 count one each.
std::size_t NextCharacter(std::string_view name, std::size_t n) {
    ++n;
    while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) {
        ++n;
    }
    return n;
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) {
        return false;
    }
    if (pattern == "*.*" || pattern == "*") {
        return true;
    }
    // Greedy scan with one back-tracking point: the position after the last "*" and the name
    // position it is currently assumed to stand for. Linear in practice, never exponential.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n = NextCharacter(name, n);
        } else if (p < pattern.size() && FoldCase(pattern[p]) == FoldCase(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP;
            starN = NextCharacter(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::vector<std::string> ParsePatterns(std::string_view fileTypes) {
    std::string text;
    text.reserve(fileTypes.size() + 1);
    for (std::size_t i = 0; i < fileTypes.size(); ++i) {
        const char c = fileTypes[i] == ',' ? ';' : fileTypes[i];
        text += c;
        // "; " becomes ";": the blank is skipped, and scanning resumes after it, so of two
        // blanks one stays.
        if (c == ';' && i + 1 < fileTypes.size() && fileTypes[i + 1] == ' ') {
            ++i;
        }
    }
    if (text.empty() || text.back() != ';') {
        text += ';';
    }
    return SplitString(';', text);
}

}  // namespace brevanto
