// SPDX-License-Identifier: MIT
// The main window: construction, controls, layout, state and status bar.
#include "app/MainWindow.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <string>

#include "app/CollectTexts.h"
#include "app/CommandList.h"
#include "app/FileList.h"
#include "app/FolderTree.h"
#include "app/Ids.h"
#include "app/Images.h"
#include "app/ResultsDialog.h"
#include "app/SplashWindow.h"

namespace brevanto {

namespace {

// Status bar parts: the file count, the last run's summary, what goes on now (the part that
// takes the rest of the bar, and whose long texts lose their middle), and the progress gauge.
constexpr int kStatusParts = 4;
constexpr int kProgressPart = 3;
constexpr int kProgressWidth = 160;  // in DIPs

}  // namespace

MainWindow::MainWindow() : MainWindow(std::make_unique<SettingsStore>()) {}

MainWindow::MainWindow(std::unique_ptr<SettingsStore> store)
    : m_settings(store->Load()), m_settingsStore(std::move(store)) {}

MainWindow::~MainWindow() {
    m_place.reset();
    // The lists show the model's members: they go first.
    DestroyChildren();
}

void MainWindow::SetStartFolder(const wxString& folder) {
    m_settings.startFolder = folder;
}

bool MainWindow::OpenWindow() {
    // The splash is on screen exactly while the window builds itself.
    auto* splash = new SplashWindow();
    splash->ShowNow();

    if (!Create(nullptr, wxID_ANY, "Brevanto", wxDefaultPosition, wxDefaultSize,
                wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN | wxTAB_TRAVERSAL)) {
        splash->Destroy();
        return false;
    }
    SetIcons(AppIcons());
    CreateMenuBar();
    LayoutColumns(CreateControls());
    CreateStatusBarAndProgress();
    ApplySettings();
    BindHandlers();
    CreateDropTargets();

    // The controls' natural sizes are the least; the lists take whatever is more.
    Fit();
    SetMinSize(GetSize());
    m_place = std::make_unique<WindowPlaceKeeper>(*this);
    m_place->Apply(m_settings.mainWindow);
    PlaceProgress();
    RefreshControls();

    // Hidden now: it is deleted only at idle time, and meanwhile it would still be painted while
    // the window shows for the first time.
    splash->Hide();
    splash->Destroy();
    m_fileTypes->SetFocus();
    StartRecovery();
    return true;
}

MainWindow::Decorations MainWindow::CreateControls() {
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxPanel* const p = m_panel;
    const auto dlu = [p](int x, int y) { return p->ConvertDialogToPixels(wxSize(x, y)); };
    Decorations d{};

    // Created in tab order; a label's mnemonic focuses the control created after it. Each Alt
    // with a letter does one thing: no two controls, and no control and a menu of the menu bar
    // (File, Criteria, Help), share a mnemonic. Their texts hold two letters too few for all of
    // them, so the commands label and the report option have none.
    d.fileTypes = new wxStaticText(p, wxID_ANY, "File &types:");
    m_fileTypes = new wxComboBox(p, ids::FileTypes, wxString(), wxDefaultPosition,
                                 wxSize(dlu(64, 12).x, -1), 0, nullptr, wxCB_DROPDOWN);
    d.fromWhere = new wxStaticText(p, wxID_ANY, "Fr&om where:");
    m_fromWhere = new wxComboBox(p, ids::FromWhere, wxString(), wxDefaultPosition,
                                 wxSize(dlu(98, 12).x, -1), 0, nullptr, wxCB_DROPDOWN);
    m_showFolderTree = new wxCheckBox(p, ids::UseExplorer, "Show Fo&lder Tree");
    m_folderTree = new FolderTree(p, ids::DirTree, wxDefaultPosition, dlu(98, 150),
                                  (FolderTree::kDefaultStyle & ~wxBORDER_MASK) | wxBORDER_THEME);
    m_addFiles = new wxButton(p, ids::AddFiles, "&Add files");
    d.columnDivider =
        new wxStaticLine(p, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL);
    d.files = new wxStaticText(p, wxID_ANY, "Currently &selected files:");
    m_fileList = new FileList(p, ids::FileList, dlu(299, 96));
    d.criteria = new wxStaticText(p, wxID_ANY, "C&riteria:");
    m_commandKind = new wxChoice(p, ids::CriteriaCombo);
    for (int kind = 0; kind < kCriterionKindCount; ++kind) {
        const std::string_view text = CriterionComboText(kind);
        m_commandKind->Append(wxString::FromUTF8(text.data(), text.size()));
    }
    m_thisLabel = new wxStaticText(p, ids::ThisLabel, "this");
    m_thisEdit = new wxTextCtrl(p, ids::ThisEdit, wxString(), wxDefaultPosition, dlu(71, 30),
                                wxTE_MULTILINE | wxTE_DONTWRAP | wxBORDER_THEME);
    m_withLabel = new wxStaticText(p, ids::WithLabel, "with");
    m_withEdit = new wxTextCtrl(p, ids::WithEdit, wxString(), wxDefaultPosition, dlu(86, 30),
                                wxTE_MULTILINE | wxTE_DONTWRAP | wxBORDER_THEME);
    m_addCommand = new wxButton(p, ids::AddCriterion, "A&dd");
    // Tab meets Preview just before Go.
    m_preview = new wxButton(p, ids::Preview, "&Preview");
    d.commands = new wxStaticText(p, wxID_ANY, "Commands to Perform:");
    m_go = new wxButton(p, ids::Go, "&Go");
    d.selectFiles = new wxStaticText(p, wxID_ANY, "Select Files:");
    d.heading = new wxStaticLine(p, wxID_ANY);
    d.aboveCriterion = new wxStaticLine(p, ids::LineAboveCriterion);
    d.aboveCommands = new wxStaticLine(p, ids::LineAboveCriteriaList);
    m_includeSubfolders = new wxCheckBox(p, ids::IncludeSubdirs, "Include Su&bdirectories");
    d.underFiles = new wxStaticLine(p, ids::LineUnderFileLabel);
    m_commandList = new CommandList(p, ids::CriteriaList, dlu(271, 49), m_commands);
    m_cancelRun = new wxButton(p, ids::CancelRun, "Cance&l");
    m_cancelRun->Hide();
    m_up = new wxButton(p, ids::Up, "&Up");
    m_down = new wxButton(p, ids::Down, "Dow&n");
    m_showReport = new wxCheckBox(p, ids::ShowReport, "Show report on completion");

    CreateOptionControls(d);
    d.selectFiles->SetFont(d.selectFiles->GetFont().Bold());
    return d;
}

// File selection: the file types, the start folder, the tree, and Add files.
wxSizer* MainWindow::LayoutSelectionColumn(const Decorations& d) {
    const int gap = m_panel->ConvertDialogToPixels(wxSize(4, 4)).x;
    const int small = m_panel->ConvertDialogToPixels(wxSize(2, 2)).y;
    const int center = wxALIGN_CENTER_VERTICAL;

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_showFolderTree, 0, center);
    buttons->AddStretchSpacer();
    buttons->Add(m_addFiles, 0, center | wxLEFT, gap);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(d.selectFiles, 0, wxBOTTOM, small);
    column->Add(d.heading, 0, wxEXPAND | wxBOTTOM, gap);
    column->Add(LayoutLabelledCombos(d), 0, wxEXPAND | wxBOTTOM, gap);
    column->Add(d.fromWhere, 0, wxBOTTOM, small);
    column->Add(m_fromWhere, 0, wxEXPAND | wxBOTTOM, gap);
    column->Add(LayoutCollectOptions(), 0, wxBOTTOM, gap);
    column->Add(m_folderTree, 1, wxEXPAND | wxBOTTOM, gap);
    column->Add(buttons, 0, wxEXPAND);
    return column;
}

// The files, the command editor, the commands and Go.
wxSizer* MainWindow::LayoutEditColumn(const Decorations& d) {
    const int gap = m_panel->ConvertDialogToPixels(wxSize(4, 4)).x;
    const int small = m_panel->ConvertDialogToPixels(wxSize(2, 2)).y;
    const int center = wxALIGN_CENTER_VERTICAL;

    // The two edits share their row by their template widths; when the "this" edit and the
    // "with" label are hidden, the "with" edit takes the freed space.
    auto* commandRow = new wxBoxSizer(wxHORIZONTAL);
    commandRow->Add(m_commandKind, 0, wxALIGN_TOP | wxRIGHT, gap);
    commandRow->Add(m_thisLabel, 0, wxALIGN_TOP | wxTOP | wxRIGHT, small * 2);
    commandRow->Add(m_thisEdit, 71, wxEXPAND | wxRIGHT, gap);
    commandRow->Add(m_withLabel, 0, wxALIGN_TOP | wxTOP | wxRIGHT, small * 2);
    commandRow->Add(m_withEdit, 86, wxEXPAND | wxRIGHT, gap);
    commandRow->Add(m_addCommand, 0, wxALIGN_TOP);

    auto* upDown = new wxBoxSizer(wxVERTICAL);
    upDown->Add(m_up, 0, wxEXPAND);
    upDown->AddStretchSpacer();
    upDown->Add(m_down, 0, wxEXPAND);

    auto* commandsRow = new wxBoxSizer(wxHORIZONTAL);
    commandsRow->Add(m_commandList, 1, wxEXPAND | wxRIGHT, gap);
    commandsRow->Add(upDown, 0, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_cancelRun, 0, center);
    buttons->AddStretchSpacer();
    buttons->Add(m_showReport, 0, center | wxLEFT | wxRIGHT, gap);
    buttons->Add(m_editBinary, 0, center | wxRIGHT, gap);
    buttons->AddStretchSpacer();
    buttons->Add(m_preview, 0, center | wxRIGHT, gap);
    buttons->Add(m_go, 0, center);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(d.files, 0, wxBOTTOM, small);
    column->Add(d.underFiles, 0, wxEXPAND | wxBOTTOM, gap);
    // Extra height goes two parts to the files, one to the commands, as their natural heights.
    column->Add(m_fileList, 2, wxEXPAND | wxBOTTOM, gap);
    column->Add(d.criteria, 0, wxBOTTOM, small);
    column->Add(d.aboveCriterion, 0, wxEXPAND | wxBOTTOM, gap);
    column->Add(commandRow, 0, wxEXPAND | wxBOTTOM, small);
    column->Add(LayoutMatchOptions(), 0, wxEXPAND | wxBOTTOM, gap);
    column->Add(d.commands, 0, wxBOTTOM, small);
    column->Add(d.aboveCommands, 0, wxEXPAND | wxBOTTOM, gap);
    column->Add(commandsRow, 1, wxEXPAND | wxBOTTOM, gap);
    column->Add(buttons, 0, wxEXPAND);
    return column;
}

void MainWindow::LayoutColumns(const Decorations& d) {
    const int gap = m_panel->ConvertDialogToPixels(wxSize(4, 4)).x;
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    // Extra width goes one part to the tree's column, three to the lists'.
    columns->Add(LayoutSelectionColumn(d), 1, wxEXPAND | wxALL, gap);
    columns->Add(d.columnDivider, 0, wxEXPAND | wxTOP | wxBOTTOM, gap);
    columns->Add(LayoutEditColumn(d), 3, wxEXPAND | wxALL, gap);
    m_panel->SetSizer(columns);

    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(frameSizer);
}

void MainWindow::CreateStatusBarAndProgress() {
    wxStatusBar* bar =
        CreateStatusBar(kStatusParts, wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_MIDDLE, ids::StatusBar);
    ShowFileCount();
    SetStatusText(1, "0 changes made in 0 files");
    SetStatusText(2, "Ready");
    m_progress = new wxGauge(bar, ids::Progress, 100, wxDefaultPosition, wxDefaultSize,
                             wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_progress->Hide();
    bar->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        PlaceProgress();
    });
}

void MainWindow::PlaceProgress() {
    wxStatusBar* bar = GetStatusBar();
    wxRect rect;
    if (bar != nullptr && m_progress != nullptr && bar->GetFieldRect(kProgressPart, rect)) {
        m_progress->SetSize(rect.Deflate(1));
    }
}

void MainWindow::SizeStatusFields() {
    wxStatusBar* bar = GetStatusBar();
    if (bar == nullptr || bar->GetFieldsCount() != kStatusParts) {
        return;
    }
    // The two counts get the width of their texts and a margin for the field's border; the
    // current activity takes the rest; the gauge keeps a width of its own.
    const int margin = FromDIP(20);
    int widths[kStatusParts] = {0, 0, -1, FromDIP(kProgressWidth)};
    for (int part = 0; part < 2; ++part) {
        widths[part] = bar->GetTextExtent(bar->GetStatusText(part)).x + margin;
    }
    bar->SetStatusWidths(kStatusParts, widths);
    PlaceProgress();
}

void MainWindow::BindHandlers() {
    Bind(wxEVT_CHAR_HOOK, &MainWindow::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::OnCloseEvent, this);
    m_commandKind->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelChangeCriterion(); });
    m_addCommand->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddCriterion(); });
    m_go->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnGoOrStop(); });
    m_preview->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPreview(); });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnGo(); }, ids::GoCommand);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnUndoLastRun(); }, ids::UndoLastRun);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent& event) { m_settings.syncRecords = event.IsChecked(); },
        ids::SyncRecords);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
    m_cancelRun->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelRun(); });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnHelpIndex(); }, ids::HelpIndex);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnAbout(); }, ids::About);
    BindFileSelectionHandlers();
    BindUpdateUI();
}

void MainWindow::BindUpdateUI() {
    // The controls a run locks. Go stays enabled as Stop while a run or a preview goes; no run
    // starts while an interrupted one is recovered.
    for (const int id : {ids::AddFiles, ids::FileList, ids::AddCriterion, ids::Up, ids::Down}) {
        Bind(
            wxEVT_UPDATE_UI,
            [this](wxUpdateUIEvent& event) { event.Enable(m_activity == Activity::Idle); }, id);
    }
    // While files are collected, Alt+L is Cancel's.
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) { event.Enable(m_activity != Activity::Collecting); },
        ids::UseExplorer);
    for (const int id : {ids::Preview, ids::GoCommand}) {
        Bind(
            wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(CanStartEditJob()); },
            id);
    }
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) {
            event.Enable(CanStartEditJob() || (m_activity == Activity::Editing &&
                                               (m_job == Job::Edit || m_job == Job::Preview)));
        },
        ids::Go);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) { event.Enable(CanStartEditJob() && m_undoable); },
        ids::UndoLastRun);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Check(m_settings.syncRecords); },
        ids::SyncRecords);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) { event.Enable(m_settings.showFolderTree); }, ids::DirTree);
    // The menu items that act on a selection. These come many times a second: the lists answer
    // without a pass over their rows.
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) { event.Enable(m_fileList->HasSelectedRows()); },
        ids::DeleteSelectedFiles);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) { event.Enable(m_commandList->HasSelectedRows()); },
        ids::DeleteSelectedCriteria);
    for (const int id : {ids::MoveUp, ids::MoveDown}) {
        Bind(
            wxEVT_UPDATE_UI,
            [this](wxUpdateUIEvent& event) {
                event.Enable(m_commandList->SelectedRowCount() == 1);
            },
            id);
    }
}

void MainWindow::SetActivity(Activity activity) {
    m_activity = activity;
    const bool collecting = activity == Activity::Collecting;
    const bool stoppable =
        activity == Activity::Editing && (m_job == Job::Edit || m_job == Job::Preview);
    const wxString goLabel = stoppable ? "Sto&p" : "&Go";
    if (m_cancelRun->IsShown() != collecting || m_go->GetLabel() != goLabel) {
        m_cancelRun->Show(collecting);
        m_go->SetLabel(goLabel);
        m_panel->Layout();
    }
    RefreshControls();
}

void MainWindow::RefreshControls() {
    // Also the menu bar; a context menu is brought up to date as it is made.
    UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

void MainWindow::ShowFileCount() {
    SetStatusText(0, wxString::FromUTF8(FileCountText(FileCount())));
}

}  // namespace brevanto
