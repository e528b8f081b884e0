// SPDX-License-Identifier: MIT
// Byte-exact substring search, the inner loop of a replace.
#pragma once

#include <cstddef>
#include <string_view>

namespace brevanto {

// Finds a fixed byte string in one text, occurrence after occurrence. On x86-64 it filters 16
// positions at a time (32 where the processor has AVX2) by the needle's first and last bytes and
// compares the rest only where both match. Once a text has made that filter waste more than a
// fraction of the text's length (long runs of near-matches), the rest of the text is searched with
// the C library's linear-time search, so no input is slow.
class ByteSearcher {
public:
    ByteSearcher(std::string_view text, std::string_view needle);

    // The position of the first occurrence at or after `from`, or npos. An empty needle never
    // matches.
    std::size_t Find(std::size_t from);

    static constexpr std::size_t npos = std::string_view::npos;

private:
    std::string_view m_text;
    std::string_view m_needle;
    std::size_t m_budget;  // bytes the filter may still compare in vain
};

}  // namespace brevanto
