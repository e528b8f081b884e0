// SPDX-License-Identifier: MIT
// The user's commands on the lists of the main window: delete the selected rows, move a row.
// Each list is a view of a vector: the command changes the vector, then tells the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "app/RowList.h"

namespace brevanto {

// Deletes every selected row of `list`, whose rows are `rows`: the kept rows are moved into place
// in one pass, then the list shows them with nothing selected.
template <typename Row>
void DeleteSelectedItems(RowList& list, std::vector<Row>& rows) {
    const std::vector<long> selected = list.SelectedRows();
    if (selected.empty()) {
        return;
    }
    std::size_t kept = static_cast<std::size_t>(selected.front());
    std::size_t next = 0;
    for (std::size_t i = kept; i < rows.size(); ++i) {
        if (next < selected.size() && static_cast<std::size_t>(selected[next]) == i) {
            ++next;
            continue;
        }
        rows[kept++] = std::move(rows[i]);
    }
    rows.resize(kept);
    list.ResetRows(rows.size());
}

// Moves the first selected row of `list`, whose rows are `rows`, one place up (-1) or down (+1),
// selected at its new place; the row it changes places with keeps its own selection state.
// Nothing happens without a selection or at the list's end.
template <typename Row>
void MoveFirstSelectedItem(RowList& list, std::vector<Row>& rows, int direction) {
    const long from = list.FirstSelectedRow();
    const long to = from + direction;
    if (from == -1 || to < 0 || to >= static_cast<long>(rows.size())) {
        return;
    }
    std::swap(rows[static_cast<std::size_t>(from)], rows[static_cast<std::size_t>(to)]);
    list.SelectRow(from, list.IsRowSelected(to));
    list.SelectRow(to);
    list.RefreshRows(std::min(from, to), std::max(from, to));
}

}  // namespace brevanto
