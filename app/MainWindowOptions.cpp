// SPDX-License-Identifier: MIT
// The options beside the window's older controls: the matching options of Replace, what the
// collection leaves out or takes in, and whether a run edits binary files.
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/Ids.h"
#include "app/MainWindow.h"

namespace brevanto {

// Creates the exclude box and the option check boxes on the window's panel, arranges them in
// sizers, and later shows, hides or reads the match options. The controls that these are placed
// after in tab order, such as m_fileTypes and m_withEdit, must already exist when creation runs,
// and creation must come before the layout methods, which add the new members to sizers. The
// exclude label travels to its layout through Decorations, while the controls are kept as members.
// Each layout method returns a new sizer that the caller has to place.
void MainWindow::CreateOptionControls(Decorations& d) {
    wxPanel* const p = m_panel;
    // Each goes after the control it follows in tab order, so that a label's mnemonic focuses
    // the control after it.
    d.exclude = new wxStaticText(p, wxID_ANY, "&Exclude:");
    m_exclude = new wxComboBox(p, ids::Exclude, wxString(), wxDefaultPosition,
                               m_fileTypes->GetSize(), 0, nullptr, wxCB_DROPDOWN);
    d.exclude->MoveAfterInTabOrder(m_fileTypes);
    m_exclude->MoveAfterInTabOrder(d.exclude);

    m_matchCase = new wxCheckBox(p, ids::MatchCase, "&Match case");
    m_wholeWord = new wxCheckBox(p, ids::WholeWord, "&Whole word");
    m_regex = new wxCheckBox(p, ids::RegularExpr, "Regular e&xpression");
    m_matchCase->MoveAfterInTabOrder(m_withEdit);
    m_wholeWord->MoveAfterInTabOrder(m_matchCase);
    m_regex->MoveAfterInTabOrder(m_wholeWord);

    m_includeVcs = new wxCheckBox(p, ids::IncludeVcs, "Include &version-control folders");
    m_gitignore = new wxCheckBox(p, ids::UseGitignore, "Use .g&itignore");
    m_followLinks = new wxCheckBox(p, ids::FollowLinks, "Follow lin&ks out of the folder");
    m_includeVcs->MoveAfterInTabOrder(m_includeSubfolders);
    m_gitignore->MoveAfterInTabOrder(m_includeVcs);
    m_followLinks->MoveAfterInTabOrder(m_gitignore);

    m_editBinary = new wxCheckBox(p, ids::EditBinary, "Edit binar&y files");
    m_editBinary->MoveAfterInTabOrder(m_showReport);
}

wxSizer* MainWindow::LayoutLabelledCombos(const Decorations& d) {
    const int small = m_panel->ConvertDialogToPixels(wxSize(2, 2)).y;
    const int gap = m_panel->ConvertDialogToPixels(wxSize(4, 4)).x;
    auto* rows = new wxFlexGridSizer(2, wxSize(small, gap));
    // Spare width goes to column 1, the combo boxes; the labels in column 0 keep their own width.
    rows->AddGrowableCol(1);
    rows->Add(d.fileTypes, 0, wxALIGN_CENTER_VERTICAL);
    rows->Add(m_fileTypes, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    rows->Add(d.exclude, 0, wxALIGN_CENTER_VERTICAL);
    rows->Add(m_exclude, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    return rows;
}

wxSizer* MainWindow::LayoutCollectOptions() {
    const int gap = m_panel->ConvertDialogToPixels(wxSize(4, 4)).y;
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_includeSubfolders, 0, wxBOTTOM, gap);
    column->Add(m_includeVcs, 0, wxBOTTOM, gap);
    column->Add(m_gitignore, 0, wxBOTTOM, gap);
    // The last box takes no bottom border, so the column ends without a trailing gap.
    column->Add(m_followLinks, 0);
    return column;
}

wxSizer* MainWindow::LayoutMatchOptions() {
    const int gap = m_panel->ConvertDialogToPixels(wxSize(4, 4)).x;
    // Their place stays when they are hidden, so the lists below keep theirs.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_matchCase, 0, wxRIGHT | wxRESERVE_SPACE_EVEN_IF_HIDDEN, gap);
    row->Add(m_wholeWord, 0, wxRIGHT | wxRESERVE_SPACE_EVEN_IF_HIDDEN, gap);
    row->Add(m_regex, 0, wxRESERVE_SPACE_EVEN_IF_HIDDEN);
    return row;
}

void MainWindow::ShowMatchOptions(bool show) {
    for (wxCheckBox* box : {m_matchCase, m_wholeWord, m_regex}) {
        // No new layout is needed here, because LayoutMatchOptions reserves the space of hidden
        // boxes. Hiding a box leaves its tick as it was.
        box->Show(show);
    }
}

// Reads the ticks whether or not the boxes are visible, so a box ticked before
// ShowMatchOptions(false) still counts.
MatchOptions MainWindow::CheckedMatchOptions() const {
    MatchOptions match;
    match.matchCase = m_matchCase->IsChecked();
    match.wholeWord = m_wholeWord->IsChecked();
    match.regex = m_regex->IsChecked();
    return match;
}

void MainWindow::PointAtFault(const CommandEntry& entry) {
    wxTextCtrl* field = entry.field == CommandEntry::Field::This   ? m_thisEdit
                        : entry.field == CommandEntry::Field::With ? m_withEdit
                                                                   : nullptr;
    // An entry whose field is neither This nor With has no edit to point at, so focus stays where
    // it is.
    if (field == nullptr) {
        return;
    }
    // Clamped to the end of the field's present text: position 12 in a text of 5 characters
    // becomes 5.
    const long position = std::min(static_cast<long>(entry.position), field->GetLastPosition());
    field->SetFocus();
    // Equal ends select nothing, so this only places the caret.
    field->SetSelection(position, position);
}

}  // namespace brevanto
