// SPDX-License-Identifier: MIT
// Runs in the window: Go, Cancel, the report, and what a run changes (CollectRunView, EditRunView).
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>

#include "app/CollectTexts.h"
#include "app/CommandList.h"
#include "app/DisplayText.h"
#include "app/FileList.h"
#include "app/MainWindow.h"
#include "app/ResultsDialog.h"

namespace brevanto {

namespace {

int GaugeValue(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

}  // namespace

void MainWindow::OnGo() {
    if (m_commands.empty()) {
        ShowError("You must have at least 1 edit criteria defined!");
        m_commandKind->SetFocus();
        return;
    }
    if (m_activity != Activity::Idle) {
        return;
    }
    wxBeginBusyCursor();
    m_settings.showReport = m_showReport->IsChecked();
    TakeRunSettings();
    SetActivity(Activity::Editing);
    PlaceProgress();
    m_progress->SetRange(GaugeValue(FileCount()));
    m_progress->SetValue(0);
    m_progress->Show();
    SetStatusText(1, "Editing files...");
    // The run gets the two lists as they are now; later changes do not reach it.
    RunOptions options;
    options.editBinary = m_settings.editBinary;
    m_editRunner.Start(m_commands, m_fileList->Paths(), options);
}

void MainWindow::OnCancelRun() {
    if (m_activity != Activity::Collecting) {
        return;
    }
    // The worker is left to stop on its own; nothing more of it reaches the window.
    m_collect.Stop();
    ShowFileCount();
    SetActivity(Activity::Idle);
}

void MainWindow::CollectionStarted() {
    m_startFolderMessage.clear();
    SetStatusText(0, "Searching for subdirectories to use...");
    SetStatusText(1, wxString::FromUTF8(SummaryText(0, 0)));
}

void MainWindow::SubdirectoriesCounted(std::size_t subdirectories) {
    SetStatusText(0, wxString::FromUTF8(SubdirectoryCountText(subdirectories)));
}

void MainWindow::StartFolderUnreadable(const std::string& reason) {
    m_startFolderMessage = "Cannot read the start folder: " + DisplayText(reason);
}

void MainWindow::CollectionEnded(const CollectSummary& summary) {
    // The list's count, earlier runs' files included; a start folder that could not be read
    // listed nothing, and says so instead.
    SetStatusText(0, !m_startFolderMessage.empty()
                         ? m_startFolderMessage
                         : wxString::FromUTF8(CollectedText(FileCount(), summary.subdirectories,
                                                            summary.unreadableFolders)));
    SetActivity(Activity::Idle);
}

void MainWindow::EditProgress(std::size_t filesDone, std::size_t fileCount) {
    m_progress->SetRange(GaugeValue(fileCount));
    m_progress->SetValue(GaugeValue(filesDone));
}

void MainWindow::ShowAccessError(const wxString& message) {
    wxMessageBox(message, "Brevanto", wxOK | wxICON_ERROR);
}

void MainWindow::EditEnded(std::vector<std::string> files, EditRunResult result) {
    SetActivity(Activity::Idle);
    SetStatusText(1, wxString::FromUTF8(SummaryText(result.changes, files.size())));
    m_progress->Hide();
    if (m_settings.showReport) {
        // The report lists the files the run has done (all of them unless it was stopped); it is
        // shown once the window's thread gets to it, after the run's own changes.
        Report report = EditRunReport(files, result.statuses, result.commandCount);
        if (result.stopped) {
            report.notes.push_back("stopped after " + GroupedCount(result.filesDone) + " of " +
                                   GroupedCount(result.fileCount) + " files");
        }
        CallAfter([this, report = std::move(report)]() mutable { ShowReport(std::move(report)); });
    }
    wxEndBusyCursor();
}

void MainWindow::ShowReport(Report report) {
    ResultsDialog dialog(this);
    dialog.SetReport(std::move(report));
    dialog.ShowModal();
}

void MainWindow::SetStatusText(int part, const wxString& text) {
    if (wxStatusBar* bar = GetStatusBar()) {
        bar->SetStatusText(text, part);
    }
}

void MainWindow::AppendFiles(std::vector<std::string>&& paths) {
    m_fileList->AppendFiles(std::move(paths));
}

std::size_t MainWindow::FileCount() const {
    return m_fileList->Count();
}

}  // namespace brevanto
