// The main window: construction, controls, layout and status bar.
#include "app/MainWindow.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <string>

#include "app/FileList.h"
#include "app/FolderTree.h"
#include "app/Ids.h"
#include "app/Images.h"
#include "app/SplashWindow.h"

namespace brevanto {

namespace {

// Status bar parts: right edges at 270 and 540 pixels, the last part taking the rest.
constexpr int kStatusWidths[] = {270, 270, -1};

}  // namespace

MainWindow::MainWindow() : MainWindow(std::make_unique<SettingsStore>()) {}

MainWindow::MainWindow(std::unique_ptr<SettingsStore> store) : m_settingsStore(std::move(store)) {
    LoadSettings();
}

MainWindow::~MainWindow() {
    // The lists share the image list without owning it: they go first.
    DestroyChildren();
    // A collection worker that did not stop in time is left to finish alone.
    if (m_hThread.IsRunning()) {
        m_hThread.Abandon();
    }
}

bool MainWindow::OpenWindow() {
    // The splash is on screen exactly while the window builds itself.
    auto* splash = new SplashWindow();
    splash->ShowNow();

    if (!Create(nullptr, wxID_ANY, "Brevanto", wxDefaultPosition, wxDefaultSize,
                wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN |
                    wxTAB_TRAVERSAL)) {
        splash->Destroy();
        return false;
    }
    SetIcons(AppIcons());
    CreateMenuBar();
    CreateControls();
    CreateStatusBarAndProgress();
    ApplySettings();
    BindHandlers();

    // Fixed size: the layout is made once, for the controls' natural sizes.
    Fit();
    SetSizeHints(GetSize(), GetSize());
    PlaceProgress();
    FitCriteriaColumn();
    Centre(wxBOTH);

    splash->Destroy();
    m_fileTypes->SetFocus();
    return true;
}

void MainWindow::CreateControls() {
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxPanel* const p = m_panel;
    const auto dlu = [p](int x, int y) { return p->ConvertDialogToPixels(wxSize(x, y)); };

    // Created in tab order; a label's mnemonic focuses the control created after it.
    auto* fileTypesLabel = new wxStaticText(p, wxID_ANY, "File &types:");
    m_fileTypes = new wxComboBox(p, ids::FileTypes, wxString(), wxDefaultPosition,
                                 wxSize(dlu(64, 12).x, -1), 0, nullptr, wxCB_DROPDOWN);
    auto* fromWhereLabel = new wxStaticText(p, wxID_ANY, "&From where:");
    m_fromWhere = new wxComboBox(p, ids::FromWhere, wxString(), wxDefaultPosition,
                                 wxSize(dlu(98, 12).x, -1), 0, nullptr, wxCB_DROPDOWN);
    m_useExplorer = new wxCheckBox(p, ids::UseExplorer, "Use E&xplorer");
    m_dirTree = new FolderTree(p, ids::DirTree, wxDefaultPosition, dlu(98, 150),
                               (FolderTree::kDefaultStyle & ~wxBORDER_MASK) | wxBORDER_THEME);
    m_dirTree->Disable();
    m_addFiles = new wxButton(p, ids::AddFiles, "&Add files");
    auto* columnDivider =
        new wxStaticLine(p, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL);
    auto* filesLabel = new wxStaticText(p, wxID_ANY, "Currently &selected files:");
    m_fileList = new FileList(p, ids::FileList, dlu(299, 96));
    auto* criteriaLabel = new wxStaticText(p, wxID_ANY, "&Criteria:");
    m_criteriaCombo = new wxChoice(p, ids::CriteriaCombo);
    for (int kind = 0; kind < kCriterionKindCount; ++kind) {
        const std::string_view text = CriterionComboText(kind);
        m_criteriaCombo->Append(wxString::FromUTF8(text.data(), text.size()));
    }
    m_thisLabel = new wxStaticText(p, ids::ThisLabel, "this");
    m_thisEdit = new wxTextCtrl(p, ids::ThisEdit, wxString(), wxDefaultPosition, dlu(71, 30),
                                wxTE_MULTILINE | wxTE_DONTWRAP | wxBORDER_THEME);
    m_withLabel = new wxStaticText(p, ids::WithLabel, "with");
    m_withEdit = new wxTextCtrl(p, ids::WithEdit, wxString(), wxDefaultPosition, dlu(86, 30),
                                wxTE_MULTILINE | wxTE_DONTWRAP | wxBORDER_THEME);
    m_addCriterion = new wxButton(p, ids::AddCriterion, "A&dd");
    auto* commandsLabel = new wxStaticText(p, wxID_ANY, "C&ommnds to Perform:");
    m_go = new wxButton(p, ids::Go, "&Go");
    auto* selectFilesLabel = new wxStaticText(p, wxID_ANY, "Select Files:");
    auto* headingLine = new wxStaticLine(p, wxID_ANY);
    auto* criterionLine = new wxStaticLine(p, ids::LineAboveCriterion);
    auto* criteriaListLine = new wxStaticLine(p, ids::LineAboveCriteriaList);
    m_includeSubdirs = new wxCheckBox(p, ids::IncludeSubdirs, "Include Su&bdirectories");
    auto* filesLine = new wxStaticLine(p, ids::LineUnderFileLabel);
    m_criteriaList = new wxListCtrl(p, ids::CriteriaList, wxDefaultPosition, dlu(271, 49),
                                    wxLC_REPORT | wxLC_NO_HEADER | wxBORDER_THEME);
    m_cancelRun = new wxButton(p, ids::CancelRun, "Cance&l");
    m_cancelRun->Hide();
    m_up = new wxButton(p, ids::Up, "&Up");
    m_down = new wxButton(p, ids::Down, "Dow&n");
    m_showReport = new wxCheckBox(p, ids::ShowReport, "Show &report on completion");

    selectFilesLabel->SetFont(selectFilesLabel->GetFont().Bold());

    // Both lists share one image list: the five criterion kinds and a file.
    m_imageList = MakeListImages(*this);
    m_fileList->SetImageList(m_imageList.get(), wxIMAGE_LIST_SMALL);
    m_criteriaList->SetImageList(m_imageList.get(), wxIMAGE_LIST_SMALL);
    m_criteriaList->InsertColumn(0, "Criteria", wxLIST_FORMAT_LEFT,
                                 m_criteriaList->GetClientSize().x);
    m_criteriaList->InsertColumn(1, "Storage", wxLIST_FORMAT_LEFT, 0);

    // Layout: file selection on the left, files and criteria on the right, each column ending
    // in its row of buttons.
    const int gap = dlu(4, 4).x;
    const int small = dlu(2, 2).y;
    const int center = wxALIGN_CENTER_VERTICAL;

    auto* fileTypesRow = new wxBoxSizer(wxHORIZONTAL);
    fileTypesRow->Add(fileTypesLabel, 0, center | wxRIGHT, small);
    fileTypesRow->Add(m_fileTypes, 1, center);

    auto* leftButtons = new wxBoxSizer(wxHORIZONTAL);
    leftButtons->Add(m_useExplorer, 0, center);
    leftButtons->AddStretchSpacer();
    leftButtons->Add(m_addFiles, 0, center | wxLEFT, gap);

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(selectFilesLabel, 0, wxBOTTOM, small);
    left->Add(headingLine, 0, wxEXPAND | wxBOTTOM, gap);
    left->Add(fileTypesRow, 0, wxEXPAND | wxBOTTOM, gap);
    left->Add(fromWhereLabel, 0, wxBOTTOM, small);
    left->Add(m_fromWhere, 0, wxEXPAND | wxBOTTOM, gap);
    left->Add(m_includeSubdirs, 0, wxBOTTOM, gap);
    left->Add(m_dirTree, 1, wxEXPAND | wxBOTTOM, gap);
    left->Add(leftButtons, 0, wxEXPAND);

    // The two edits share their row by their template widths; when the "this" edit and the
    // "with" label are hidden, the "with" edit takes the freed space.
    auto* criterionRow = new wxBoxSizer(wxHORIZONTAL);
    criterionRow->Add(m_criteriaCombo, 0, wxALIGN_TOP | wxRIGHT, gap);
    criterionRow->Add(m_thisLabel, 0, wxALIGN_TOP | wxTOP | wxRIGHT, small * 2);
    criterionRow->Add(m_thisEdit, 71, wxEXPAND | wxRIGHT, gap);
    criterionRow->Add(m_withLabel, 0, wxALIGN_TOP | wxTOP | wxRIGHT, small * 2);
    criterionRow->Add(m_withEdit, 86, wxEXPAND | wxRIGHT, gap);
    criterionRow->Add(m_addCriterion, 0, wxALIGN_TOP);

    auto* upDown = new wxBoxSizer(wxVERTICAL);
    upDown->Add(m_up, 0, wxEXPAND);
    upDown->AddStretchSpacer();
    upDown->Add(m_down, 0, wxEXPAND);

    auto* criteriaRow = new wxBoxSizer(wxHORIZONTAL);
    criteriaRow->Add(m_criteriaList, 1, wxEXPAND | wxRIGHT, gap);
    criteriaRow->Add(upDown, 0, wxEXPAND);

    auto* rightButtons = new wxBoxSizer(wxHORIZONTAL);
    rightButtons->Add(m_cancelRun, 0, center);
    rightButtons->AddStretchSpacer();
    rightButtons->Add(m_showReport, 0, center | wxLEFT | wxRIGHT, gap);
    rightButtons->AddStretchSpacer();
    rightButtons->Add(m_go, 0, center);

    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(filesLabel, 0, wxBOTTOM, small);
    right->Add(filesLine, 0, wxEXPAND | wxBOTTOM, gap);
    right->Add(m_fileList, 1, wxEXPAND | wxBOTTOM, gap);
    right->Add(criteriaLabel, 0, wxBOTTOM, small);
    right->Add(criterionLine, 0, wxEXPAND | wxBOTTOM, gap);
    right->Add(criterionRow, 0, wxEXPAND | wxBOTTOM, gap);
    right->Add(commandsLabel, 0, wxBOTTOM, small);
    right->Add(criteriaListLine, 0, wxEXPAND | wxBOTTOM, gap);
    right->Add(criteriaRow, 0, wxEXPAND | wxBOTTOM, gap);
    right->Add(rightButtons, 0, wxEXPAND);

    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(left, 0, wxEXPAND | wxALL, gap);
    columns->Add(columnDivider, 0, wxEXPAND | wxTOP | wxBOTTOM, gap);
    columns->Add(right, 1, wxEXPAND | wxALL, gap);
    p->SetSizer(columns);

    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(p, 1, wxEXPAND);
    SetSizer(frameSizer);
}

void MainWindow::CreateStatusBarAndProgress() {
    wxStatusBar* bar = CreateStatusBar(3, wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_END, ids::StatusBar);
    bar->SetStatusWidths(3, kStatusWidths);
    ShowFileCount();
    bar->SetStatusText("0 changes made in 0 files", 1);
    bar->SetStatusText("Ready", 2);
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
    if (bar != nullptr && m_progress != nullptr && bar->GetFieldRect(2, rect)) {
        m_progress->SetSize(rect.Deflate(1));
    }
}

void MainWindow::FitCriteriaColumn() {
    m_criteriaList->SetColumnWidth(0, m_criteriaList->GetClientSize().x);
    m_criteriaList->SetColumnWidth(1, 0);
}

void MainWindow::ApplySettings() {
    m_fileTypes->SetValue(CurrentFilter);
    m_fromWhere->SetValue(WorkingDir);
    m_criteriaCombo->SetSelection(CurrentDo >= 0 && CurrentDo < kCriterionKindCount ? CurrentDo
                                                                                    : wxNOT_FOUND);
    SetCriteriaLayout(CurrentDo);
    m_useExplorer->SetValue(UseExplorer);
    SetUseExplorer(UseExplorer);
    m_includeSubdirs->SetValue(IncludeSubdirectories);
    m_showReport->SetValue(m_bShowReport);
    // Appending keeps the texts set above.
    for (const wxString& entry : DecodeRecentList(WorkingDirList)) {
        m_fromWhere->Append(entry);
    }
    for (const wxString& entry : DecodeRecentList(FilterList)) {
        m_fileTypes->Append(entry);
    }
}

void MainWindow::BindHandlers() {
    Bind(wxEVT_CHAR_HOOK, &MainWindow::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::OnCloseEvent, this);
    m_criteriaCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelChangeCriterion(); });
    m_addCriterion->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddCriterion(); });
    m_go->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnGo(); });
    m_cancelRun->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelRun(); });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnHelpIndex(); }, ids::HelpIndex);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnAbout(); }, ids::About);
    m_criteriaList->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitCriteriaColumn();
    });
    BindFileSelectionHandlers();
}

}  // namespace brevanto
