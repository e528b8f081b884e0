#include "app/ListCommands.h"

#include <algorithm>

namespace brevanto {

long FirstSelectedItem(const wxListCtrl& list) {
    return list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

std::vector<long> SelectedItems(const wxListCtrl& list) {
    std::vector<long> selected;
    selected.reserve(static_cast<std::size_t>(list.GetSelectedItemCount()));
    for (long item = FirstSelectedItem(list); item != -1;
         item = list.GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        selected.push_back(item);
    }
    return selected;
}

void DeleteSelectedItems(wxListCtrl& list) {
    const std::vector<long> selected = SelectedItems(list);
    // From the end, so the indexes still to come stay valid.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        list.DeleteItem(*it);
    }
}

void DeleteAllListItems(wxListCtrl& list) {
    if (list.IsVirtual()) {
        list.SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        list.SetItemCount(0);
        list.Refresh();
    } else {
        list.DeleteAllItems();
    }
}

void SelectAllItems(wxListCtrl& list) {
    if (list.GetItemCount() > 0) {
        list.SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
}

void MoveFirstSelectedItem(wxListCtrl& list, int direction) {
    const long from = FirstSelectedItem(list);
    const long to = from + direction;
    if (from == -1 || to < 0 || to >= list.GetItemCount()) {
        return;
    }
    const int columns = std::max(list.GetColumnCount(), 1);
    std::vector<wxString> texts;
    for (int column = 0; column < columns; ++column) {
        texts.push_back(list.GetItemText(from, column));
    }
    wxListItem item;
    item.SetId(from);
    item.SetMask(wxLIST_MASK_IMAGE | wxLIST_MASK_DATA);
    list.GetItem(item);
    const int image = item.GetImage();
    const wxUIntPtr data = list.GetItemData(from);

    list.DeleteItem(from);
    const long moved = list.InsertItem(to, texts.front(), image);
    list.SetItemPtrData(moved, data);
    for (int column = 1; column < columns; ++column) {
        list.SetItem(moved, column, texts[static_cast<std::size_t>(column)]);
    }
    list.SetItemState(moved, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

}  // namespace brevanto
