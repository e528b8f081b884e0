// SPDX-License-Identifier: MIT
// The preview of a run: the files that would change, each with a check box, and the differences
// of the selected one. Apply hands back the ticked files; Cancel changes nothing.
#pragma once

#include <wx/dialog.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/Preview.h"

class wxButton;
class wxDataViewListCtrl;
class wxStaticText;
class wxStyledTextCtrl;

namespace brevanto {

class PreviewDialog : public wxDialog {
public:
    // Ends with wxID_OK for Apply, wxID_CANCEL for Cancel.
    PreviewDialog(wxWindow* parent, Preview preview);

    // The ticked files in list order, as the run listed them.
    std::vector<std::string> TickedFiles() const;

    wxDataViewListCtrl& List() { return *m_list; }
    wxStyledTextCtrl& DiffView() { return *m_diff; }

    // Shows the differences of file `row` (the list's selection does this).
    void ShowDiff(std::size_t row);

private:
    // Marks where each removed line and the added line that replaces it differ.
    void MarkChangedParts(std::string_view text);
    void UpdateApply();

    Preview m_preview;
    wxDataViewListCtrl* m_list = nullptr;
    wxStyledTextCtrl* m_diff = nullptr;
    wxStaticText* m_summary = nullptr;
    wxButton* m_apply = nullptr;
};

}  // namespace brevanto
