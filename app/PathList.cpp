// SPDX-License-Identifier: MIT
#include "app/PathList.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace brevanto {

namespace {

// A block's ends are 32 bits: a batch past this many bytes goes on in a new block.
constexpr std::size_t kBlockBytes = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Each turn of the outer loop first measures how many paths fit in one block, then fills it. The
// paths "ab", "" and "cde" give the bytes "abcde" and the ends 2, 2, 5. No paths give no block.
PathList::PathList(const std::vector<std::string>& paths) {
    auto it = paths.begin();
    while (it != paths.end()) {
        auto block = std::make_shared<Block>();
        std::size_t bytes = 0;
        auto end = it;
        for (; end != paths.end() && bytes + end->size() <= kBlockBytes; ++end) {
            bytes += end->size();
        }
        if (end == it) {
            ++end;  // a path longer than a block holds: not one a file system gives
        }
        block->bytes.reserve(bytes);
        block->ends.reserve(static_cast<std::size_t>(end - it));
        for (; it != end; ++it) {
            block->bytes += *it;
            block->ends.push_back(static_cast<std::uint32_t>(block->bytes.size()));
        }
        m_firsts.push_back(m_size);
        m_size += block->ends.size();
        m_blocks.push_back(std::move(block));
    }
}

// The block wanted is the one before the first block that starts past `index`. With m_firsts {0,
// 3}, index 3 finds the end, so b is 1 and local 0. This relies on no block being empty and on
// index < size().
std::string_view PathList::operator[](std::size_t index) const {
    const auto next = std::upper_bound(m_firsts.begin(), m_firsts.end(), index);
    const auto b = static_cast<std::size_t>(next - m_firsts.begin()) - 1;
    const Block& block = *m_blocks[b];
    const std::size_t local = index - m_firsts[b];
    const std::uint32_t begin = local == 0 ? 0 : block.ends[local - 1];
    // The view is made before substr: substr of the string itself would be a temporary copy, and
    // the result would point into freed memory.
    return std::string_view(block.bytes).substr(begin, block.ends[local] - begin);
}

void PathList::Append(PathList&& other) {
    for (std::size_t b = 0; b < other.m_blocks.size(); ++b) {
        // m_size stays the old size through the loop: with 5 paths here, firsts of 0 and 3 become
        // 5 and 8.
        m_firsts.push_back(m_size + other.m_firsts[b]);
        m_blocks.push_back(std::move(other.m_blocks[b]));
    }
    m_size += other.m_size;
    other.Clear();
}

void PathList::Clear() {
    m_blocks.clear();
    m_firsts.clear();
    m_size = 0;
}

// Walks the blocks and `indexes` together. An index out of order or given twice would hold `next`
// back, and the later ones would not be removed.
void PathList::Erase(const std::vector<long>& indexes) {
    auto next = indexes.begin();
    std::size_t size = 0;
    std::vector<std::shared_ptr<Block>> blocks;
    std::vector<std::size_t> firsts;
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        const std::size_t first = m_firsts[b];
        const std::size_t count = m_blocks[b]->ends.size();
        if (next != indexes.end() && static_cast<std::size_t>(*next) < first + count) {
            // A block another list shares stays as it is there.
            if (m_blocks[b].use_count() > 1) {
                m_blocks[b] = std::make_shared<Block>(*m_blocks[b]);
            }
            Block& block = *m_blocks[b];
            // The kept paths move down in one pass over the block.
            std::uint32_t keptEnd = 0;
            std::uint32_t begin = 0;  // of path i, read before its end is overwritten
            std::size_t kept = 0;
            // Erasing path 1 of "ab", "c", "def" (ends 2, 3, 6) keeps "ab", skips "c", and moves
            // "def" from 3 to 2: the bytes become "abdef", the ends 2, 5.
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t end = block.ends[i];
                if (next != indexes.end() && static_cast<std::size_t>(*next) == first + i) {
                    ++next;
                } else {
                    // memmove, since the two ranges overlap when a path is longer than the gap
                    // before it.
                    std::memmove(block.bytes.data() + keptEnd, block.bytes.data() + begin,
                                 end - begin);
                    keptEnd += end - begin;
                    block.ends[kept++] = keptEnd;
                }
                begin = end;
            }
            block.ends.resize(kept);
            block.bytes.resize(keptEnd);
        }
        // Blocks left empty are dropped, as the search in operator[] needs, and the first indexes
        // are counted anew.
        if (!m_blocks[b]->ends.empty()) {
            firsts.push_back(size);
            size += m_blocks[b]->ends.size();
            blocks.push_back(std::move(m_blocks[b]));
        }
    }
    m_blocks = std::move(blocks);
    m_firsts = std::move(firsts);
    m_size = size;
}

std::vector<std::string> PathList::Strings() const {
    std::vector<std::string> strings;
    strings.reserve(m_size);
    for (const std::shared_ptr<Block>& block : m_blocks) {
        std::uint32_t begin = 0;
        for (const std::uint32_t end : block->ends) {
            strings.emplace_back(block->bytes, begin, end - begin);
            begin = end;
        }
    }
    return strings;
}

}  // namespace brevanto
