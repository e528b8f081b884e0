// SPDX-License-Identifier: MIT
// File selection in the main window: Add files, the commands on the two lists, the menu bar
// and the context menus, and the directory tree.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <functional>

#include "app/CommandList.h"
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

// The items of the File menu, also the file list's context menu.
void AppendFileItems(wxMenu& menu) {
    menu.Append(ids::OpenFile, "Open");
    menu.Append(ids::OpenContainingFolder, "Open Containing &Folder");
    menu.AppendSeparator();
    menu.Append(ids::DeleteSelectedFiles, "&Delete Selected Files\tDelete");
    menu.AppendSeparator();
    menu.Append(ids::SelectAllFiles, "&Select All Files\tCtrl+A");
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

// Appends the Help and About items that every context menu ends with.
void AppendHelpItems(wxMenu& menu) {
    menu.Append(ids::HelpIndex, "&Help\tF1");
    menu.AppendSeparator();
    menu.Append(ids::About, "&About...");
}

}  // namespace

void MainWindow::BindFileSelectionHandlers() {
    m_addFiles->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddFiles(); });
    m_showFolderTree->Bind(wxEVT_CHECKBOX,
                           [this](wxCommandEvent& event) { ShowFolderTree(event.IsChecked()); });
    // A recent folder picked in From where opens in the tree at once.
    m_fromWhere->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
        event.Skip();
        if (m_settings.showFolderTree) {
            CallAfter([this] { FollowStartFolder(); });
        }
    });
    m_folderTree->Bind(wxEVT_TREE_SEL_CHANGED, &MainWindow::OnTreeSelChanged, this);
    m_up->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveCriterion(-1); });
    m_down->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveCriterion(+1); });

    const auto command = [this](int id, std::function<void()> handler) {
        Bind(
            wxEVT_MENU, [handler = std::move(handler)](wxCommandEvent&) { handler(); }, id);
    };
    command(ids::SelectAllFiles, [this] { m_fileList->SelectAllRows(); });
    command(ids::DeleteAllFiles, [this] { OnDeleteAllFiles(); });
    command(ids::DeleteSelectedFiles, [this] { OnDeleteSelectedFiles(); });
    command(ids::DeleteSelectedCriteria, [this] { OnDeleteSelectedCriteria(); });
    command(ids::SelectAllCriteria, [this] { m_commandList->SelectAllRows(); });
    command(ids::DeleteAllCriteria, [this] {
        m_commands.clear();
        m_commandList->ShowCommands();
    });
    command(ids::OpenFile, [this] { OnOpenFile(); });
    command(ids::OpenContainingFolder, [this] { OnOpenContainingFolder(); });
    command(ids::MoveUp, [this] { MoveCriterion(-1); });
    command(ids::MoveDown, [this] { MoveCriterion(+1); });

    // A double-click opens a file; on a command it deletes every selected command.
    m_fileList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { OnOpenFile(); });
    m_commandList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED,
                        [this](wxDataViewEvent&) { OnDeleteSelectedCriteria(); });
    Bind(wxEVT_CONTEXT_MENU, &MainWindow::OnContextMenu, this);
    // A right-click on a list's rows: the list's menu at the mouse.
    for (RowList* list :
         {static_cast<RowList*>(m_fileList), static_cast<RowList*>(m_commandList)}) {
        list->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this, list](wxDataViewEvent&) {
            std::unique_ptr<wxMenu> menu = MakeContextMenu(list);
            ShowContextMenu(*menu, wxGetMousePosition());
        });
    }
}

// --- Add files -------------------------------------------------------------------------------

void MainWindow::OnAddFiles() {
    if (m_activity != Activity::Idle) {
        return;
    }
    TakeRunSettings();
    m_fileList->SetStartFolder(TextToBytes(m_settings.startFolder));
    if (m_settings.showFolderTree) {
        FollowStartFolder();
    }
    CollectOptions options;
    options.startDir = TextToBytes(m_settings.startFolder);
    options.fileTypes = TextToBytes(m_settings.fileTypes);
    options.includeSubdirectories = m_settings.includeSubfolders;
    options.exclude = TextToBytes(m_settings.exclude);
    options.includeVcs = m_settings.includeVcs;
    options.gitignore = m_settings.gitignore;
    options.followLinks = m_settings.followLinks;
    // Its files are edited only where they are still reached from inside the start folder.
    std::error_code error;
    std::string prefix = StartPrefix(options.startDir, error);
    const auto known =
        std::find_if(m_collectedRoots.begin(), m_collectedRoots.end(),
                     [&prefix](const CollectedRoot& root) { return root.prefix == prefix; });
    if (known != m_collectedRoots.end()) {
        known->followLinks = known->followLinks || options.followLinks;
    } else if (!prefix.empty()) {
        m_collectedRoots.push_back({std::move(prefix), options.followLinks});
    }
    SetActivity(Activity::Collecting);
    m_collect.Start(std::move(options));
}

void MainWindow::OnOpenFile() {
    const long first = m_fileList->FirstSelectedRow();
    if (first != -1) {
        OpenOrSayWhy(this,
                     std::filesystem::path(m_fileList->Path(static_cast<std::size_t>(first))));
    }
}

void MainWindow::OnOpenContainingFolder() {
    const long first = m_fileList->FirstSelectedRow();
    if (first != -1) {
        OpenOrSayWhy(this, ContainingFolder(std::filesystem::path(
                               m_fileList->Path(static_cast<std::size_t>(first)))));
    }
}

// --- The two lists ---------------------------------------------------------------------------

void MainWindow::OnDeleteSelectedFiles() {
    m_fileList->DeleteSelected();
    ShowFileCount();
}

void MainWindow::OnDeleteAllFiles() {
    m_fileList->DeleteAll();
    m_collectedRoots.clear();
    m_namedPaths.clear();
    ShowFileCount();
}

void MainWindow::OnDeleteSelectedCriteria() {
    DeleteSelectedItems(*m_commandList, m_commands);
}

void MainWindow::MoveCriterion(int direction) {
    MoveFirstSelectedItem(*m_commandList, m_commands, direction);
}

bool MainWindow::DeleteByKey(wxWindow* focus, int key) {
    if (key != WXK_DELETE && key != WXK_NUMPAD_DELETE) {
        return false;
    }
    if (IsWithin(focus, m_fileList)) {
        OnDeleteSelectedFiles();
        return true;
    }
    if (IsWithin(focus, m_commandList)) {
        OnDeleteSelectedCriteria();
        return true;
    }
    return false;
}

// --- Menus -----------------------------------------------------------------------------------

void MainWindow::CreateMenuBar() {
    auto* file = new wxMenu;
    AppendFileItems(*file);
    file->AppendSeparator();
    file->Append(ids::GoCommand, "&Go\tCtrl+Return");
    file->Append(ids::UndoLastRun, UndoLabel());
    file->AppendCheckItem(ids::SyncRecords, "S&ync Records to Disk",
                          "Each run's undo record reaches the disk before a file is rewritten: "
                          "safe from power loss, but slower");
    file->AppendSeparator();
    file->Append(wxID_EXIT, "&Quit\tCtrl+Q");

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
}

std::unique_ptr<wxMenu> MainWindow::MakeContextMenu(wxWindow* target) {
    // GTK menus draw no item in bold: the default item is the first one instead.
    auto menu = std::make_unique<wxMenu>();
    if (IsWithin(target, m_fileList)) {
        AppendFileItems(*menu);
        menu->AppendSeparator();
    } else if (IsWithin(target, m_commandList)) {
        AppendCriteriaItems(*menu);
        menu->AppendSeparator();
    }
    AppendHelpItems(*menu);
    // Its items enabled as they apply now, by the window's update handlers.
    menu->UpdateUI(this);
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

// --- The directory tree ----------------------------------------------------------------------

void MainWindow::ShowFolderTree(bool on) {
    // The folder typed in From where is the start folder either way: the tree opens at it, and
    // it stays in the field when the tree goes.
    m_settings.startFolder = m_fromWhere->GetValue();
    m_settings.showFolderTree = on;
    if (on) {
        m_folderTree->FillTree();
        FollowStartFolder();
    } else {
        m_folderTree->Clear();
    }
    RefreshControls();
}

void MainWindow::FollowStartFolder() {
    const std::string typed = TextToBytes(m_fromWhere->GetValue());
    const wxTreeItemId selected = m_folderTree->GetSelection();
    if (!m_folderTree->IsOpeningPath() && selected.IsOk() &&
        m_folderTree->GetItemPath(selected) == typed) {
        return;
    }
    m_folderTree->SelectPath(typed);
}

void MainWindow::OnTreeSelChanged(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    // The tree selects its hidden top by itself when nothing else is selected: that is no
    // folder. Opening the tree at the start folder leaves the start folder as it was typed.
    if (m_folderTree->GetItemName(item).empty() || m_folderTree->IsOpeningPath()) {
        return;
    }
    m_settings.startFolder = DisplayText(m_folderTree->GetItemPath(item));
    m_fromWhere->SetValue(m_settings.startFolder);
}

}  // namespace brevanto
