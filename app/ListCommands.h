// The user's commands on the two lists of the main window: delete the selected rows, delete
// all, select all, move a row. They work on any wxListCtrl; a virtual list hands over the
// vector behind it so that a selection of any size goes in one pass.
#pragma once

#include <cstddef>
#include <vector>

#include <wx/listctrl.h>

namespace brevanto {

// The index of the first selected row, or -1. The selection stays as it is.
long FirstSelectedItem(wxListCtrl& list);

// The selected rows of an ordinary (not virtual) list in ascending order.
std::vector<long> SelectedItems(const wxListCtrl& list);

// Deletes every selected row of an ordinary (not virtual) list.
void DeleteSelectedItems(wxListCtrl& list);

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

// Moves the first selected row of a report list one place up (-1) or down (+1), keeping its
// texts in every column, its image and its item data, and selecting it at its new place.
// Other rows keep their selection. Nothing happens without a selection or at the list's end.
void MoveFirstSelectedItem(wxListCtrl& list, int direction);

}  // namespace brevanto
