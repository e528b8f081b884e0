// SPDX-License-Identifier: MIT
#include "app/RowList.h"

#include <wx/app.h>
#ifdef __WXGTK__
#include <glib-object.h>
#endif

#include <algorithm>
#include <chrono>

namespace brevanto {

namespace {

// Appended rows are told to the view for at most this long at a time, so that timers, painting
// and input go on between two slices.
constexpr std::chrono::milliseconds kSliceTime{10};
constexpr long kSliceCheck = 256;  // rows told between two looks at the clock

// Up to this many selected rows, the first is found among them; past it, from the top.
constexpr int kSelectionToCollect = 4096;

}  // namespace

// The rows as GTK's view asks for them: each cell is made when it is drawn or read, so a million
// rows cost nothing until they are seen.
class RowList::Model : public wxDataViewVirtualListModel {
public:
    explicit Model(RowList& list) : m_list(&list) {}

    // The list is going: nothing more is asked of it.
    void Detach() { m_list = nullptr; }

    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override {
        if (m_list != nullptr && row < GetCount()) {
            value = m_list->CellValue(static_cast<long>(row), column);
        }
    }

    bool SetValueByRow(const wxVariant& value, unsigned row, unsigned column) override {
        return m_list != nullptr && row < GetCount() &&
               m_list->SetCellValue(static_cast<long>(row), column, value);
    }

private:
    RowList* m_list;
};

RowList::RowList(wxWindow* parent, wxWindowID id, const wxSize& size, long style)
    : wxDataViewCtrl(parent, id, wxDefaultPosition, size, style), m_model(new Model(*this)) {
    AssociateModel(m_model);
    m_model->DecRef();  // the control holds it now
    Bind(wxEVT_IDLE, &RowList::OnIdle, this);
    // The user's changes; the program's own come through the overrides below.
    Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
        event.Skip();
        SelectionChanged();
    });
}

RowList::~RowList() {
    m_model->Detach();
}

bool RowList::SetCellValue(long /*row*/, unsigned /*column*/, const wxVariant& /*value*/) {
    return false;  // the rows are the window's data, not edited in place
}

void RowList::SetSelections(const wxDataViewItemArray& items) {
    wxDataViewCtrl::SetSelections(items);
    SelectionChanged();
}

void RowList::Select(const wxDataViewItem& item) {
    wxDataViewCtrl::Select(item);
    SelectionChanged();
}

void RowList::Unselect(const wxDataViewItem& item) {
    wxDataViewCtrl::Unselect(item);
    SelectionChanged();
}

void RowList::SelectAll() {
    wxDataViewCtrl::SelectAll();
    SelectionChanged();
}

void RowList::UnselectAll() {
    wxDataViewCtrl::UnselectAll();
    SelectionChanged();
}

void FixRowHeight(wxDataViewCtrl& view) {
#ifdef __WXGTK__
    // GTK takes a fixed row height only when every column has a fixed width (GTK's sizing
    // GTK_TREE_VIEW_COLUMN_FIXED, 2), which the user can still change.
    constexpr int kFixedSizing = 2;
    for (unsigned i = 0; i < view.GetColumnCount(); ++i) {
        wxDataViewColumn* column = view.GetColumn(i);
        g_object_set(G_OBJECT(column->GetGtkHandle()), "sizing", kFixedSizing, nullptr);
    }
    g_object_set(G_OBJECT(view.GtkGetTreeView()), "fixed-height-mode", TRUE, nullptr);
#else
    static_cast<void>(view);  // other platforms' list views measure only the rows they show
#endif
}

long RowList::ViewRowCount() const {
    return static_cast<long>(m_model->GetCount());
}

wxDataViewItem RowList::RowItem(long row) const {
    return row >= 0 && row < ViewRowCount() ? m_model->GetItem(static_cast<unsigned>(row))
                                            : wxDataViewItem();
}

long RowList::ItemRow(const wxDataViewItem& item) const {
    return item.IsOk() ? static_cast<long>(m_model->GetRow(item)) : -1;
}

std::vector<long> RowList::SelectedRows() const {
    wxDataViewItemArray items;
    GetSelections(items);
    std::vector<long> rows;
    rows.reserve(items.size());
    for (const wxDataViewItem& item : items) {
        rows.push_back(ItemRow(item));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

long RowList::FirstSelectedRow() const {
    const int selected = SelectedRowCount();
    if (selected == 0) {
        return -1;
    }
    if (selected <= kSelectionToCollect) {
        return SelectedRows().front();
    }
    // A large selection costs much to collect, and its first row is seldom far down.
    for (long row = 0; row < ViewRowCount(); ++row) {
        if (IsRowSelected(row)) {
            return row;
        }
    }
    return -1;
}

bool RowList::HasSelectedRows() const {
    if (m_selection == Selection::Unknown) {
        const bool some = IsRowSelected(CurrentRow()) || SelectedRowCount() > 0;
        m_selection = some ? Selection::Some : Selection::None;
    }
    return m_selection == Selection::Some;
}

bool RowList::IsRowSelected(long row) const {
    const wxDataViewItem item = RowItem(row);
    return item.IsOk() && IsSelected(item);
}

void RowList::SelectRow(long row, bool selected) {
    if (selected) {
        ShowRowsThrough(row);
    }
    const wxDataViewItem item = RowItem(row);
    if (!item.IsOk()) {
        return;
    }
    if (selected) {
        Select(item);
    } else {
        Unselect(item);
    }
}

void RowList::SelectAllRows() {
    ShowAllRows();
    if (RowCount() > 0) {
        SelectAll();
    }
}

long RowList::CurrentRow() const {
    return ItemRow(GetCurrentItem());
}

void RowList::SetCurrentRow(long row) {
    ShowRowsThrough(row);
    const wxDataViewItem item = RowItem(row);
    if (item.IsOk()) {
        SetCurrentItem(item);
    }
}

wxString RowList::CellText(long row, unsigned column) const {
    if (row < 0 || row >= RowCount()) {
        return {};
    }
    const wxVariant value = CellValue(row, column);
    if (value.GetType() == "wxDataViewIconText") {
        wxDataViewIconText iconText;
        iconText << value;
        return iconText.GetText();
    }
    return value.GetString();
}

void RowList::ResetRows(std::size_t count) {
    const long current = CurrentRow();
    m_rowCount = count;
    m_model->Reset(static_cast<unsigned>(count));
    UnselectAll();
    if (current >= 0 && static_cast<std::size_t>(current) < count) {
        SetCurrentRow(current);
    }
}

void RowList::ShowRowsAfresh(std::size_t count) {
    m_rowCount = 0;
    m_model->Reset(0);
    SelectionChanged();
    AppendRows(count);
}

void RowList::AppendRows(std::size_t added) {
    if (added == 0) {
        return;
    }
    m_rowCount += added;
    ShowRowsForASlice();
    if (ViewRowCount() < RowCount()) {
        wxWakeUpIdle();
    }
}

void RowList::ShowAllRows() {
    ShowRowsThrough(RowCount() - 1);
}

void RowList::ShowRowsThrough(long last) {
    // One row at a time: GTK's view finds the place of each in its tree of rows, where a new
    // row count would rebuild that tree.
    for (long row = ViewRowCount(); row <= last && row < RowCount(); ++row) {
        m_model->RowAppended();
    }
}

void RowList::ShowRowsForASlice() {
    const auto deadline = std::chrono::steady_clock::now() + kSliceTime;
    while (ViewRowCount() < RowCount()) {
        ShowRowsThrough(ViewRowCount() + kSliceCheck - 1);
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
}

void RowList::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (ViewRowCount() < RowCount()) {
        ShowRowsForASlice();
        if (ViewRowCount() < RowCount()) {
            event.RequestMore();
        }
    }
}

void RowList::RefreshRows(long first, long last) {
    for (long row = std::max(first, 0L); row <= last && row < ViewRowCount(); ++row) {
        m_model->RowChanged(static_cast<unsigned>(row));
    }
}

}  // namespace brevanto
