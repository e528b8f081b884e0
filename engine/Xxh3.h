// SPDX-License-Identifier: MIT
// A streaming XXH3 (64-bit) hash: the run journal's entry checksums and content hashes. Internal
// to the engine.
#pragma once

// The state's layout is needed to keep it on the stack.
#ifndef XXH_STATIC_LINKING_ONLY
#define XXH_STATIC_LINKING_ONLY
#endif
#include <xxhash.h>
// Where the library offers it, the widest vector unit of the processor the program runs on hashes
// (AVX2 or AVX-512 on x86-64, several times the baseline's speed on bytes in the caches). The
// hash is the same whatever unit computes it.
#if BREVANTO_XXH3_DISPATCH
#include <xxh_x86dispatch.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brevanto::detail {

class Xxh3 {
public:
    Xxh3() { XXH3_64bits_reset(&m_state); }
    // Seed 0 is the unseeded hash. A seeded reset reads the state it starts from (it keeps a
    // secret made for the same seed): a state on the stack must be cleared first.
    explicit Xxh3(std::uint64_t seed) {
        XXH3_INITSTATE(&m_state);
        XXH3_64bits_reset_withSeed(&m_state, seed);
    }
    Xxh3(const Xxh3& other) { XXH3_copyState(&m_state, &other.m_state); }
    Xxh3& operator=(const Xxh3& other) {
        XXH3_copyState(&m_state, &other.m_state);
        return *this;
    }

    void Add(const void* data, std::size_t size) { XXH3_64bits_update(&m_state, data, size); }
    void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
    std::uint64_t Digest() const { return XXH3_64bits_digest(&m_state); }

private:
    XXH3_state_t m_state;
};

}  // namespace brevanto::detail
