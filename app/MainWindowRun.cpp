// Runs in the window: Go, Cancel, the report hand-off, and what a run may change (RunView).
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "app/FileList.h"
#include "app/MainWindow.h"
#include "app/ResultsDialog.h"
#include "selection/CollectRun.h"

namespace brevanto {

void MainWindow::OnGo() {
    if (m_commandList->GetItemCount() == 0) {
        ShowError("You must have at least 1 edit criteria defined!");
        m_commandKind->SetFocus();
        return;
    }
    if (m_activity != Activity::Idle) {
        return;
    }
    m_editing = true;
    wxBeginBusyCursor();
    m_settings.showReport = m_showReport->IsChecked();
    TakeRunSettings();
    SetActivity(Activity::Editing);
    ShowProgress(true);
    SetProgressRange(static_cast<int>(FileCount()));
    SetProgressPos(0);
    SetStatusText(1, "Editing files...");
    m_editRunner.Start(CommandsFromRows(CriteriaRows()), m_fileList->Paths(),
                       m_settings.showReport);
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

void MainWindow::CollectionEnded() {
    SetActivity(Activity::Idle);
}

void MainWindow::ShowReportLater(std::vector<std::string> files, std::vector<FileStatus> statuses) {
    // Shown once the window's thread gets to it, never from inside the run's call.
    CallAfter([this, files = std::move(files), statuses = std::move(statuses)]() mutable {
        ShowReport(std::move(files), std::move(statuses));
    });
}

void MainWindow::ShowReport(std::vector<std::string> files, std::vector<FileStatus> statuses) {
    ResultsDialog report(this);
    report.SetResults(std::move(files), std::move(statuses));
    report.ShowModal();
}

void MainWindow::SetStatusText(int part, const wxString& text) {
    if (wxStatusBar* bar = GetStatusBar()) {
        bar->SetStatusText(text, part);
    }
}

void MainWindow::ShowProgress(bool show) {
    PlaceProgress();
    m_progress->Show(show);
}

void MainWindow::SetProgressRange(int range) {
    m_progress->SetRange(range);
}

void MainWindow::SetProgressPos(int pos) {
    m_progress->SetValue(pos);
}

void MainWindow::EnableRunControls(bool enable) {
    // The edit run's end.
    if (enable) {
        SetActivity(Activity::Idle);
    }
}

void MainWindow::AppendFiles(std::vector<std::string>&& paths) {
    m_fileList->AppendFiles(std::move(paths));
}

std::size_t MainWindow::FileCount() const {
    return m_fileList->Count();
}

}  // namespace brevanto
