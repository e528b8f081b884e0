// Loading and saving the settings, and the two recent lists.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>

#include "app/MainWindow.h"

namespace brevanto {

namespace {

std::vector<wxString> ComboItems(const wxComboBox& combo) {
    std::vector<wxString> items;
    for (unsigned int i = 0; i < combo.GetCount(); ++i) {
        items.push_back(combo.GetString(i));
    }
    return items;
}

// Puts `text` at the top of a recent list of at most ten entries. A longer list, which only a
// stored list can give, is not trimmed.
void MoveToTop(wxComboBox& combo, const wxString& text) {
    const int found = combo.FindString(text, false);  // letter case ignored
    if (found != wxNOT_FOUND) {
        combo.Delete(static_cast<unsigned int>(found));
    }
    if (combo.GetCount() == 10) {
        combo.Delete(9);
    }
    combo.Insert(text, 0);
    combo.SetSelection(0);
}

}  // namespace

void MainWindow::LoadSettings() {
    const SettingsValues values = m_settingsStore->Load();
    WorkingDir = values.WorkingDir;
    CurrentDo = values.CurrentDo;
    UseExplorer = values.UseExplorer;
    CurrentFilter = values.CurrentFilter;
    IncludeSubdirectories = values.IncludeSubdirectories;
    WorkingDirList = values.WorkingDirList;
    FilterList = values.FilterList;
    m_bShowReport = values.ShowReport;
}

void MainWindow::SaveSettings() {
    SettingsValues values;
    values.WorkingDir = WorkingDir = m_fromWhere->GetValue();
    values.CurrentDo = m_criteriaCombo->GetSelection();
    values.UseExplorer = m_useExplorer->IsChecked();
    values.CurrentFilter = CurrentFilter = m_fileTypes->GetValue();
    values.IncludeSubdirectories = m_includeSubdirs->IsChecked();
    values.WorkingDirList = WorkingDirList = EncodeRecentList(ComboItems(*m_fromWhere));
    values.FilterList = FilterList = EncodeRecentList(ComboItems(*m_fileTypes));
    values.ShowReport = m_showReport->IsChecked();
    m_settingsStore->Save(values);
}

void MainWindow::TakeRunSettings() {
    CurrentFilter = m_fileTypes->GetValue();
    WorkingDir = m_fromWhere->GetValue();
    IncludeSubdirectories = m_includeSubdirs->IsChecked();
}

void MainWindow::UpdateRecentLists() {
    MoveToTop(*m_fileTypes, CurrentFilter);
    MoveToTop(*m_fromWhere, WorkingDir);
}

}  // namespace brevanto
