// SPDX-License-Identifier: MIT
// The paths of the file list as their bytes, in blocks: each block holds the paths of one batch
// one after another, with where each ends (4 bytes a path beyond its own bytes, where a string
// of its own takes 40 or more). A block is made where its batch is gathered (the collection's
// worker) and moved in whole, so the window's thread neither copies nor touches the bytes of a
// million paths; copies of a list share its blocks, which never change while shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

class PathList {
public:
    PathList() = default;
    // A list of `paths`, in order.
    explicit PathList(const std::vector<std::string>& paths);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Path `index` (< size()), valid until the list next changes.
    std::string_view operator[](std::size_t index) const;

    // Appends the paths of `other` in order, taking its blocks.
    void Append(PathList&& other);
    void Clear();
    // Removes the paths at `indexes` (ascending, each at most once); the rest keep their order.
    void Erase(const std::vector<long>& indexes);

    std::vector<std::string> Strings() const;

private:
    struct Block {
        std::string bytes;
        std::vector<std::uint32_t> ends;  // where each path ends in `bytes`
    };

    std::vector<std::shared_ptr<Block>> m_blocks;
    std::vector<std::size_t> m_firsts;  // the index of each block's first path
    std::size_t m_size = 0;
};

}  // namespace brevanto
