// SPDX-License-Identifier: MIT
// The folder tree's rows: a tree of folders kept as a flat list of the rows on screen, so that a
// view can find any row in constant time and a folder's children go in below it as one block.
//
// A folder's children exist only while it is open (the top is always open): closing a folder
// drops them, so the rows on screen are exactly the folders whose ancestors are all open, in
// depth-first order. Each change says which block of rows it inserted or removed, for the view
// to be told. Plain C++: the window's control owns one and tells its view.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto {

// Work under way for one folder (a listing on a worker): told to stop when its folder goes or
// gets other work.
struct FolderWork {
    virtual ~FolderWork() = default;
    std::atomic<bool> cancelled{false};
};

struct FolderNode {
    FolderNode() = default;
    FolderNode(const FolderNode&) = delete;
    FolderNode& operator=(const FolderNode&) = delete;
    ~FolderNode() { DropWork(); }

    void SetWork(std::shared_ptr<FolderWork> next) {
        DropWork();
        work = std::move(next);
    }
    void DropWork() {
        if (work) {
            work->cancelled = true;
            work.reset();
        }
    }

    std::string name;  // the file system's bytes; empty for the hidden top
    FolderNode* parent = nullptr;
    std::vector<std::unique_ptr<FolderNode>> children;
    int depth = -1;  // 0 for a root, -1 for the hidden top
    bool isRoot = false;
    bool hasChildren = false;  // shows an expand button
    bool expanded = false;
    std::shared_ptr<FolderWork> work;
    mutable std::size_t rowHint = 0;  // where the row was last found
};

// A block of rows: `count` rows from `first`.
struct RowBlock {
    std::size_t first = 0;
    std::size_t count = 0;
};

// A child as a listing yields it: its name, and whether it has subfolders of its own.
using ListedFolder = std::pair<std::string, bool>;

class FolderRows {
public:
    FolderRows();

    // The hidden top, the parent of the roots; never a row.
    FolderNode& Top() { return *m_top; }
    const FolderNode& Top() const { return *m_top; }

    std::size_t Count() const { return m_rows.size(); }
    // The folder on row `row`; null past the end.
    FolderNode* At(std::size_t row) const { return row < m_rows.size() ? m_rows[row] : nullptr; }
    // The row of `node`; none when it is not shown (the top, or below a closed folder).
    std::optional<std::size_t> RowOf(const FolderNode& node) const;

    // Appends children to the open folder `parent` after the ones it has. The rows go in as one
    // block after the last row below `parent`; none when `parent` is not shown.
    // Children of the top are roots.
    RowBlock AppendChildren(FolderNode& parent, const ListedFolder* begin, const ListedFolder* end);

    // Drops every child of `node` and the folders below them, with their rows.
    RowBlock RemoveChildren(FolderNode& node);

    // Drops every folder.
    void Clear();

    // The folder path of `node`: "/" for the root, "/usr/lib" below it; empty for the top.
    static std::string PathOf(const FolderNode& node);

private:
    // One past the last row below the row of `node` (rows of greater depth).
    std::size_t EndOfBlock(std::size_t row) const;

    std::unique_ptr<FolderNode> m_top;
    std::vector<FolderNode*> m_rows;
};

}  // namespace brevanto
