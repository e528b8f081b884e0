// SPDX-License-Identifier: MIT
// The user's commands on the two lists of the main window: delete the selected rows, select
// all, move a row. Both lists are virtual: each hands over the vector behind it, so that a
// selection of any size goes in one pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <wx/listctrl.h>

namespace brevanto {

// The index of the first selected row, or -1. The selection stays as it is.
long FirstSelectedItem(wxListCtrl& list);

// The selected rows of a virtual list in ascending order; nothing is left selected. Meant for a
// caller that deletes these rows next: it costs about one cheap step per row, where asking
// every row whether it is selected costs a scan of the selection each time.
std::vector<long> TakeSelectedItems(wxListCtrl& list);

// Deletes every selected row of a virtual list whose rows are `rows`: the kept rows are moved
// into place in one pass, then the item count is set and nothing is left selected.
template <typename Row>
void DeleteSelectedItems(wxListCtrl& list, std::vector<Row>& rows) {
    const std::vector<long> selected = TakeSelectedItems(list);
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
    list.SetItemCount(static_cast<long>(rows.size()));
    list.Refresh();
}

// Selects every row without moving the focus.
void SelectAllItems(wxListCtrl& list);

// Moves the first selected row of a virtual list whose rows are `rows` one place up (-1) or down
// (+1), selected at its new place; the row it changes places with keeps its own selection
// state. Nothing happens without a selection or at the list's end.
template <typename Row>
void MoveFirstSelectedItem(wxListCtrl& list, std::vector<Row>& rows, int direction) {
    const long from = FirstSelectedItem(list);
    const long to = from + direction;
    if (from == -1 || to < 0 || to >= static_cast<long>(rows.size())) {
        return;
    }
    std::swap(rows[static_cast<std::size_t>(from)], rows[static_cast<std::size_t>(to)]);
    const bool otherSelected = list.GetItemState(to, wxLIST_STATE_SELECTED) != 0;
    list.SetItemState(from, otherSelected ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    list.SetItemState(to, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    list.RefreshItems(std::min(from, to), std::max(from, to));
}

}  // namespace brevanto
