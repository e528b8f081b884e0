// SPDX-License-Identifier: MIT
// Runs in the window: Go and Stop, Preview, Cancel, the report, and what a run changes
// (CollectRunView, EditRunView).
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "app/CollectTexts.h"
#include "app/CommandList.h"
#include "app/DisplayText.h"
#include "app/FileList.h"
#include "app/MainWindow.h"
#include "app/PreviewDialog.h"
#include "app/ResultsDialog.h"
#include "app/WindowLink.h"

namespace brevanto {

namespace {

int GaugeValue(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

// "stopped after 19,515 of 100,000 files"
std::string StoppedText(const EditRunResult& result) {
    return "stopped after " + GroupedCount(result.filesDone) + " of " +
           GroupedCount(result.fileCount) + " files";
}

}  // namespace

bool MainWindow::CanStartEditJob() const {
    return m_activity == Activity::Idle && !m_recovering;
}

bool MainWindow::BeginEditJob(Job job, const std::vector<EditCommand>& commands) {
    if (!CanStartEditJob()) {
        return false;
    }
    if (job != Job::Undo && commands.empty()) {
        ShowError("You must have at least 1 edit criteria defined!");
        m_commandKind->SetFocus();
        return false;
    }
    wxBeginBusyCursor();
    m_job = job;
    SetActivity(Activity::Editing);
    return true;
}

void MainWindow::OnGoOrStop() {
    if (m_activity == Activity::Editing) {
        StopRun();
    } else {
        OnGo();
    }
}

void MainWindow::OnGo() {
    if (!BeginEditJob(Job::Edit, m_commands)) {
        return;
    }
    m_settings.showReport = m_showReport->IsChecked();
    TakeRunSettings();
    StartEditRun(m_fileList->Count(), ListedFiles(), PlanNow());
}

EditRunner::FileMaker MainWindow::ListedFiles() const {
    // Two block copies here; the strings are made on the run's worker.
    return [paths = m_fileList->Paths()] { return paths.Strings(); };
}

void MainWindow::ShowRunProgress(std::size_t fileCount) {
    m_progress->Show();
    PlaceProgress();
    EditProgress(0, fileCount);
}

void MainWindow::StartEditRun(std::size_t fileCount, EditRunner::FileMaker files, EditPlan plan) {
    ShowRunProgress(fileCount);
    // The run has its own copies of the lists; later changes do not reach it.
    m_editRunner.Start(std::move(plan.commands), std::move(files), std::move(plan.options),
                       MakeJournal());
}

MainWindow::EditPlan MainWindow::PlanNow() const {
    EditPlan plan{m_commands, m_runDefaults};
    plan.options.editBinary = m_settings.editBinary;
    plan.options.jobs = m_settings.jobs;
    plan.options.collectedRoots = m_collectedRoots;
    plan.options.namedPaths = m_namedPaths;
    return plan;
}

void MainWindow::OnPreview() {
    if (!BeginEditJob(Job::Preview, m_commands)) {
        return;
    }
    m_settings.showReport = m_showReport->IsChecked();
    TakeRunSettings();
    ShowRunProgress(m_fileList->Count());
    m_previewPlan = PlanNow();
    m_editRunner.StartPreview(m_previewPlan.commands, ListedFiles(), m_previewPlan.options);
}

void MainWindow::StopRun() {
    if (m_activity == Activity::Editing && (m_job == Job::Edit || m_job == Job::Preview)) {
        m_editRunner.Stop();
        m_previewStopAsked = m_job == Job::Preview;
        // A preview, which writes nothing, gives up a large file within it; a run finishes its
        // file.
        SetStatusText(2, m_job == Job::Preview ? "Stopping the preview..."
                                               : "Stopping after the current file...");
    }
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
    // The file in progress, counted from 1; the last count stays once all are done.
    const std::size_t current = std::min(filesDone + 1, fileCount);
    // A preview edits nothing: it says what it does.
    const char* const doing = m_job == Job::Preview ? "Previewing file " : "Editing file ";
    SetStatusText(
        2, wxString::FromUTF8(doing + GroupedCount(current) + " of " + GroupedCount(fileCount)));
}

void MainWindow::ShowAccessError(const wxString& message) {
    if (m_closeAfterPreview) {
        return;  // the preview stops for the window to close: it is answered at once
    }
    wxMessageBox(message, "Brevanto", wxOK | wxICON_ERROR);
}

void MainWindow::EndEditJob() {
    SetActivity(Activity::Idle);
    m_progress->Hide();
    SetStatusText(2, "Ready");
    wxEndBusyCursor();
}

void MainWindow::EditEnded(std::vector<std::string> files, EditRunResult result) {
    EndEditJob();
    std::string summary = SummaryText(result.changes, result.filesDone);
    if (result.stopped) {
        summary += ", " + StoppedText(result);
    }
    SetStatusText(1, wxString::FromUTF8(summary));
    const bool recorded = result.journalError.empty();
    if (!recorded) {
        // The run could not be recorded, so it changed nothing (or nothing after the file whose
        // record failed, as the engine's message says): the user is told why.
        ShowError(DisplayText(result.journalError) +
                  (result.filesDone == 0 ? "\nNo file was changed." : ""));
    }
    if (!m_settings.showReport || (!recorded && result.filesDone == 0)) {
        // A million strings take tens of milliseconds to free: not on the window's thread.
        StartWorker([files = std::move(files)] {});
        return;
    }
    // The report lists the files the run has done (all of them unless it was stopped). A
    // worker makes its lines from the run's own strings; it is shown once the window's thread
    // gets to it, after the run's own changes.
    std::vector<std::string> notes;
    if (result.stopped) {
        notes.push_back(StoppedText(result));
    }
    StartWorker([this, link = m_link.Get(), files = std::move(files),
                 statuses = std::move(result.statuses), commandCount = result.commandCount,
                 notes = std::move(notes)]() mutable {
        Report report = EditRunReport(std::move(files), statuses, commandCount);
        report.notes = std::move(notes);
        link->Post([this, report = std::move(report)]() mutable { ShowReport(std::move(report)); });
    });
}

void MainWindow::PreviewEnded(Preview preview, EditRunResult result) {
    EndEditJob();
    EditPlan plan = std::exchange(m_previewPlan, {});
    // A stop asked once every file was in hand (as the last one's error was shown, or while a
    // large file's diff was made) still means no dialog.
    const bool stopAsked = std::exchange(m_previewStopAsked, false);
    if (std::exchange(m_closeAfterPreview, false)) {
        Close();
        return;
    }
    if (result.stopped || stopAsked) {
        SetStatusText(2, wxString::FromUTF8("Preview " + StoppedText(result)));
        return;
    }
    // The preview goes over as it is: CallAfter would copy it on the window's thread.
    CallAfterMoved(*this, [this, preview = std::move(preview), plan = std::move(plan)]() mutable {
        ShowPreview(std::move(preview), std::move(plan));
    });
}

void MainWindow::ShowPreview(Preview preview, EditPlan plan) {
    if (wxTheApp->IsScheduledForDestruction(this)) {
        return;  // closed after the preview had ended, before it came to be shown
    }
    if (preview.files.empty()) {
        wxMessageBox(DisplayText(preview.summary), "Brevanto", wxOK | wxICON_INFORMATION, this);
        return;
    }
    PreviewDialog dialog(this, std::move(preview));
    if (dialog.ShowModal() != wxID_OK || m_activity != Activity::Idle) {
        return;
    }
    // Apply: a real run of what was previewed over the ticked files, each edited as it is now.
    std::vector<std::string> files = dialog.TickedFiles();
    if (!files.empty() && BeginEditJob(Job::Edit, plan.commands)) {
        const std::size_t count = files.size();
        StartEditRun(count, EditRunner::Given(std::move(files)), std::move(plan));
    }
}

void MainWindow::ShowReport(Report report) {
    if (m_closeRefusalShown) {
        m_reportAfterRefusal = std::make_unique<Report>(std::move(report));
        return;
    }
    ResultsDialog dialog(this);
    WindowPlaceKeeper place(dialog);
    place.Apply(m_settings.reportWindow);
    dialog.SetReport(std::move(report));
    dialog.ShowModal();
    m_settings.reportWindow = place.Current();
    // A million lines take tens of milliseconds to free: not on the window's thread.
    StartWorker([report = dialog.TakeReport()] {});
}

void MainWindow::SetStatusText(int part, const wxString& text) {
    if (wxStatusBar* bar = GetStatusBar()) {
        bar->SetStatusText(text, part);
        if (part < 2) {
            SizeStatusFields();
        }
    }
}

void MainWindow::AppendFiles(PathList&& paths) {
    m_fileList->AppendFiles(std::move(paths));
}

std::size_t MainWindow::FileCount() const {
    return m_fileList->Count();
}

}  // namespace brevanto
