// File selection in the main window: Add files, the commands on the two lists, their menus,
// and the directory tree.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/DisplayText.h"
#include "app/FileListCtrl.h"
#include "app/Ids.h"
#include "app/ListCommands.h"
#include "app/MainDlg.h"
#include "app/OpenFile.h"
#include "selection/CollectRun.h"
#include "selection/DirTreeCtrl.h"

namespace brevanto {

namespace {

// Connects the window's buttons, keys and menus to the commands on its two lists, starts
// collections and follows the directory tree. A command has one handler however it is asked for,
// and the handlers that delete files also renew the count in the status bar. Add files waits for
// the previous worker, copies the controls into the settings members and starts a new worker with
// options built from them. WorkingDir is shared: the tree writes it, the From where combo shows it
// and a collection starts from it.
bool IsWithin(const wxWindow* window, const wxWindow* ancestor) {
    for (; window != nullptr; window = window->GetParent()) {
        if (window == ancestor) {
            return true;
        }
    }
    return false;
}

// The Delete key of the numeric keypad has a key code of its own.
bool IsDeleteKey(const wxListEvent& event) {
    const int key = event.GetKeyCode();
    return key == WXK_DELETE || key == WXK_NUMPAD_DELETE;
}

// Appends the Help and About items that every context menu ends with.
void AppendHelpItems(wxMenu& menu) {
    menu.Append(ids::HelpIndex, "&Help\tF1");
    menu.AppendSeparator();
    menu.Append(ids::About, "&About...");
}

}  // namespace

void CMainDlg::BindFileSelectionHandlers() {
    m_addFiles->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddFiles(); });
    m_useExplorer->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnUseExplorer(); });
    m_dirTree->Bind(wxEVT_TREE_SEL_CHANGED, &CMainDlg::OnTreeSelChanged, this);
    m_up->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveCriterionUp(); });
    m_down->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveCriterionDown(); });

    // Binding by id on the frame lets the menu bar and the context menus share a handler, since
    // PopupMenu sends a popup's commands to the window that shows it. The inner lambda copies
    // `handler` because this one is gone when the event arrives.
    const auto command = [this](int id, void (CMainDlg::*handler)()) {
        Bind(
            wxEVT_MENU, [this, handler](wxCommandEvent&) { (this->*handler)(); }, id);
    };
    command(ids::SelectAllFiles, &CMainDlg::OnSelectAllFiles);
    command(ids::DeleteAllFiles, &CMainDlg::OnDeleteAllFiles);
    command(ids::DeleteSelectedFiles, &CMainDlg::OnDeleteSelectedFiles);
    command(ids::DeleteSelectedCriteria, &CMainDlg::OnDeleteSelectedCriteria);
    command(ids::SelectAllCriteria, &CMainDlg::OnSelectAllCriteria);
    command(ids::DeleteAllCriteria, &CMainDlg::OnDeleteAllCriteria);
    command(ids::OpenFile, &CMainDlg::OnOpenFile);
    command(ids::MoveUp, &CMainDlg::MoveCriterionUp);
    command(ids::MoveDown, &CMainDlg::MoveCriterionDown);

    m_fileList->Bind(wxEVT_LIST_KEY_DOWN, &CMainDlg::OnFileListKeyDown, this);
    m_criteriaList->Bind(wxEVT_LIST_KEY_DOWN, &CMainDlg::OnCriteriaListKeyDown, this);
    m_fileList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CMainDlg::OnFileListDblClk, this);
    m_criteriaList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CMainDlg::OnCriteriaListDblClk, this);
    Bind(wxEVT_CONTEXT_MENU, &CMainDlg::OnContextMenu, this);
    Bind(wxEVT_MENU_OPEN, &CMainDlg::OnInitMenu, this);
}

// --- Add files -------------------------------------------------------------------------------

void CMainDlg::OnAddFiles() {
    // The button doubles as the busy flag: EnableRunControls(false) below grays it. The test
    // matters for calls that do not come from a click.
    if (!m_addFiles->IsEnabled()) {
        return;  // a collection or an edit run is active
    }
    // A stopped worker may still be finishing, and a finished one enables the buttons a moment
    // before it ends.
    m_hThread.Wait();
    // Only after the wait: clearing the flag earlier could let a stopped worker that still polls
    // it carry on.
    m_collect.ResetStop();
    // Must come before the options are filled, as they are read from the members this call sets.
    TakeRunSettings();
    UpdateRecentLists();
    EnableRunControls(false);

    CollectOptions options;
    options.startDir = TextToBytes(WorkingDir);
    options.fileTypes = TextToBytes(CurrentFilter);
    options.includeSubdirectories = IncludeSubdirectories;
    m_collect.Start(m_hThread, std::move(options));
}

void CMainDlg::OnOpenFile() {
    const long first = m_fileList->FirstSelected();
    // With several rows selected the first one opens. The -1 for no selection has to be caught
    // before the cast, which would turn it into a huge index.
    if (first == -1) {
        return;
    }
    OpenInDefaultApplication(m_fileList->Path(static_cast<std::size_t>(first)));
}

// --- The two lists ---------------------------------------------------------------------------

void CMainDlg::OnDeleteSelectedFiles() {
    m_fileList->DeleteSelected();
    ShowFileCount();
}

void CMainDlg::OnDeleteAllFiles() {
    m_fileList->DeleteAll();
    ShowFileCount();
}

void CMainDlg::OnSelectAllFiles() {
    SelectAllItems(*m_fileList);
}

void CMainDlg::OnDeleteSelectedCriteria() {
    DeleteSelectedItems(*m_criteriaList);
}

void CMainDlg::OnDeleteAllCriteria() {
    m_criteriaList->DeleteAllItems();
}

void CMainDlg::OnSelectAllCriteria() {
    SelectAllItems(*m_criteriaList);
}

// The menus offer a move for exactly one selected row, but the Up and Down buttons call it
// whatever the selection is.
void CMainDlg::MoveCriterionUp() {
    MoveFirstSelectedItem(*m_criteriaList, -1);
}

void CMainDlg::MoveCriterionDown() {
    MoveFirstSelectedItem(*m_criteriaList, +1);
}

void CMainDlg::OnFileListKeyDown(wxListEvent& event) {
    if (IsDeleteKey(event)) {
        OnDeleteSelectedFiles();
    } else {
        // Keys not handled here go on to the list's own handling, such as moving through the rows.
        event.Skip();
    }
}

void CMainDlg::OnCriteriaListKeyDown(wxListEvent& event) {
    if (IsDeleteKey(event)) {
        OnDeleteSelectedCriteria();
    } else {
        event.Skip();
    }
}

void CMainDlg::OnFileListDblClk(wxListEvent&) {
    OnOpenFile();
}

// The activated row is not looked at: this is the same command as the Delete key, and it works on
// the selection.
void CMainDlg::OnCriteriaListDblClk(wxListEvent&) {
    OnDeleteSelectedCriteria();
}

// --- Menus -----------------------------------------------------------------------------------

std::unique_ptr<wxMenu> CMainDlg::MakeContextMenu(wxWindow* target) const {
    // GTK menus draw no item in bold: the default item is the first one instead.
    auto menu = std::make_unique<wxMenu>();
    // The event may come from a child window inside the list control, so the parents are searched
    // instead of comparing the target itself.
    if (IsWithin(target, m_fileList)) {
        menu->Append(ids::OpenFile, "Open");
        menu->AppendSeparator();
        menu->Append(ids::DeleteSelectedFiles, "&Delete Selected Files");
        menu->AppendSeparator();
        menu->Append(ids::SelectAllFiles, "&Select All Files");
        menu->Append(ids::DeleteAllFiles, "Delete &All Files");
        menu->AppendSeparator();
        AppendHelpItems(*menu);
        // Enable finds an item by its id, so it has to follow the Append calls. Open needs no such
        // line, as OnOpenFile does nothing without a selection.
        menu->Enable(ids::DeleteSelectedFiles, m_fileList->GetSelectedItemCount() > 0);
    } else if (IsWithin(target, m_criteriaList)) {
        const int selected = m_criteriaList->GetSelectedItemCount();
        menu->Append(ids::DeleteSelectedCriteria, "&Delete Selected Criteria");
        menu->AppendSeparator();
        menu->Append(ids::MoveUp, "Move &Up");
        menu->Append(ids::MoveDown, "Move Do&wn");
        menu->AppendSeparator();
        menu->Append(ids::SelectAllCriteria, "&Select All Criteria");
        menu->Append(ids::DeleteAllCriteria, "Delete &All Criteria");
        menu->AppendSeparator();
        AppendHelpItems(*menu);
        menu->Enable(ids::DeleteSelectedCriteria, selected > 0);
        // A move concerns a single row: with 0 or 2 criteria selected both moves are grayed, while
        // deleting is possible from 1 upwards.
        menu->Enable(ids::MoveUp, selected == 1);
        menu->Enable(ids::MoveDown, selected == 1);
    } else {
        AppendHelpItems(*menu);
    }
    return menu;
}

void CMainDlg::OnContextMenu(wxContextMenuEvent& event) {
    // A source that is not a window gives null, which IsWithin finds inside nothing, so the menu
    // then holds just Help and About.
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

void CMainDlg::ShowContextMenu(wxMenu& menu, const wxPoint& screenPoint) {
    // The event's point is in screen coordinates, PopupMenu takes client ones. It returns once the
    // menu is dismissed, so the caller can own the menu and destroy it afterwards.
    PopupMenu(&menu, ScreenToClient(screenPoint));
}

void CMainDlg::OnInitMenu(wxMenuEvent& event) {
    // Lets the frame's own handling of an opening menu run as well.
    event.Skip();
    UpdateMenuBarItems();
}

void CMainDlg::UpdateMenuBarItems() {
    wxMenuBar* bar = GetMenuBar();
    if (bar == nullptr) {
        return;
    }
    const int criteria = m_criteriaList->GetSelectedItemCount();
    bar->Enable(ids::DeleteSelectedFiles, m_fileList->GetSelectedItemCount() > 0);
    bar->Enable(ids::MoveUp, criteria == 1);
    bar->Enable(ids::MoveDown, criteria == 1);
    bar->Enable(ids::DeleteSelectedCriteria, criteria > 0);
}

// --- The directory tree ----------------------------------------------------------------------

void CMainDlg::SetUseExplorer(bool on) {
    // Changing the tree's selection can call OnTreeSelChanged, which overwrites WorkingDir, so the
    // value is kept here and put back after the tree has settled.
    const wxString workingDir = WorkingDir;
    if (on) {
        const wxBusyCursor busy;
        m_dirTree->Enable();
        // The tree is filled before SelectPath, which needs items to select. The busy cursor lasts
        // to the end of this block.
        m_dirTree->FillTree();
        m_dirTree->SelectPath(TextToBytes(WorkingDir));
    } else {
        m_dirTree->DeleteAllItems();
        m_dirTree->Disable();
    }
    WorkingDir = workingDir;
    m_fromWhere->SetValue(WorkingDir);
}

void CMainDlg::OnUseExplorer() {
    SetUseExplorer(m_useExplorer->IsChecked());
}

void CMainDlg::OnTreeSelChanged(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    // The tree selects its hidden top by itself when nothing else is selected: that is no
    // folder and leaves the start directory alone.
    if (m_dirTree->GetItemName(item).empty()) {
        return;
    }
    WorkingDir = DisplayText(m_dirTree->GetItemPath(item));
    // The combo has to follow, because the next run start takes the directory from its text.
    m_fromWhere->SetValue(WorkingDir);
}

}  // namespace brevanto
