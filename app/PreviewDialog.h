// SPDX-License-Identifier: MIT
// The preview of a run: the files that would change, each with a check box, and the differences
// of the selected one. Apply hands back the ticked files; Cancel changes nothing.
#pragma once

#include <wx/dialog.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/Preview.h"
#include "app/RowList.h"

class wxButton;
class wxStaticText;
class wxStyledTextCtrl;

namespace brevanto {

// The preview's files, a row each, told to GTK's view in slices as they are shown (RowList): a
// list of any length opens at once. Every file is ticked at first; a tick is kept for each
// file, shown in its row or not yet. Columns: the check box, the count of changes, the path.
class PreviewList : public RowList {
public:
    static constexpr unsigned kApply = 0;
    static constexpr unsigned kChanges = 1;
    static constexpr unsigned kPath = 2;

    PreviewList(wxWindow* parent, const Preview& preview);

    bool Ticked(long row) const { return m_ticked[static_cast<std::size_t>(row)] != 0; }
    // The ticked files, and the changes they would make, counted as ticks change.
    std::size_t TickedCount() const { return m_tickedCount; }
    std::size_t TickedChanges() const { return m_tickedChanges; }
    // Ticks or unticks every file; the rows in sight show it.
    void TickAll(bool ticked);

protected:
    wxVariant CellValue(long row, unsigned column) const override;
    bool SetCellValue(long row, unsigned column, const wxVariant& value) override;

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
    // The files are freed on a worker: a million of them take tens of milliseconds to free.
    ~PreviewDialog() override;

    // The ticked files in list order, as the run listed them.
    std::vector<std::string> TickedFiles() const;

    // The files; a change of a tick through its model's ChangeValue is told as a click's is.
    PreviewList& List() { return *m_list; }
    wxStyledTextCtrl& DiffView() { return *m_diff; }
    // The line above the list: the preview's summary, and what Apply makes of the ticked files
    // when some are unticked.
    wxString SummaryText() const;

    // Shows the differences of file `row` (the list's selection does this).
    void ShowDiff(std::size_t row);

private:
    void UpdateApply();

    Preview m_preview;
    PreviewList* m_list = nullptr;
    wxStyledTextCtrl* m_diff = nullptr;
    wxStaticText* m_summary = nullptr;
    wxButton* m_apply = nullptr;
};

}  // namespace brevanto
