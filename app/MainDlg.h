// The main window: file selection on the left, the file list and the criteria editor on the
// right, a status bar with a progress bar at the bottom, and a menu bar.
#pragma once

#include <wx/frame.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CollectRunner.h"
#include "app/CommandText.h"
#include "app/EditRunner.h"
#include "app/GuiThread.h"
#include "app/RunView.h"
#include "app/Settings.h"
#include "engine/FileStatus.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxGauge;
class wxImageList;
class wxContextMenuEvent;
class wxListCtrl;
class wxListEvent;
class wxMenu;
class wxMenuEvent;
class wxPanel;
class wxStaticText;
class wxTextCtrl;
class wxTreeEvent;

namespace brevanto {

class CDirTreeCtrl;
class CFileListCtrl;

// A frame that behaves as a fixed-size dialog: tab traversal through its panel, Enter
// dispatched by the focused control group (OnOK), Escape ending it without saving (OnCancel).
class CMainDlg : public wxFrame, public CRunView {
public:
    // Loads the settings from the per-user store; the window itself is made by OpenWindow.
    CMainDlg();
    // The same over a given settings store (tests).
    explicit CMainDlg(std::unique_ptr<CSettingsStore> store);
    ~CMainDlg() override;

    // Creates the window and its controls and applies the settings, with the splash on screen
    // meanwhile. Call once, after changing WorkingDir if the command line names a directory.
    bool OpenWindow();

    // Settings, loaded at construction and saved by the close sequence.
    wxString WorkingDir;
    int CurrentDo = 0;
    bool UseExplorer = false;
    wxString CurrentFilter;
    bool IncludeSubdirectories = false;
    wxString WorkingDirList;
    wxString FilterList;
    bool m_bShowReport = true;

    // Run state shared with the worker of the latest run.
    std::atomic<bool> m_bEditing{false};  // an edit run is active
    CWorkerThread m_hThread;              // the worker of the latest run
    // Collection runs, with the stop flag that a collection worker polls. The flag lives as
    // long as the worker that polls it, even when the window has gone.
    CCollectRunner m_collect{*this};

    // Handed from the edit run to the results report.
    std::vector<std::string> m_reportFiles;
    std::vector<FileStatus> m_reportStatus;

    // Settings.
    void LoadSettings();
    void SaveSettings();
    // Copies the File types and From where texts and the Include Subdirectories state into
    // their members, as a run start does.
    void TakeRunSettings();
    // Moves the File types and From where texts to the top of their recent lists.
    void UpdateRecentLists();

    // Criteria editor.
    // Virtual, as are OnAddFiles and OnOpenFile, so the Enter dispatch can be watched alone.
    virtual void OnAddCriterion();
    void SetCriteriaLayout(int kind);
    void OnSelChangeCriterion();
    // The rows of the criteria list, top to bottom.
    std::vector<CriterionRow> CriteriaRows() const;

    // Enter: what it does depends on the control that has the focus (`focus`, or none).
    void OnOK();
    void DispatchEnter(wxWindow* focus);
    // Escape: ends the window without saving, unless a run is active.
    void OnCancel();

    void OnGo();
    // Stops a collection run and puts the run controls into their idle state.
    void OnCancelRun();
    // Runs the results report for the last edit run's hand-off, then empties it.
    void OnShowReport();

    // Collection, the file list and the directory tree.
    virtual void OnAddFiles();
    // Opens the first selected file in the desktop's default application.
    virtual void OnOpenFile();
    // Switches the directory tree on (filled, opened at WorkingDir) or off (empty, disabled);
    // either way WorkingDir stays and goes back into the From where combo.
    void SetUseExplorer(bool on);
    void OnUseExplorer();
    void OnTreeSelChanged(wxTreeEvent& event);

    // The commands on the two lists.
    void OnDeleteSelectedFiles();
    void OnDeleteAllFiles();
    void OnSelectAllFiles();
    void OnDeleteSelectedCriteria();
    void OnDeleteAllCriteria();
    void OnSelectAllCriteria();
    void MoveCriterionUp();
    void MoveCriterionDown();
    void OnFileListKeyDown(wxListEvent& event);
    void OnCriteriaListKeyDown(wxListEvent& event);
    void OnFileListDblClk(wxListEvent& event);
    void OnCriteriaListDblClk(wxListEvent& event);

    // The context menu for a right-click (or the menu key) in `target`: the file list's, the
    // criteria list's, or the one for everywhere else, with its items enabled as they apply
    // now. Its default item comes first.
    std::unique_ptr<wxMenu> MakeContextMenu(wxWindow* target) const;
    void OnContextMenu(wxContextMenuEvent& event);
    // Grays or enables the menu bar's items each time one of its menus opens.
    void OnInitMenu(wxMenuEvent& event);
    void UpdateMenuBarItems();

    void OnHelpIndex();
    void OnAbout();

    // The help page: help.htm in the current directory, else the installed copy; empty when
    // there is none.
    static std::filesystem::path HelpFilePath();

    // CRunView
    void SetStatusText(int part, const wxString& text) override;
    void ShowProgress(bool show) override;
    void SetProgressRange(int range) override;
    void SetProgressPos(int pos) override;
    void EnableRunControls(bool enable) override;
    void ShowCancelButton(bool show) override;
    void AppendFiles(std::vector<std::string>&& paths) override;
    std::size_t FileCount() const override;
    void ShowReportLater(std::vector<std::string> files, std::vector<FileStatus> statuses) override;

    // Shows `menu` at `screenPoint` and carries out the chosen command (tests watch this).
    virtual void ShowContextMenu(wxMenu& menu, const wxPoint& screenPoint);

    // Shows an error message owned by this window, caption "Brevanto".
    void ShowError(const wxString& message);

    using wxFrame::SetStatusText;

protected:
    // Controls, in tab order.
    wxPanel* m_panel = nullptr;
    wxComboBox* m_fileTypes = nullptr;       // 1000
    wxComboBox* m_fromWhere = nullptr;       // 1001
    wxCheckBox* m_useExplorer = nullptr;     // 1008
    CDirTreeCtrl* m_dirTree = nullptr;       // 1007
    wxButton* m_addFiles = nullptr;          // 1011
    CFileListCtrl* m_fileList = nullptr;     // 1002
    wxChoice* m_criteriaCombo = nullptr;     // 1013
    wxStaticText* m_thisLabel = nullptr;     // 1017
    wxTextCtrl* m_thisEdit = nullptr;        // 1014
    wxStaticText* m_withLabel = nullptr;     // 1018
    wxTextCtrl* m_withEdit = nullptr;        // 1015
    wxButton* m_addCriterion = nullptr;      // 1016
    wxButton* m_go = nullptr;                // 1012
    wxCheckBox* m_includeSubdirs = nullptr;  // 1021
    wxListCtrl* m_criteriaList = nullptr;    // 1019
    wxButton* m_cancelRun = nullptr;         // 1022
    wxButton* m_up = nullptr;                // 1020
    wxButton* m_down = nullptr;              // 1023
    wxCheckBox* m_showReport = nullptr;      // 1025
    wxGauge* m_progress = nullptr;           // 1222, over status part 2
    std::unique_ptr<wxImageList> m_imageList;

private:
    void CreateControls();
    void CreateMenuBar();
    void CreateStatusBarAndProgress();
    void ApplySettings();
    void BindHandlers();
    void BindFileSelectionHandlers();
    void PlaceProgress();
    void FitCriteriaColumn();
    // Status part 0: how many files the list holds.
    void ShowFileCount();

    void OnCharHook(wxKeyEvent& event);
    // Alt+letter on a label: the focus goes to the control after it. False when no label has
    // that mnemonic.
    bool FocusByLabelMnemonic(int key);
    // The close sequence; vetoes the close during an edit run.
    void OnCloseEvent(wxCloseEvent& event);

    std::unique_ptr<CSettingsStore> m_settingsStore;
    CEditRunner m_editRunner{*this, m_hThread, m_bEditing};
};

}  // namespace brevanto
