// File selection in the main window: Add files, the commands on the two lists, the menu bar
// and the context menus, and the directory tree.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/DisplayText.h"
#include "app/FileList.h"
#include "app/FolderTree.h"
#include "app/Ids.h"
#include "app/ListCommands.h"
#include "app/MainWindow.h"
#include "app/OpenFile.h"
#include "selection/CollectRun.h"

namespace brevanto {

namespace {

bool IsWithin(const wxWindow* window, const wxWindow* ancestor) {
    for (; window != nullptr; window = window->GetParent()) {
        if (window == ancestor) {
            return true;
        }
    }
    return false;
}

bool IsDeleteKey(const wxListEvent& event) {
    const int key = event.GetKeyCode();
    return key == WXK_DELETE || key == WXK_NUMPAD_DELETE;
}

// The items of the File menu, also the file list's context menu.
void AppendFileItems(wxMenu& menu) {
    menu.Append(ids::OpenFile, "Open");
    menu.AppendSeparator();
    menu.Append(ids::DeleteSelectedFiles, "&Delete Selected Files");
    menu.AppendSeparator();
    menu.Append(ids::SelectAllFiles, "&Select All Files");
    menu.Append(ids::DeleteAllFiles, "Delete &All Files");
}

// The items of the Criteria menu, also the criteria list's context menu.
void AppendCriteriaItems(wxMenu& menu) {
    menu.Append(ids::DeleteSelectedCriteria, "&Delete Selected Criteria");
    menu.AppendSeparator();
    menu.Append(ids::MoveUp, "Move &Up");
    menu.Append(ids::MoveDown, "Move Do&wn");
    menu.AppendSeparator();
    menu.Append(ids::SelectAllCriteria, "&Select All Criteria");
    menu.Append(ids::DeleteAllCriteria, "Delete &All Criteria");
}

// Enables the file items that apply to the file list's selection. `Menu` is a wxMenu holding
// those items or the menu bar.
template <typename Menu>
void EnableFileItems(Menu& menu, const wxListCtrl& files) {
    menu.Enable(ids::DeleteSelectedFiles, files.GetSelectedItemCount() > 0);
}

// Enables the criteria items that apply to the criteria list's selection.
template <typename Menu>
void EnableCriteriaItems(Menu& menu, const wxListCtrl& criteria) {
    const int selected = criteria.GetSelectedItemCount();
    menu.Enable(ids::DeleteSelectedCriteria, selected > 0);
    menu.Enable(ids::MoveUp, selected == 1);
    menu.Enable(ids::MoveDown, selected == 1);
}

// Appends the Help and About items that every context menu ends with.
void AppendHelpItems(wxMenu& menu) {
    menu.Append(ids::HelpIndex, "&Help\tF1");
    menu.AppendSeparator();
    menu.Append(ids::About, "&About...");
}

}  // namespace

void MainWindow::BindFileSelectionHandlers() {
    m_addFiles->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddFiles(); });
    m_useExplorer->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnUseExplorer(); });
    m_dirTree->Bind(wxEVT_TREE_SEL_CHANGED, &MainWindow::OnTreeSelChanged, this);
    m_up->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveCriterionUp(); });
    m_down->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveCriterionDown(); });

    const auto command = [this](int id, void (MainWindow::*handler)()) {
        Bind(
            wxEVT_MENU, [this, handler](wxCommandEvent&) { (this->*handler)(); }, id);
    };
    command(ids::SelectAllFiles, &MainWindow::OnSelectAllFiles);
    command(ids::DeleteAllFiles, &MainWindow::OnDeleteAllFiles);
    command(ids::DeleteSelectedFiles, &MainWindow::OnDeleteSelectedFiles);
    command(ids::DeleteSelectedCriteria, &MainWindow::OnDeleteSelectedCriteria);
    command(ids::SelectAllCriteria, &MainWindow::OnSelectAllCriteria);
    command(ids::DeleteAllCriteria, &MainWindow::OnDeleteAllCriteria);
    command(ids::OpenFile, &MainWindow::OnOpenFile);
    command(ids::MoveUp, &MainWindow::MoveCriterionUp);
    command(ids::MoveDown, &MainWindow::MoveCriterionDown);

    m_fileList->Bind(wxEVT_LIST_KEY_DOWN, &MainWindow::OnFileListKeyDown, this);
    m_criteriaList->Bind(wxEVT_LIST_KEY_DOWN, &MainWindow::OnCriteriaListKeyDown, this);
    m_fileList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &MainWindow::OnFileListDblClk, this);
    m_criteriaList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &MainWindow::OnCriteriaListDblClk, this);
    Bind(wxEVT_CONTEXT_MENU, &MainWindow::OnContextMenu, this);
    Bind(wxEVT_MENU_OPEN, &MainWindow::OnInitMenu, this);
}

// --- Add files -------------------------------------------------------------------------------

void MainWindow::OnAddFiles() {
    if (!m_addFiles->IsEnabled()) {
        return;  // a collection or an edit run is active
    }
    // A stopped worker may still be finishing, and a finished one enables the buttons a moment
    // before it ends.
    m_hThread.Wait();
    m_collect.ResetStop();
    TakeRunSettings();
    UpdateRecentLists();
    EnableRunControls(false);

    CollectOptions options;
    options.startDir = TextToBytes(WorkingDir);
    options.fileTypes = TextToBytes(CurrentFilter);
    options.includeSubdirectories = IncludeSubdirectories;
    m_collect.Start(m_hThread, std::move(options));
}

void MainWindow::OnOpenFile() {
    const long first = m_fileList->FirstSelected();
    if (first == -1) {
        return;
    }
    OpenInDefaultApplication(
        std::filesystem::path(m_fileList->Path(static_cast<std::size_t>(first))));
}

// --- The two lists ---------------------------------------------------------------------------

void MainWindow::OnDeleteSelectedFiles() {
    m_fileList->DeleteSelected();
    ShowFileCount();
}

void MainWindow::OnDeleteAllFiles() {
    m_fileList->DeleteAll();
    ShowFileCount();
}

void MainWindow::OnSelectAllFiles() {
    SelectAllItems(*m_fileList);
}

void MainWindow::OnDeleteSelectedCriteria() {
    DeleteSelectedItems(*m_criteriaList);
}

void MainWindow::OnDeleteAllCriteria() {
    m_criteriaList->DeleteAllItems();
}

void MainWindow::OnSelectAllCriteria() {
    SelectAllItems(*m_criteriaList);
}

void MainWindow::MoveCriterionUp() {
    MoveFirstSelectedItem(*m_criteriaList, -1);
}

void MainWindow::MoveCriterionDown() {
    MoveFirstSelectedItem(*m_criteriaList, +1);
}

void MainWindow::OnFileListKeyDown(wxListEvent& event) {
    if (IsDeleteKey(event)) {
        OnDeleteSelectedFiles();
    } else {
        event.Skip();
    }
}

void MainWindow::OnCriteriaListKeyDown(wxListEvent& event) {
    if (IsDeleteKey(event)) {
        OnDeleteSelectedCriteria();
    } else {
        event.Skip();
    }
}

void MainWindow::OnFileListDblClk(wxListEvent&) {
    OnOpenFile();
}

void MainWindow::OnCriteriaListDblClk(wxListEvent&) {
    OnDeleteSelectedCriteria();
}

// --- Menus -----------------------------------------------------------------------------------

void MainWindow::CreateMenuBar() {
    auto* file = new wxMenu;
    AppendFileItems(*file);

    auto* criteria = new wxMenu;
    AppendCriteriaItems(*criteria);

    auto* help = new wxMenu;
    help->Append(ids::HelpIndex, "&Index\tF1");
    help->AppendSeparator();
    help->Append(ids::About, "&About...");

    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(criteria, "&Criteria");
    bar->Append(help, "&Help");
    SetMenuBar(bar);
    bar->Enable(ids::MoveUp, false);
    bar->Enable(ids::MoveDown, false);
}

std::unique_ptr<wxMenu> MainWindow::MakeContextMenu(wxWindow* target) const {
    // GTK menus draw no item in bold: the default item is the first one instead.
    auto menu = std::make_unique<wxMenu>();
    if (IsWithin(target, m_fileList)) {
        AppendFileItems(*menu);
        menu->AppendSeparator();
        AppendHelpItems(*menu);
        EnableFileItems(*menu, *m_fileList);
    } else if (IsWithin(target, m_criteriaList)) {
        AppendCriteriaItems(*menu);
        menu->AppendSeparator();
        AppendHelpItems(*menu);
        EnableCriteriaItems(*menu, *m_criteriaList);
    } else {
        AppendHelpItems(*menu);
    }
    return menu;
}

void MainWindow::OnContextMenu(wxContextMenuEvent& event) {
    auto* target = dynamic_cast<wxWindow*>(event.GetEventObject());
    for (const wxWindow* edit :
         {static_cast<wxWindow*>(m_fileTypes), static_cast<wxWindow*>(m_fromWhere),
          static_cast<wxWindow*>(m_thisEdit), static_cast<wxWindow*>(m_withEdit)}) {
        if (IsWithin(target, edit)) {
            event.Skip();  // text fields keep their own menu (cut, copy, paste)
            return;
        }
    }
    std::unique_ptr<wxMenu> menu = MakeContextMenu(target);
    wxPoint point = event.GetPosition();
    if (point == wxDefaultPosition) {
        // Asked for from the keyboard: the menu opens at the mouse cursor.
        point = wxGetMousePosition();
    }
    ShowContextMenu(*menu, point);
}

void MainWindow::ShowContextMenu(wxMenu& menu, const wxPoint& screenPoint) {
    PopupMenu(&menu, ScreenToClient(screenPoint));
}

void MainWindow::OnInitMenu(wxMenuEvent& event) {
    event.Skip();
    UpdateMenuBarItems();
}

void MainWindow::UpdateMenuBarItems() {
    wxMenuBar* bar = GetMenuBar();
    if (bar == nullptr) {
        return;
    }
    EnableFileItems(*bar, *m_fileList);
    EnableCriteriaItems(*bar, *m_criteriaList);
}

// --- The directory tree ----------------------------------------------------------------------

void MainWindow::SetUseExplorer(bool on) {
    const wxString workingDir = WorkingDir;
    if (on) {
        const wxBusyCursor busy;
        m_dirTree->Enable();
        m_dirTree->FillTree();
        m_dirTree->SelectPath(TextToBytes(WorkingDir));
    } else {
        m_dirTree->DeleteAllItems();
        m_dirTree->Disable();
    }
    WorkingDir = workingDir;
    m_fromWhere->SetValue(WorkingDir);
}

void MainWindow::OnUseExplorer() {
    SetUseExplorer(m_useExplorer->IsChecked());
}

void MainWindow::OnTreeSelChanged(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    // The tree selects its hidden top by itself when nothing else is selected: that is no
    // folder and leaves the start directory alone.
    if (m_dirTree->GetItemName(item).empty()) {
        return;
    }
    WorkingDir = DisplayText(m_dirTree->GetItemPath(item));
    m_fromWhere->SetValue(WorkingDir);
}

}  // namespace brevanto
