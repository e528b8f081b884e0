// SPDX-License-Identifier: MIT
// The preview of a run: the files that would change, each with a check box, and the differences
// of the selected one. Apply hands back the ticked files; Cancel changes nothing.
#pragma once

#include <wx/dataview.h>
#include <wx/dialog.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/Preview.h"

class wxButton;
class wxStaticText;
class wxStyledTextCtrl;

namespace brevanto {

// The preview's rows over its files, without a copy: a virtual list, so that a list of any
// length is made at once (a list that holds its rows finds a row by a pass over all of them, a
// pass for each row it is given). Columns: the check box, the count of changes, the path.
class PreviewRows : public wxDataViewVirtualListModel {
public:
    static constexpr unsigned kApply = 0;
    static constexpr unsigned kChanges = 1;
    static constexpr unsigned kPath = 2;

    explicit PreviewRows(const Preview& preview);

    bool Ticked(unsigned row) const { return m_ticked[row] != 0; }
    // The ticked files, and the changes they would make, counted as ticks change.
    std::size_t TickedCount() const { return m_tickedCount; }
    std::size_t TickedChanges() const { return m_tickedChanges; }
    // Ticks or unticks every row; the view is not told.
    void TickAll(bool ticked);
    // What cell (`row`, `column`) shows, as text.
    wxString CellText(unsigned row, unsigned column) const;

    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override;
    bool SetValueByRow(const wxVariant& value, unsigned row, unsigned column) override;

private:
    const Preview& m_preview;
    std::vector<char> m_ticked;
    std::size_t m_tickedCount = 0;
    std::size_t m_tickedChanges = 0;
    std::size_t m_allChanges = 0;
};

class PreviewDialog : public wxDialog {
public:
    // Ends with wxID_OK for Apply, wxID_CANCEL for Cancel.
    PreviewDialog(wxWindow* parent, Preview preview);

    // The ticked files in list order, as the run listed them.
    std::vector<std::string> TickedFiles() const;

    wxDataViewCtrl& List() { return *m_list; }
    // The list's rows; a change of a value through ChangeValue is told as a click's is.
    PreviewRows& Rows() { return *m_rows; }
    wxStyledTextCtrl& DiffView() { return *m_diff; }
    // The line above the list: the preview's summary, and what Apply makes of the ticked files
    // when some are unticked.
    wxString SummaryText() const;

    // Shows the differences of file `row` (the list's selection does this).
    void ShowDiff(std::size_t row);

private:
    // Tick All and Untick All.
    void TickAll(bool ticked);
    void UpdateApply();

    Preview m_preview;
    wxObjectDataPtr<PreviewRows> m_rows;
    wxDataViewCtrl* m_list = nullptr;
    wxStyledTextCtrl* m_diff = nullptr;
    wxStaticText* m_summary = nullptr;
    wxButton* m_apply = nullptr;
};

}  // namespace brevanto
