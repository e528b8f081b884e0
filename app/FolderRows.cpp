// SPDX-License-Identifier: MIT
#include "app/FolderRows.h"

#include <algorithm>

#include "selection/DirTreePaths.h"

namespace brevanto {

// The top keeps its default depth of -1, so roots get depth 0 and PathOf knows where to stop.
FolderRows::FolderRows() : m_top(std::make_unique<FolderNode>()) {
    m_top->expanded = true;
}

std::optional<std::size_t> FolderRows::RowOf(const FolderNode& node) const {
    // Rows move only when a block goes in or out above them, so the last place is usually right
    // or close; a folder that is not shown costs one pass.
    if (node.rowHint < m_rows.size() && m_rows[node.rowHint] == &node) {
        // The hint is trusted only when that row still holds this very node, so a stale one costs
        // a search and never gives a wrong row.
        return node.rowHint;
    }
    const auto found = std::find(m_rows.begin(), m_rows.end(), &node);
    if (found == m_rows.end()) {
        return std::nullopt;
    }
    node.rowHint = static_cast<std::size_t>(found - m_rows.begin());
    return node.rowHint;
}

// In depth-first order the rows below a folder follow it directly and are all deeper. With depths
// 0, 1, 2, 1 the block of row 1 ends at 3.
std::size_t FolderRows::EndOfBlock(std::size_t row) const {
    const int depth = m_rows[row]->depth;
    std::size_t end = row + 1;
    while (end < m_rows.size() && m_rows[end]->depth > depth) {
        ++end;
    }
    return end;
}

RowBlock FolderRows::AppendChildren(FolderNode& parent, const ListedFolder* begin,
                                    const ListedFolder* end) {
    // The block goes after the last child's row, or after the rows below it when it is open;
    // after the folder's own row when it has no children yet.
    std::optional<std::size_t> at;
    if (&parent == m_top.get()) {
        // The top has no row to look up; the block of its last root ends where the list ends.
        at = m_rows.size();
    } else if (!parent.expanded) {
        at = std::nullopt;
    } else if (parent.children.empty()) {
        if (const std::optional<std::size_t> row = RowOf(parent)) {
            at = *row + 1;
        }
    } else if (const FolderNode& last = *parent.children.back(); last.expanded) {
        if (const std::optional<std::size_t> row = RowOf(last)) {
            at = EndOfBlock(*row);
        }
    } else if (const std::optional<std::size_t> row = RowOf(last)) {
        at = *row + 1;
    }
    // The place is settled before the new nodes join `parent`: after that, children.back() would
    // be a folder without a row.
    std::vector<FolderNode*> added;
    added.reserve(static_cast<std::size_t>(end - begin));
    for (const ListedFolder* child = begin; child != end; ++child) {
        auto node = std::make_unique<FolderNode>();
        node->name = child->first;
        node->hasChildren = child->second;
        node->parent = &parent;
        node->depth = parent.depth + 1;
        node->isRoot = &parent == m_top.get();
        added.push_back(node.get());
        parent.children.push_back(std::move(node));
    }
    if (!at) {
        // The folders are in the tree all the same; the empty block tells the view of no new rows.
        return {};
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
        // Rows pushed down by the block keep their old hints, which RowOf corrects when they are
        // next asked for.
        added[i]->rowHint = *at + i;
    }
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(*at), added.begin(), added.end());
    return {*at, added.size()};
}

RowBlock FolderRows::RemoveChildren(FolderNode& node) {
    RowBlock removed;
    if (&node == m_top.get()) {
        removed = {0, m_rows.size()};
    } else if (const std::optional<std::size_t> row = RowOf(node)) {
        // The folder's own row stays: at row 2 with its block ending at 6, rows 3 to 5 go, as {3,
        // 3}.
        removed = {*row + 1, EndOfBlock(*row) - *row - 1};
    }
    // A folder that is not shown leaves `removed` at {0, 0}, and the erase does nothing.
    const auto first = m_rows.begin() + static_cast<std::ptrdiff_t>(removed.first);
    m_rows.erase(first, first + static_cast<std::ptrdiff_t>(removed.count));
    // Destroys the nodes, so their pointers have to be out of m_rows first. Each node's destructor
    // also cancels its work. The flags of `node` itself stay as they were.
    node.children.clear();
    return removed;
}

void FolderRows::Clear() {
    RemoveChildren(*m_top);
}

std::string FolderRows::PathOf(const FolderNode& node) {
    std::vector<std::string> texts;
    // Names are gathered from the folder upwards and then reversed; the hidden top adds none, so
    // its own path has no parts.
    for (const FolderNode* current = &node; current != nullptr && current->depth >= 0;
         current = current->parent) {
        texts.push_back(current->name);
    }
    std::reverse(texts.begin(), texts.end());
    return JoinItemTexts(texts);
}

}  // namespace brevanto
