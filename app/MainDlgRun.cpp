// Runs in the window: Go, Cancel, the report hand-off, and what a run may change (CRunView).
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <chrono>

#include "app/FileListCtrl.h"
#include "app/MainDlg.h"
#include "app/ResultsDlg.h"
#include "selection/CollectRun.h"

namespace brevanto {

void CMainDlg::OnGo() {
    if (m_criteriaList->GetItemCount() == 0) {
        ShowError("You must have at least 1 edit criteria defined!");
        m_criteriaCombo->SetFocus();
        return;
    }
    // The previous worker may still be finishing its last window calls.
    m_hThread.Wait();
    m_collect.ResetStop();

    m_bEditing = true;
    wxBeginBusyCursor();
    m_bShowReport = m_showReport->IsChecked();
    TakeRunSettings();
    UpdateRecentLists();
    EnableRunControls(false);
    ShowProgress(true);
    SetProgressRange(static_cast<int>(FileCount()));
    SetProgressPos(0);
    SetStatusText(1, "Editing files...");
    m_editRunner.Start(CommandsFromRows(CriteriaRows()), m_fileList->Paths(), m_bShowReport);
}

void CMainDlg::OnCancelRun() {
    wxBusyCursor busy;
    m_collect.RequestStop();
    const bool ended = m_hThread.Wait(std::chrono::milliseconds(5000));
    if (!ended) {
        // Whatever the worker still does must not reach the window any more.
        m_collect.Abandon();
    }
    ShowFileCount();
    ShowCancelButton(false);
    EnableRunControls(true);
    ShowProgress(false);
    // A worker still running keeps the flag, so it stops at its next check; the next run start
    // waits for it.
    if (ended) {
        m_collect.ResetStop();
    }
}

void CMainDlg::ShowReportLater(std::vector<std::string> files, std::vector<FileStatus> statuses) {
    m_reportFiles = std::move(files);
    m_reportStatus = std::move(statuses);
    // Shown once the window's thread gets to it, never from inside the run's call.
    CallAfter(&CMainDlg::OnShowReport);
}

void CMainDlg::OnShowReport() {
    CResultsDlg report(this);
    report.m_files = std::move(m_reportFiles);
    report.m_status = std::move(m_reportStatus);
    m_reportFiles.clear();
    m_reportStatus.clear();
    report.ShowModal();
}

void CMainDlg::ShowFileCount() {
    SetStatusText(0, wxString::FromUTF8(FileCountText(FileCount())));
}

void CMainDlg::SetStatusText(int part, const wxString& text) {
    if (wxStatusBar* bar = GetStatusBar()) {
        bar->SetStatusText(text, part);
    }
}

void CMainDlg::ShowProgress(bool show) {
    PlaceProgress();
    m_progress->Show(show);
}

void CMainDlg::SetProgressRange(int range) {
    m_progress->SetRange(range);
}

void CMainDlg::SetProgressPos(int pos) {
    m_progress->SetValue(pos);
}

void CMainDlg::EnableRunControls(bool enable) {
    for (wxWindow* control : std::initializer_list<wxWindow*>{m_addFiles, m_go, m_fileList,
                                                              m_addCriterion, m_down, m_up}) {
        control->Enable(enable);
    }
}

void CMainDlg::ShowCancelButton(bool show) {
    m_cancelRun->Show(show);
    m_cancelRun->GetParent()->Layout();
}

void CMainDlg::AppendFiles(std::vector<std::string>&& paths) {
    m_fileList->AppendFiles(std::move(paths));
}

std::size_t CMainDlg::FileCount() const {
    return m_fileList->Count();
}

}  // namespace brevanto
