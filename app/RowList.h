// SPDX-License-Identifier: MIT
// A list of rows over the window's own data: a wxDataViewCtrl in virtual mode, which on GTK is
// GTK's own tree view, so that screen readers read its rows, its selection and its focused row.
//
// The list holds no copy of its rows: a derived list says what a cell shows (CellValue), takes
// what the user gives a cell of an editable column (SetCellValue), and tells the list when its
// row count changes. Rows are numbered from 0 in list order; -1 is no row.
//
// The row count is the data's at once, but GTK's view learns of appended rows in slices (one at
// once, the rest at idle time), as it takes a row in about a microsecond where a new row count
// costs it a pass over all rows: a million rows never hold up the event loop. Rows the view has
// not been told of yet are never selected; selecting one (or all) tells the view first.
#pragma once

#include <wx/dataview.h>

#include <cstddef>
#include <vector>

namespace brevanto {

// Makes every row of `view` one line high: GTK's view then takes each row's height as known
// instead of measuring every row's cells (in the background, each time rows are added). For a
// view whose columns all have a width of their own (none sized to its contents); call it once
// the columns are in.
void FixRowHeight(wxDataViewCtrl& view);

class RowList : public wxDataViewCtrl {
public:
    RowList(wxWindow* parent, wxWindowID id, const wxSize& size, long style);
    ~RowList() override;

    // The rows of the data, those the view has not been told of yet included.
    long RowCount() const { return static_cast<long>(m_rowCount); }
    // The rows the view has been told of: the first rows of the list.
    long ViewRowCount() const;

    // The selected rows in ascending order.
    std::vector<long> SelectedRows() const;
    // The first selected row, or -1.
    long FirstSelectedRow() const;
    // A pass over every row: for a command, never for an update-UI handler.
    int SelectedRowCount() const { return GetSelectedItemsCount(); }
    // Whether any row is selected: known until the selection next changes, so that the menus'
    // update-UI handlers ask it as often as they like. Found from the focused row when that is
    // selected (as after a click or Select All), else from a count of the selected rows.
    bool HasSelectedRows() const;

    // The control's own selection calls, which note that the selection has changed (the control
    // sends no event for them).
    void SetSelections(const wxDataViewItemArray& items) override;
    void Select(const wxDataViewItem& item) override;
    void Unselect(const wxDataViewItem& item) override;
    void SelectAll() override;
    void UnselectAll() override;
    bool IsRowSelected(long row) const;
    // Selects or unselects one row; the others keep their state.
    void SelectRow(long row, bool selected = true);
    void SelectAllRows();

    // The row with the keyboard focus, or -1; setting it changes no selection.
    long CurrentRow() const;
    void SetCurrentRow(long row);

    // The text a cell shows (the text beside an image included).
    wxString CellText(long row, unsigned column) const;

    // The rows are `count` rows afresh: nothing stays selected, the focused row stays where it
    // was when there is still a row there.
    void ResetRows(std::size_t count);
    // The rows are `count` rows afresh, told to the view in slices as appended rows are: the
    // view holds no row for a moment, so nothing stays selected or focused. For a list of
    // any length that has changed as a whole (where ResetRows costs GTK a pass over every row).
    void ShowRowsAfresh(std::size_t count);
    // `added` rows were appended; the rest stays as it is, selection included. The view is told
    // of them in slices, beginning now.
    void AppendRows(std::size_t added);
    // Tells the view of every row now.
    void ShowAllRows();
    // Rows `first` to `last` show something else now.
    void RefreshRows(long first, long last);

    wxDataViewItem RowItem(long row) const;
    long ItemRow(const wxDataViewItem& item) const;

protected:
    // Every row is one line high (FixRowHeight above).
    void FixRowHeight() { brevanto::FixRowHeight(*this); }

    // What cell (`row`, `column`) shows: a wxString, or a wxDataViewIconText for a column made
    // with AppendIconTextColumn.
    virtual wxVariant CellValue(long row, unsigned column) const = 0;
    // Takes `value`, which the user gave cell (`row`, `column`) of an editable column (a check
    // box ticked or unticked, say); returns whether it was taken. The list's handlers of
    // wxEVT_DATAVIEW_ITEM_VALUE_CHANGED are told of a value taken. By default no cell is edited.
    virtual bool SetCellValue(long row, unsigned column, const wxVariant& value);

private:
    class Model;

    // Tells the view of appended rows through `last` at least, or for a slice of time (never
    // past the row count).
    void ShowRowsThrough(long last);
    void ShowRowsForASlice();
    void OnIdle(wxIdleEvent& event);
    // The view's selection has changed, or may have: HasSelectedRows asks it again.
    void SelectionChanged() { m_selection = Selection::Unknown; }

    Model* m_model;  // owned by the control through its reference count
    std::size_t m_rowCount = 0;
    enum class Selection { Unknown, None, Some };
    mutable Selection m_selection = Selection::None;
};

}  // namespace brevanto
