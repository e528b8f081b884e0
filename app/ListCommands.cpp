// SPDX-License-Identifier: MIT
#include "app/ListCommands.h"

#include <algorithm>

namespace brevanto {

namespace {

long NextSelected(const wxListCtrl& list, long item) {
    return list.GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// Selects exactly `selected` (ascending) in a virtual list that has nothing selected. The rows
// are set in ascending order, against whichever state most rows share, so that the control's
// selection array only grows at its end and stays as short as it can be.
void RestoreSelection(wxListCtrl& list, const std::vector<long>& selected) {
    const long count = list.GetItemCount();
    if (selected.size() <= static_cast<std::size_t>(count) / 2) {
        for (const long item : selected) {
            list.SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
        return;
    }
    list.SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    auto next = selected.begin();
    for (long item = 0; item < count; ++item) {
        if (next != selected.end() && *next == item) {
            ++next;
        } else {
            list.SetItemState(item, 0, wxLIST_STATE_SELECTED);
        }
    }
}

}  // namespace

long FirstSelectedItem(wxListCtrl& list) {
    if (!list.IsVirtual()) {
        return NextSelected(list, -1);
    }
    const long count = list.GetItemCount();
    const long selectedCount = list.GetSelectedItemCount();
    if (selectedCount == 0) {
        return -1;
    }
    // Asking a virtual list whether a row is selected searches its whole selection array (as
    // long as the larger of the selected and unselected counts at worst), so the first rows are
    // asked only while that stays cheap; past that, the selection is taken and put back, which
    // costs about one binary search per row.
    constexpr long long kCheapSearches = 1LL << 25;
    const long longest = std::max(selectedCount, count - selectedCount);
    const long rowsToAsk = static_cast<long>(std::max(1LL, kCheapSearches / longest));
    for (long item = 0; item < std::min(rowsToAsk, count); ++item) {
        if (list.GetItemState(item, wxLIST_STATE_SELECTED) != 0) {
            return item;
        }
    }
    const std::vector<long> selected = TakeSelectedItems(list);
    RestoreSelection(list, selected);
    return selected.empty() ? -1 : selected.front();
}

std::vector<long> TakeSelectedItems(wxListCtrl& list) {
    wxASSERT_MSG(list.IsVirtual(), "an ordinary list reads its selection with SelectedItems");
    const long count = list.GetItemCount();
    long remaining = list.GetSelectedItemCount();
    std::vector<long> selected;
    if (remaining == 0) {
        return selected;
    }
    const long focused = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    selected.reserve(static_cast<std::size_t>(remaining));
    if (remaining == count) {
        for (long item = 0; item < count; ++item) {
            selected.push_back(item);
        }
    } else {
        // The generic control keeps the selection as a sorted array of the rows that differ from
        // a default state, and tells whether a row is selected by a linear search of that array.
        // Unselecting a row and watching the selected count instead costs a binary search, and
        // going from the last row down keeps the array's changes at its end. Every so often
        // the rows already read are cut off with the item count, so that the array never holds
        // many of them whichever state is its default.
        constexpr long kRowsPerCut = 4096;
        for (long item = count - 1; item >= 0 && remaining > 0; --item) {
            list.SetItemState(item, 0, wxLIST_STATE_SELECTED);
            const long now = list.GetSelectedItemCount();
            if (now != remaining) {
                selected.push_back(item);
                remaining = now;
            }
            if ((count - item) % kRowsPerCut == 0) {
                list.SetItemCount(item);
            }
        }
        std::reverse(selected.begin(), selected.end());
    }
    // Unselecting every row at once costs one pass over what is left of the selection.
    list.SetItemCount(count);
    list.SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    if (focused != -1) {
        list.SetItemState(focused, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    }
    return selected;
}

void SelectAllItems(wxListCtrl& list) {
    if (list.GetItemCount() > 0) {
        list.SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
}

}  // namespace brevanto
