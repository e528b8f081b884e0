// SPDX-License-Identifier: MIT
// A list of rows over the window's own data: a wxDataViewCtrl in virtual mode, which on GTK is
// GTK's own tree view, so that screen readers read its rows, its selection and its focused row.
//
// The list holds no copy of its rows: a derived list says what a cell shows (CellValue) and
// tells the list when its row count changes. Rows are numbered from 0 in list order; -1 is no
// row.
#pragma once

#include <wx/dataview.h>

#include <cstddef>
#include <vector>

namespace brevanto {

class RowList : public wxDataViewCtrl {
public:
    RowList(wxWindow* parent, wxWindowID id, const wxSize& size, long style);
    ~RowList() override;

    long RowCount() const;

    // The selected rows in ascending order.
    std::vector<long> SelectedRows() const;
    // The first selected row, or -1.
    long FirstSelectedRow() const;
    int SelectedRowCount() const { return GetSelectedItemsCount(); }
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
    // `added` rows were appended; the rest stays as it is, selection included.
    void AppendRows(std::size_t added);
    // Rows `first` to `last` show something else now.
    void RefreshRows(long first, long last);

    wxDataViewItem RowItem(long row) const;
    long ItemRow(const wxDataViewItem& item) const;

protected:
    // What cell (`row`, `column`) shows: a wxString, or a wxDataViewIconText for a column made
    // with AppendIconTextColumn.
    virtual wxVariant CellValue(long row, unsigned column) const = 0;

private:
    class Model;
    Model* m_model;  // owned by the control through its reference count
};

}  // namespace brevanto
