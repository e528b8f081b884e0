// SPDX-License-Identifier: MIT
#include "engine/Search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevanto {

namespace {

std::size_t LibraryFind(std::string_view text, std::size_t from, std::string_view needle) {
#if defined(__GLIBC__)
    const void* hit =
        ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
#else
    return text.find(needle, from);
#endif
}

}  // namespace

ByteSearcher::ByteSearcher(std::string_view text, std::string_view needle)
    : m_text(text), m_needle(needle), m_budget(4096 + text.size() / 4) {}

std::size_t ByteSearcher::Find(std::size_t from) {
    const std::string_view text = m_text;
    const std::size_t m = m_needle.size();
    if (m == 0 || from > text.size() || text.size() - from < m) {
        return npos;
    }
    if (m == 1) {
        const void* hit = std::memchr(text.data() + from, m_needle[0], text.size() - from);
        return hit == nullptr
                   ? npos
                   : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    }

#if defined(__SSE2__)
    const char* const base = text.data();
    const __m128i first = _mm_set1_epi8(m_needle.front());
    const __m128i last = _mm_set1_epi8(m_needle.back());
    std::size_t i = from;
    for (; m_budget > 0 && i + m - 1 + 16 <= text.size(); i += 16) {
        const __m128i blockFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        const __m128i blockLast =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + m - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(blockFirst, first), _mm_cmpeq_epi8(blockLast, last))));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(base + i + bit + 1, m_needle.data() + 1, m - 2) == 0) {
                return i + bit;
            }
            m_budget = m_budget > m ? m_budget - m : 0;
            mask &= mask - 1;
        }
    }
    from = i;
#endif
    return LibraryFind(text, from, m_needle);
}

}  // namespace brevanto
