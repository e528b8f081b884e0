// SPDX-License-Identifier: MIT
#include "engine/Search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BREVANTO_SEARCH_AVX2 1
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

#if defined(__SSE2__)
// Of the positions `i + bit` for each bit set in `mask` (where the needle's first and last bytes
// stand), the first where the whole needle stands, or npos. Each position that fails costs
// `budget` the needle's length.
inline std::size_t FirstWhole(const char* base, std::size_t i, unsigned mask,
                              std::string_view needle, std::size_t& budget) {
    const std::size_t m = needle.size();
    while (mask != 0) {
        const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(base + i + bit + 1, needle.data() + 1, m - 2) == 0) {
            return i + bit;
        }
        budget = budget > m ? budget - m : 0;
        mask &= mask - 1;
    }
    return std::string_view::npos;
}
#endif

#if defined(BREVANTO_SEARCH_AVX2)
// The filter of Find on 32 positions at a time, where the processor has AVX2: from `i` on, while
// `budget` lasts and a whole block fits, the first position whose bytes are the needle's, or npos
// with `i` at the first position not filtered.
__attribute__((target("avx2"))) std::size_t FilterAvx2(std::string_view text,
                                                       std::string_view needle, std::size_t& i,
                                                       std::size_t& budget) {
    const char* const base = text.data();
    const std::size_t m = needle.size();
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());
    for (; budget > 0 && i + m - 1 + 32 <= text.size(); i += 32) {
        const __m256i blockFirst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i));
        const __m256i blockLast =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i + m - 1));
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
            _mm256_cmpeq_epi8(blockFirst, first), _mm256_cmpeq_epi8(blockLast, last))));
        const std::size_t hit = FirstWhole(base, i, mask, needle, budget);
        if (hit != std::string_view::npos) {
            return hit;
        }
    }
    return std::string_view::npos;
}

const bool g_haveAvx2 = __builtin_cpu_supports("avx2");
#endif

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
#if defined(BREVANTO_SEARCH_AVX2)
    if (g_haveAvx2) {
        const std::size_t hit = FilterAvx2(text, m_needle, i, m_budget);
        if (hit != npos) {
            return hit;
        }
    }
#endif
    // The rest, or all of it without AVX2, 16 positions at a time.
    for (; m_budget > 0 && i + m - 1 + 16 <= text.size(); i += 16) {
        const __m128i blockFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        const __m128i blockLast =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + m - 1));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(blockFirst, first), _mm_cmpeq_epi8(blockLast, last))));
        const std::size_t hit = FirstWhole(base, i, mask, m_needle, m_budget);
        if (hit != npos) {
            return hit;
        }
    }
    from = i;
#endif
    return LibraryFind(text, from, m_needle);
}

}  // namespace brevanto
