// SPDX-License-Identifier: MIT
// The main window: file selection on the left, the file list and the command editor on the
// right, a status bar with a progress bar at the bottom, and a menu bar.
//
// The window is a view of its model: the settings (one Settings value), the listed files and
// what runs now. Its controls are enabled from that state by wxUpdateUIEvent handlers, never by
// hand, and runs reach it by posting to its thread (app/WindowLink.h).
#pragma once

#include <wx/frame.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/CollectRunner.h"
#include "app/CommandText.h"
#include "app/EditRunner.h"
#include "app/RunView.h"
#include "app/Settings.h"
#include "app/WindowLink.h"
#include "app/WindowPlace.h"
#include "engine/FileStatus.h"
#include "engine/Journal.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxGauge;
class wxContextMenuEvent;
class wxMenu;
class wxPanel;
class wxSizer;
class wxStaticLine;
class wxStaticText;
class wxTextCtrl;
class wxTreeEvent;

namespace brevanto {

struct Report;

class CommandList;
class FileList;
class FolderTree;

// A resizable frame that behaves as a dialog: tab traversal through its panel, Enter dispatched
// by the focused control group, Escape stopping a run (it never closes the window). Its place
// and size, and the report's, are kept in the settings.
class MainWindow : public wxFrame, private CollectRunView, private EditRunView {
public:
    // Loads the settings from the per-user store; the window itself is made by OpenWindow.
    MainWindow();
    // The same over a given settings store.
    explicit MainWindow(std::unique_ptr<SettingsStore> store);
    ~MainWindow() override;

    // The start folder named on the command line, in place of the stored one. Before
    // OpenWindow.
    void SetStartFolder(const wxString& folder);

    // Creates the window and its controls and applies the settings, with the splash on screen
    // meanwhile. Call once.
    bool OpenWindow();

    // The help page: help.htm in the current directory, else the installed copy; empty when
    // there is none.
    static std::filesystem::path HelpFilePath();
    // What F1 says when no program can show the help page at `page`.
    static wxString HelpPageMessage(const std::filesystem::path& page);

    // Tests read the model and drive runs through this; it is defined by the tests alone.
    struct TestAccess;
    friend struct TestAccess;

private:
    enum class Activity { Idle, Collecting, Editing };
    // What the edit worker does while the activity is Editing. An edit run and a preview can be
    // stopped (Go turns into Stop); an undo goes to its end.
    enum class Job { Edit, Preview, Undo };
    // What an edit run or a preview runs, as it was when it was asked for: Apply runs the plan
    // its preview ran, whatever has changed in the window since.
    struct EditPlan {
        std::vector<EditCommand> commands;
        RunOptions options;
    };

    // The labels and lines between the controls: made with the controls, placed by the layout.
    struct Decorations {
        wxStaticText* selectFiles;
        wxStaticLine* heading;
        wxStaticText* fileTypes;
        wxStaticText* fromWhere;
        wxStaticLine* columnDivider;
        wxStaticText* files;
        wxStaticLine* underFiles;
        wxStaticText* criteria;
        wxStaticLine* aboveCriterion;
        wxStaticText* commands;
        wxStaticLine* aboveCommands;
        wxStaticText* exclude;
    };

    // Building the window.
    Decorations CreateControls();
    wxSizer* LayoutSelectionColumn(const Decorations& decorations);
    wxSizer* LayoutEditColumn(const Decorations& decorations);
    void LayoutColumns(const Decorations& decorations);
    // The matching, collection and binary options (app/MainWindowOptions.cpp).
    void CreateOptionControls(Decorations& decorations);
    wxSizer* LayoutLabelledCombos(const Decorations& decorations);
    wxSizer* LayoutCollectOptions();
    wxSizer* LayoutMatchOptions();
    void CreateMenuBar();
    void CreateStatusBarAndProgress();
    void ApplySettings();
    void BindHandlers();
    void BindFileSelectionHandlers();
    void BindUpdateUI();
    void PlaceProgress();

    // State: what runs now; every control follows it at once.
    void SetActivity(Activity activity);
    void RefreshControls();
    // Status part 0: how many files the list holds.
    void ShowFileCount();
    void SetStatusText(int part, const wxString& text);
    std::size_t FileCount() const;
    void ShowError(const wxString& message);

    // Settings.
    void SaveSettings();
    // Takes the File types, Exclude and From where texts and the check boxes' states into the
    // settings, as a run start does, and moves the texts to the top of their recent lists (an
    // empty Exclude text excepted).
    void TakeRunSettings();

    // The command editor. A run, and a preview's Apply, run the commands as they were when the
    // run or the preview started: the list may change meanwhile.
    virtual void OnAddCriterion();
    void SetCriteriaLayout(int kind);
    void OnSelChangeCriterion();
    void ShowMatchOptions(bool show);
    MatchOptions CheckedMatchOptions() const;
    // Focuses the field a refused pattern or replacement is in, at the place of the fault.
    void PointAtFault(const CommandEntry& entry);
    // The option controls into the settings and back.
    void ApplyOptionSettings();
    void ReadOptionControls();

    // Keys and closing.
    void OnCharHook(wxKeyEvent& event);
    // Enter: what it does depends on the control that has the focus (`focus`, or none).
    void DispatchEnter(wxWindow* focus);
    // Alt+letter on a label: the focus goes to the control after it. False when no label has
    // that mnemonic.
    bool FocusByLabelMnemonic(int key);
    // Escape: stops an edit run or a collection; otherwise does nothing.
    void OnEscape();
    // The close sequence (the close button, File > Quit): saves the settings; vetoes the close,
    // with a message, while an edit run or an undo goes. A preview is stopped instead, and the
    // window closes once it has ended.
    void OnCloseEvent(wxCloseEvent& event);

    // Runs.
    void OnGo();
    // Go's button: Go, or Stop while an edit run or a preview goes.
    void OnGoOrStop();
    void OnPreview();
    // Checks that `commands` (what a run or a preview would run; none for an undo) are something
    // to run and puts the window in its run state for `job`; false when nothing may start.
    bool BeginEditJob(Job job, const std::vector<EditCommand>& commands);
    // The gauge and "Editing file 1 of N" for a run over `fileCount` files.
    void ShowRunProgress(std::size_t fileCount);
    // The real run of `plan` over `files`, recorded in the journal.
    void StartEditRun(std::size_t fileCount, EditRunner::FileMaker files, EditPlan plan);
    // The commands as listed now and the options of a run or preview started now: the
    // defaults, the settings, and where the listed files were found.
    EditPlan PlanNow() const;
    // The listed files, for a run to make on its worker.
    EditRunner::FileMaker ListedFiles() const;
    // The run ends after the file in progress; a preview, within a large one (RunOptions::stop).
    void StopRun();
    // Back to idle after a job of the edit worker: the gauge hidden, the cursor as it was.
    void EndEditJob();
    // The preview of `plan`; Apply runs `plan` over the ticked files.
    void ShowPreview(Preview preview, EditPlan plan);
    // The journal as the settings have it now.
    std::shared_ptr<journal::Journal> MakeJournal() const;
    // At start: the recovery of an interrupted run, on the edit worker.
    bool CanStartEditJob() const;
    void StartRecovery();
    void OnUndoLastRun();
    // "Undo Replace "2025" with "2026" in 31 files", or "Undo Last Run" when none is known; the
    // label is that text as a menu item's label (its "&" doubled, the "U" its mnemonic).
    wxString UndoText() const;
    wxString UndoLabel() const;
    // The status bar's fields sized to their texts: the counts are never cut.
    void SizeStatusFields();
    // Stops a collection run; what it has listed stays.
    void OnCancelRun();
    virtual void OnAddFiles();
    void ShowReport(Report report);

    // Drag and drop (app/MainWindowDrop.cpp). A drop of `paths` (as the system spells them):
    // the first folder becomes the start folder, the files are added at the end of the file
    // list in the order given, as Add files adds its files; other names are passed over. False,
    // and nothing changes, during a run or when nothing could be taken.
    void CreateDropTargets();
    bool OnDropPaths(const std::vector<std::string>& paths);

    // The file list, the commands list and the folder tree.
    virtual void OnOpenFile();
    void OnDeleteSelectedFiles();
    void OnDeleteAllFiles();
    void OnDeleteSelectedCriteria();
    void MoveCriterion(int direction);
    // Delete in the file list or the commands list deletes its selected rows. False for other
    // keys and windows.
    bool DeleteByKey(wxWindow* focus, int key);
    void OnOpenContainingFolder();
    // Switches the folder tree on (filled, opened at the start folder) or off (empty, disabled);
    // either way the start folder stays and goes back into the From where combo.
    void ShowFolderTree(bool on);
    void OnTreeSelChanged(wxTreeEvent& event);
    // Opens the tree at the folder typed in From where, unless it is there already.
    void FollowStartFolder();

    // Menus. The context menu for a right-click (or the menu key) in `target`: the file list's,
    // the commands list's, or the one for everywhere else. Its default item comes first.
    std::unique_ptr<wxMenu> MakeContextMenu(wxWindow* target);
    void OnContextMenu(wxContextMenuEvent& event);
    // Shows `menu` at `screenPoint` and carries out the chosen command.
    virtual void ShowContextMenu(wxMenu& menu, const wxPoint& screenPoint);
    void OnHelpIndex();
    void OnAbout();

    // What the runs change, on the window's thread.
    void CollectionStarted() override;
    void SubdirectoriesCounted(std::size_t subdirectories) override;
    void AppendFiles(PathList&& paths) override;
    void StartFolderUnreadable(const std::string& reason) override;
    void CollectionEnded(const CollectSummary& summary) override;
    void EditProgress(std::size_t filesDone, std::size_t fileCount) override;
    void ShowAccessError(const wxString& message) override;
    void EditEnded(std::vector<std::string> files, EditRunResult result) override;
    void PreviewEnded(Preview preview, EditRunResult result) override;
    void UndoEnded(journal::UndoReport report) override;
    void RecoveryEnded(journal::RecoveryReport report) override;
    void LastRunKnown(std::optional<journal::RunInfo> run) override;

    // The model.
    Settings m_settings;
    std::vector<EditCommand> m_commands;  // the commands to perform, in order
    // What every edit run and preview starts from, before the settings (the size from which a
    // file is edited in pieces, say).
    RunOptions m_runDefaults;
    // The start folders of the collections that listed files (RunOptions::collectedRoots).
    std::vector<CollectedRoot> m_collectedRoots;
    // The files dropped on the list (RunOptions::namedPaths).
    std::unordered_set<std::string> m_namedPaths;
    std::unique_ptr<SettingsStore> m_settingsStore;
    Activity m_activity = Activity::Idle;
    // What the collection run under way has said about its start folder; empty when readable.
    wxString m_startFolderMessage;
    Job m_job = Job::Edit;
    // What the preview under way runs, until it has ended.
    EditPlan m_previewPlan;
    // The recovery of an interrupted run goes on (from the window's start): no run may start
    // until it has ended, but files may be listed meanwhile.
    bool m_recovering = false;
    // The message that closing waits for the run is up; a report due meanwhile waits for it.
    bool m_closeRefusalShown = false;
    std::unique_ptr<Report> m_reportAfterRefusal;
    // The window was closed during a preview: the preview stops, and its end closes the window.
    bool m_closeAfterPreview = false;
    // Stop was pressed during the preview under way.
    bool m_previewStopAsked = false;
    // The run File > Undo Last Run would undo, as the journal last told.
    std::optional<journal::RunInfo> m_undoable;

    // Controls, in tab order.
    wxPanel* m_panel = nullptr;
    wxComboBox* m_fileTypes = nullptr;          // 1000
    wxComboBox* m_fromWhere = nullptr;          // 1001
    wxCheckBox* m_showFolderTree = nullptr;     // 1008
    FolderTree* m_folderTree = nullptr;         // 1007
    wxButton* m_addFiles = nullptr;             // 1011
    FileList* m_fileList = nullptr;             // 1002
    wxChoice* m_commandKind = nullptr;          // 1013
    wxStaticText* m_thisLabel = nullptr;        // 1017
    wxTextCtrl* m_thisEdit = nullptr;           // 1014
    wxStaticText* m_withLabel = nullptr;        // 1018
    wxTextCtrl* m_withEdit = nullptr;           // 1015
    wxButton* m_addCommand = nullptr;           // 1016
    wxButton* m_preview = nullptr;              // 1048, before Go
    wxButton* m_go = nullptr;                   // 1012
    wxCheckBox* m_includeSubfolders = nullptr;  // 1021
    CommandList* m_commandList = nullptr;       // 1019
    wxButton* m_cancelRun = nullptr;            // 1022
    wxButton* m_up = nullptr;                   // 1020
    wxButton* m_down = nullptr;                 // 1023
    wxCheckBox* m_showReport = nullptr;         // 1025
    wxComboBox* m_exclude = nullptr;            // 1043, after the file types
    wxCheckBox* m_matchCase = nullptr;          // 1040, after the "with" edit
    wxCheckBox* m_wholeWord = nullptr;          // 1041
    wxCheckBox* m_regex = nullptr;              // 1042
    wxCheckBox* m_includeVcs = nullptr;         // 1044, after Include Subdirectories
    wxCheckBox* m_gitignore = nullptr;          // 1045
    wxCheckBox* m_followLinks = nullptr;        // 1046
    wxCheckBox* m_editBinary = nullptr;         // 1047, after the report option
    wxGauge* m_progress = nullptr;              // 1222, in status part 3
    std::unique_ptr<WindowPlaceKeeper> m_place;

    WindowLinkOwner m_link{*this};
    CollectRunner m_collect{*this, m_link.Get()};
    EditRunner m_editRunner{*this, m_link.Get()};
};

}  // namespace brevanto
