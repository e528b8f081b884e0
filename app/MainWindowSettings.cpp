// SPDX-License-Identifier: MIT
// The settings in the window: applied at start, taken at a run's start, saved on closing.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>

#include "app/DisplayText.h"
#include "app/FileList.h"
#include "app/MainWindow.h"

namespace brevanto {

namespace {

// Moves the window's settings between m_settings and the controls, in both directions.
// ApplySettings fills the controls; TakeRunSettings and SaveSettings read them back, the first
// also putting the texts in use at the top of their recent lists, the second handing the result to
// the settings store. The options have a pair of their own, ApplyOptionSettings and
// ReadOptionControls, which these methods call. The recent lists are read from the combo boxes'
// items, so what the boxes hold replaces what m_settings held.
std::vector<wxString> ComboItems(const wxComboBox& combo) {
    std::vector<wxString> items;
    for (unsigned int i = 0; i < combo.GetCount(); ++i) {
        items.push_back(combo.GetString(i));
    }
    return items;
}

void ShowItems(wxComboBox& combo, const std::vector<wxString>& items) {
    // Replacing the items keeps the text in the field.
    const wxString text = combo.GetValue();
    combo.Set(wxArrayString(items.size(), items.data()));
    // ChangeValue, unlike SetValue, sends no text event, so refilling the list is not taken for
    // typing.
    combo.ChangeValue(text);
}

// Puts `text` at the top of a recent list of at most ten entries. A longer list, which only a
// stored list can give, is not trimmed.
void MoveToTop(std::vector<wxString>& list, const wxString& text) {
    // Letter case is ignored: the entry goes, written as now typed.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->IsSameAs(text, false)) {
            // Erasing invalidates `it`, so the loop must end here. `text` must not refer to an
            // entry of `list`, which would be gone before the insert below.
            list.erase(it);
            break;
        }
    }
    // Tested after the erase: ten entries with `text` among them are nine by now and lose no
    // other, while ten without it lose the last, so both end at ten.
    if (list.size() == 10) {
        list.pop_back();
    }
    list.insert(list.begin(), text);
}

}  // namespace

void MainWindow::ApplySettings() {
    const Settings& s = m_settings;
    m_fileTypes->SetValue(s.fileTypes);
    m_fromWhere->SetValue(s.startFolder);
    m_fileList->SetStartFolder(TextToBytes(s.startFolder));
    // A number outside the known kinds selects nothing. SaveSettings can store such a number
    // itself: GetSelection gives wxNOT_FOUND when nothing is selected.
    const bool known = s.commandKind >= 0 && s.commandKind < kCriterionKindCount;
    m_commandKind->SetSelection(known ? s.commandKind : wxNOT_FOUND);
    SetCriteriaLayout(s.commandKind);
    m_showFolderTree->SetValue(s.showFolderTree);
    ShowFolderTree(s.showFolderTree);
    m_includeSubfolders->SetValue(s.includeSubfolders);
    m_showReport->SetValue(s.showReport);
    ShowItems(*m_fromWhere, s.recentFolders);
    ShowItems(*m_fileTypes, s.recentFileTypes);
    ApplyOptionSettings();
}

void MainWindow::ApplyOptionSettings() {
    const Settings& s = m_settings;
    m_matchCase->SetValue(s.matchCase);
    m_wholeWord->SetValue(s.wholeWord);
    m_regex->SetValue(s.regex);
    m_exclude->SetValue(s.exclude);
    ShowItems(*m_exclude, s.recentExcludes);
    m_includeVcs->SetValue(s.includeVcs);
    m_gitignore->SetValue(s.gitignore);
    m_followLinks->SetValue(s.followLinks);
    m_editBinary->SetValue(s.editBinary);
}

// Only reads: an exclude text typed but never used in a run is saved as the current value, not as
// a recent entry.
void MainWindow::ReadOptionControls() {
    Settings& s = m_settings;
    s.matchCase = m_matchCase->IsChecked();
    s.wholeWord = m_wholeWord->IsChecked();
    s.regex = m_regex->IsChecked();
    s.exclude = m_exclude->GetValue();
    s.recentExcludes = ComboItems(*m_exclude);
    s.includeVcs = m_includeVcs->IsChecked();
    s.gitignore = m_gitignore->IsChecked();
    s.followLinks = m_followLinks->IsChecked();
    s.editBinary = m_editBinary->IsChecked();
}

void MainWindow::SaveSettings() {
    Settings& s = m_settings;
    s.startFolder = m_fromWhere->GetValue();
    s.commandKind = m_commandKind->GetSelection();
    s.showFolderTree = m_showFolderTree->IsChecked();
    s.fileTypes = m_fileTypes->GetValue();
    s.includeSubfolders = m_includeSubfolders->IsChecked();
    s.recentFolders = ComboItems(*m_fromWhere);
    s.recentFileTypes = ComboItems(*m_fileTypes);
    s.showReport = m_showReport->IsChecked();
    ReadOptionControls();
    // Without m_place the window placement already in the settings is saved again unchanged.
    if (m_place) {
        s.mainWindow = m_place->Current();
    }
    m_settingsStore->Save(s);
}

void MainWindow::TakeRunSettings() {
    Settings& s = m_settings;
    s.fileTypes = m_fileTypes->GetValue();
    s.startFolder = m_fromWhere->GetValue();
    s.includeSubfolders = m_includeSubfolders->IsChecked();
    s.recentFileTypes = ComboItems(*m_fileTypes);
    s.recentFolders = ComboItems(*m_fromWhere);
    MoveToTop(s.recentFileTypes, s.fileTypes);
    MoveToTop(s.recentFolders, s.startFolder);
    ShowItems(*m_fileTypes, s.recentFileTypes);
    ShowItems(*m_fromWhere, s.recentFolders);
    // The text in use is now item 0, so the selection agrees with the field.
    m_fileTypes->SetSelection(0);
    m_fromWhere->SetSelection(0);
    // Must come before the test below, as it fills both s.exclude and s.recentExcludes.
    ReadOptionControls();
    // No exclude patterns is no entry of the list.
    if (!s.exclude.empty()) {
        MoveToTop(s.recentExcludes, s.exclude);
        ShowItems(*m_exclude, s.recentExcludes);
        m_exclude->SetSelection(0);
    }
}

}  // namespace brevanto
