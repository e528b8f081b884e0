// The criteria editor: adding a criterion and the layout of its two edits.
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/DisplayText.h"
#include "app/MainDlg.h"

namespace brevanto {

void CMainDlg::OnAddCriterion() {
    const int kind = m_criteriaCombo->GetSelection();
    const CriterionCheck check = MakeCriterion(kind, TextToBytes(m_thisEdit->GetValue()),
                                               TextToBytes(m_withEdit->GetValue()));
    if (!check.message.empty()) {
        // The operands stay as typed and the focus where it is, so the user can mend them.
        ShowError(DisplayText(check.message));
        return;
    }
    if (check.row) {
        const CriterionRow& row = *check.row;
        const long index = m_criteriaList->InsertItem(m_criteriaList->GetItemCount(),
                                                      DisplayText(row.display), row.kind);
        m_criteriaList->SetItem(index, 1, DisplayText(row.storage));
        m_criteriaList->SetItemData(index, row.kind);
    }
    // Also with no command selected: nothing was added, the edits are emptied all the same.
    m_criteriaCombo->SetFocus();
    m_thisEdit->Clear();
    m_withEdit->Clear();
}

void CMainDlg::SetCriteriaLayout(int kind) {
    // Replace reads "this" <search> "with" <replacement>; the others read "this" <text>, with
    // the one edit taking the place of both.
    const bool replace = kind == static_cast<int>(EditKind::Replace);
    m_thisEdit->Show(replace);
    m_withLabel->Show(replace);
    m_withEdit->Show();
    m_panel->Layout();
}

void CMainDlg::OnSelChangeCriterion() {
    SetCriteriaLayout(m_criteriaCombo->GetSelection());
}

std::vector<CriterionRow> CMainDlg::CriteriaRows() const {
    std::vector<CriterionRow> rows;
    const int count = m_criteriaList->GetItemCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        CriterionRow row;
        row.display = TextToBytes(m_criteriaList->GetItemText(i, 0));
        row.storage = TextToBytes(m_criteriaList->GetItemText(i, 1));
        row.kind = static_cast<int>(m_criteriaList->GetItemData(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace brevanto
