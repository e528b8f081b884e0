// SPDX-License-Identifier: MIT
// The command editor: adding a command and the layout of its two edits.
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/CommandList.h"
#include "app/DisplayText.h"
#include "app/MainWindow.h"

namespace brevanto {

void MainWindow::OnAddCriterion() {
    CommandEntry entry =
        CheckCommand(m_commandKind->GetSelection(), TextToBytes(m_thisEdit->GetValue()),
                     TextToBytes(m_withEdit->GetValue()), CheckedMatchOptions());
    if (!entry.message.empty()) {
        // The operands stay as typed, so the user can mend them; the focus stays where it is
        // unless the message points at a place in a field.
        ShowError(DisplayText(entry.message));
        PointAtFault(entry);
        return;
    }
    if (entry.command) {
        m_commands.push_back(std::move(*entry.command));
        m_commandList->AppendRows(1);
    }
    // Also with no command selected: nothing was added, the edits are emptied all the same.
    m_commandKind->SetFocus();
    m_thisEdit->Clear();
    m_withEdit->Clear();
}

void MainWindow::SetCriteriaLayout(int kind) {
    // Replace reads "this" <search> "with" <replacement>; the others read "this" <text>, with
    // the one edit taking the place of both.
    const bool replace = kind == static_cast<int>(EditKind::Replace);
    m_thisEdit->Show(replace);
    m_withLabel->Show(replace);
    m_withEdit->Show();
    ShowMatchOptions(replace);
    m_panel->Layout();
}

void MainWindow::OnSelChangeCriterion() {
    SetCriteriaLayout(m_commandKind->GetSelection());
}

}  // namespace brevanto
