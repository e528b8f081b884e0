// SPDX-License-Identifier: MIT
// The run journal in the window: the recovery of an interrupted run at start, and File > Undo
// Last Run. Both go on the edit worker; the window waits for them as for an edit run.
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <string>

#include "app/CollectTexts.h"
#include "app/CommandText.h"
#include "app/DisplayText.h"
#include "app/Ids.h"
#include "app/MainWindow.h"
#include "app/ResultsDialog.h"
#include "app/WindowLink.h"

namespace brevanto {

// Runs the two journal jobs, recovery and undo, on the edit worker and brings their outcomes back
// to the window. While m_recovering is set, CanStartEditJob refuses edit jobs, undo included,
// until RecoveryEnded clears it. LastRunKnown keeps the run that the undo texts describe and
// without which OnUndoLastRun does nothing. An undo passes from the question through BeginEditJob
// and the runner to UndoEnded, which frees the window and has a worker build the report. Every
// journal handed to a job is newly made from the current settings.
std::shared_ptr<journal::Journal> MainWindow::MakeJournal() const {
    journal::Settings settings;
    settings.directory = journal::DefaultDirectory();
    settings.sync = m_settings.syncRecords;
    settings.maxRuns = m_settings.runsKept;
    settings.maxBytes = m_settings.bytesKept;
    return std::make_shared<journal::Journal>(std::move(settings));
}

// m_activity stays Idle here, so OnAddFiles and OnDropPaths, which test only that, still work
// during a recovery.
void MainWindow::StartRecovery() {
    m_recovering = true;
    SetStatusText(2, "Looking for an interrupted run...");
    m_editRunner.StartRecovery(MakeJournal());
    RefreshControls();
}

void MainWindow::RecoveryEnded(journal::RecoveryReport report) {
    m_recovering = false;
    SetStatusText(2, "Ready");
    RefreshControls();
    if (report.filesRecovered == 0 && report.problems.empty()) {
        return;
    }
    std::string message;
    if (report.filesRecovered > 0) {
        message = "Brevanto was stopped during a run. " +
                  CountText(report.filesRecovered, "file", "files") + " it was rewriting " +
                  (report.filesRecovered == 1 ? "has" : "have") + " been recovered: " +
                  (report.filesRecovered == 1 ? "it holds its" : "they hold their") +
                  " content from before that run again.";
    }
    for (const journal::FileProblem& problem : report.problems) {
        // The inner brackets make a std::string first, since two plain literals cannot be added.
        // The line break goes between entries only: with no recovered files, the first problem
        // opens the message.
        message += (message.empty() ? "" : "\n") + ("Cannot recover " + problem.path + ": ") +
                   problem.message;
    }
    wxMessageBox(DisplayText(message), "Brevanto",
                 wxOK | (report.problems.empty() ? wxICON_INFORMATION : wxICON_WARNING), this);
}

// An empty run is valid: the menu item falls back to its plain label.
void MainWindow::LastRunKnown(std::optional<journal::RunInfo> run) {
    m_undoable = std::move(run);
    if (wxMenuBar* bar = GetMenuBar()) {
        bar->SetLabel(ids::UndoLastRun, UndoLabel());
    }
}

wxString MainWindow::UndoText() const {
    // front() below needs at least one command, so a run recorded without any gets the plain text.
    if (!m_undoable || m_undoable->commands.empty()) {
        return "Undo Last Run";
    }
    const std::vector<EditCommand>& commands = m_undoable->commands;
    std::string name = "Undo " + CommandDisplayText(commands.front());
    // Only the first command is spelled out: with three commands, the count passed on is 2.
    if (commands.size() > 1) {
        name += " and " + CountText(commands.size() - 1, "more command", "more commands");
    }
    name += " in " + CountText(m_undoable->filesChanged, "file", "files");
    return DisplayText(name);
}

wxString MainWindow::UndoLabel() const {
    // A menu label takes "&" as a mnemonic mark: the run's own are doubled, and the mnemonic is
    // the "U" of "Undo" whatever the run is.
    wxString label = UndoText();
    label.Replace("&", "&&");
    return "&" + label;
}

void MainWindow::OnUndoLastRun() {
    if (!CanStartEditJob() || !m_undoable) {
        return;
    }
    wxMessageDialog confirm(this,
                            UndoText() +
                                "?\n\nEach file goes back to its content from before the run. "
                                "A file changed since the run is left as it is.",
                            "Brevanto", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    confirm.SetYesNoLabels("&Undo", "&Cancel");
    if (confirm.ShowModal() != wxID_YES || !BeginEditJob(Job::Undo, {})) {
        return;
    }
    SetStatusText(2, "Undoing the last run...");
    m_editRunner.StartUndo(MakeJournal());
}

void MainWindow::UndoEnded(journal::UndoReport report) {
    // Ends the job before any message box, so the box does not open under the busy cursor.
    EndEditJob();
    if (!report.error.empty()) {
        ShowError(DisplayText(report.error));
    }
    // An error and a run can come together: the error is shown above and the files are still
    // reported below.
    if (!report.run) {
        if (report.error.empty()) {
            ShowError("There is no run to undo.");
        }
        return;
    }
    // The report's lines are made on a worker from the undo's own strings, as a run's are, and
    // shown once the window's thread gets to them.
    StartWorker([this, link = m_link.Get(), files = std::move(report.files)]() mutable {
        Report lines = UndoRunReport(std::move(files));
        // Counted before the lines are moved into the posted call. Files with another status, such
        // as those left as they were, do not add to the number.
        const auto restored = static_cast<std::size_t>(std::count_if(
            lines.lines.begin(), lines.lines.end(),
            [](const ReportLine& line) { return line.status == ReportStatus::Restored; }));
        link->Post([this, restored, lines = std::move(lines)]() mutable {
            SetStatusText(1,
                          wxString::FromUTF8(CountText(restored, "file", "files") + " restored"));
            ShowReport(std::move(lines));
        });
    });
}

}  // namespace brevanto
