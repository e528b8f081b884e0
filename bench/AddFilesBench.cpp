// SPDX-License-Identifier: MIT
// Times Add files over a directory tree in the main window: from the click until the run has
// ended with the list holding every file, and until GTK's view shows them all; the longest time
// the window's event loop went without turning meanwhile (a 10 ms timer records the largest gap
// between its ticks), with the window thread's CPU time in its busiest gap between two ticks
// (which tells a stall of its own work from a wait for a core on a loaded machine); and the
// resident memory the listed files take. With --go it then times the menus' update (every
// item's enabled state, as each menu opening and each idle time asks it) with no file selected
// and with all selected, and clicks Go with one Replace command over the whole list (no report)
// and times the run the same way. With --report the run shows its report, which is timed from
// the click until it is open and from there until its view shows every line; then its filter
// is switched to the first status and back to All (each timed until the view shows every line
// again), Copy is clicked with no line selected (timed until the clipboard holds the text),
// and the report is closed and timed for two seconds while the window frees it. With --undo the
// run adds "x" at the start of every file instead (each one changes, no report), and File >
// Undo Last Run is chosen, its confirmation answered Undo: timed until the undo's report is
// open, until its view shows every line, and as it closes.
//
// Usage: addfiles_bench DIR PATTERN EXPECTED_COUNT [--go | --report | --undo]
// Prints "seconds=... view_seconds=... stall_ms=... cpu_ms=... rss_mb=... bytes_per_file=...",
// with a run "menus_none_ms=... menus_all_ms=...", with --go "go_seconds=... go_stall_ms=...
// go_cpu_ms=...", with --report "go_seconds=..." and for each step NAME of report_open,
// report_fill, filter_status, filter_all, copy and report_close "NAME_stall_ms=...
// NAME_cpu_ms=..." (with NAME_seconds=... for the fill, the filters and the copy), with --undo
// the same for undo_go, undo_open, undo_fill and undo_close. The open steps count from the click
// (the run's or the undo's own stalls included). bytes_per_file is the growth of the resident
// size per listed file beyond the bytes of its path.
#include <malloc.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/FileList.h"
#include "app/Ids.h"
#include "app/MainWindow.h"
#include "app/ResultsDialog.h"
#include "app/RowList.h"

namespace {

using Clock = std::chrono::steady_clock;

// The resident size in bytes, once the heap has given back what it can.
double ResidentBytes() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    double size = 0;
    double resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The CPU time the calling thread has used.
Clock::duration ThreadCpuTime() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// Answers Undo Last Run's confirmation with Undo, as a user would; every other dialog shows.
class ConfirmUndo : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        return dynamic_cast<wxMessageDialog*>(dialog) != nullptr ? wxID_YES : wxID_NONE;
    }
    void Exit(wxDialog* /*dialog*/) override {}
};

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        const auto mode = argc == 5 ? argv[4] : wxString();
        if ((argc != 4 && argc != 5) ||
            (argc == 5 && mode != "--go" && mode != "--report" && mode != "--undo")) {
            std::fprintf(
                stderr,
                "usage: addfiles_bench DIR PATTERN EXPECTED_COUNT [--go | --report | --undo]\n");
            return false;
        }
        m_expected = std::strtoull(argv[3].utf8_str(), nullptr, 10);
        m_mode = mode == "--go"       ? Mode::Go
                 : mode == "--report" ? Mode::Report
                 : mode == "--undo"   ? Mode::Undo
                                      : Mode::AddFiles;
        m_window = new brevanto::MainWindow();
        if (!m_window->OpenWindow()) {
            return false;
        }
        m_window->Show();
        Find<wxComboBox>(brevanto::ids::FileTypes).SetValue(argv[2]);
        Find<wxComboBox>(brevanto::ids::FromWhere).SetValue(argv[1]);
        Find<wxCheckBox>(brevanto::ids::IncludeSubdirs).SetValue(true);
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
        CallAfter([this] {
            m_residentBefore = ResidentBytes();
            StartPhase(brevanto::ids::AddFiles);
            m_timer.Start(10);
        });
        return true;
    }

    int OnRun() override {
        wxApp::OnRun();
        return m_status;
    }

private:
    enum class Mode { AddFiles, Go, Report, Undo };
    // Each step waits in its phase for its end, prints its figures and starts the next.
    enum class Phase {
        AddFiles,
        Go,               // Go without the report
        GoUntilReport,    // Go until its report is open (the window is disabled meanwhile)
        UndoGo,           // Go over every file, which changes each one
        UndoUntilReport,  // Undo Last Run until its report is open
        ReportFills,
        FilterStatus,  // the filter shows the first status
        FilterAll,     // and All again
        Copy,
        ReportCloses,
    };

    template <typename T>
    T& Find(int id) {
        return *static_cast<T*>(m_window->FindWindow(id));
    }

    brevanto::FileList& Files() { return Find<brevanto::FileList>(brevanto::ids::FileList); }

    // The report dialog once it is up, or null.
    static brevanto::ResultsDialog* OpenReport() {
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* report = dynamic_cast<brevanto::ResultsDialog*>(window);
                report != nullptr && report->IsShown()) {
                return report;
            }
        }
        return nullptr;
    }

    // The median time of the menu bar's update, over a few rounds.
    double MenusMilliseconds() {
        constexpr int kRounds = 9;
        std::vector<double> times;
        for (int i = 0; i < kRounds; ++i) {
            const Clock::time_point start = Clock::now();
            m_window->GetMenuBar()->UpdateMenus();
            times.push_back(Milliseconds(Clock::now() - start));
        }
        std::sort(times.begin(), times.end());
        return times[kRounds / 2];
    }

    // Timing starts afresh from `now`, in `phase`.
    void Begin(Phase phase, Clock::time_point now) {
        m_phase = phase;
        m_start = now;
        m_lastTick = now;
        m_lastCpu = ThreadCpuTime();
        m_longestGap = {};
        m_busiest = {};
        m_doneAt = {};
    }

    // Clicks the button `id` of `window` (the main window by default).
    void Click(int id, wxWindow* window = nullptr) {
        window = window != nullptr ? window : m_window;
        wxCommandEvent click(wxEVT_BUTTON, id);
        window->FindWindow(id)->HandleWindowEvent(click);
    }

    // Clicks the button `id` of the main window and starts timing from there.
    void StartPhase(int id) {
        Begin(m_phase, Clock::now());
        Click(id);
    }

    // Picks filter entry `index` of `report` as a user would.
    static void ChooseFilter(brevanto::ResultsDialog& report, int index) {
        auto& filter = *static_cast<wxChoice*>(report.FindWindow(brevanto::ids::ResultsFilter));
        filter.SetSelection(index);
        wxCommandEvent chosen(wxEVT_CHOICE, filter.GetId());
        chosen.SetEventObject(&filter);
        chosen.SetInt(index);
        filter.HandleWindowEvent(chosen);
    }

    // Prints the step's longest stall and the window thread's CPU time in its busiest gap, with
    // its time from the start of the phase when `seconds`.
    void PrintStep(const char* name, Clock::time_point now, bool seconds = false) {
        if (seconds) {
            std::printf("%s_seconds=%.3f ", name, Seconds(now - m_start));
        }
        std::printf("%s_stall_ms=%.1f %s_cpu_ms=%.1f\n", name, Milliseconds(m_longestGap), name,
                    Milliseconds(m_busiest));
        std::fflush(stdout);
    }

    // Add files and Go are enabled again (Go read as "&Go", not "S&top") once a run has ended
    // and the view shows every row; the run's end is noted in m_doneAt.
    bool RunEnded(Clock::time_point now) {
        if (!m_window->FindWindow(brevanto::ids::AddFiles)->IsEnabled() ||
            m_window->FindWindow(brevanto::ids::Go)->GetLabel() != "&Go") {
            return false;
        }
        if (m_doneAt == Clock::time_point{}) {
            m_doneAt = now;
        }
        return Files().ViewRowCount() == Files().RowCount();
    }

    // The report's view shows every one of its `count` lines.
    static bool Filled(brevanto::ResultsDialog& report, std::size_t count) {
        return report.List().RowCount() == static_cast<long>(count) &&
               report.List().ViewRowCount() == report.List().RowCount();
    }

    void OnTick() {
        const Clock::time_point now = Clock::now();
        const Clock::duration cpu = ThreadCpuTime();
        m_longestGap = std::max(m_longestGap, now - m_lastTick);
        m_busiest = std::max(m_busiest, cpu - m_lastCpu);
        m_lastTick = now;
        m_lastCpu = cpu;
        brevanto::ResultsDialog* report = OpenReport();
        switch (m_phase) {
            case Phase::AddFiles:
                if (RunEnded(now)) {
                    EndAddFiles(now);
                }
                break;
            case Phase::Go:
                if (RunEnded(now)) {
                    std::printf("go_seconds=%.3f ", Seconds(m_doneAt - m_start));
                    PrintStep("go", now);
                    Finish();
                }
                break;
            case Phase::UndoGo:
                if (RunEnded(now)) {
                    std::printf("undo_go_seconds=%.3f ", Seconds(m_doneAt - m_start));
                    PrintStep("undo_go", now);
                    // File > Undo Last Run, its confirmation answered Undo.
                    m_confirm.Register();
                    Begin(Phase::UndoUntilReport, now);
                    wxCommandEvent undo(wxEVT_MENU, brevanto::ids::UndoLastRun);
                    m_window->HandleWindowEvent(undo);
                }
                break;
            case Phase::GoUntilReport:
            case Phase::UndoUntilReport:
                if (m_phase == Phase::GoUntilReport && m_doneAt == Clock::time_point{} &&
                    m_window->FindWindow(brevanto::ids::Go)->GetLabel() == "&Go") {
                    m_doneAt = now;
                }
                if (report != nullptr) {
                    if (m_phase == Phase::GoUntilReport) {
                        std::printf(
                            "go_seconds=%.3f ",
                            Seconds((m_doneAt == Clock::time_point{} ? now : m_doneAt) - m_start));
                        PrintStep("report_open", now);
                    } else {
                        PrintStep("undo_open", now, true);
                    }
                    Begin(Phase::ReportFills, now);
                }
                break;
            case Phase::ReportFills:
                WhenFilled(report, now, m_mode == Mode::Undo ? "undo_fill" : "report_fill", [&] {
                    if (m_mode == Mode::Undo) {
                        Close(*report, now);
                    } else {
                        Begin(Phase::FilterStatus, now);
                        ChooseFilter(*report, 1);
                    }
                });
                break;
            case Phase::FilterStatus:
                // Every file has the same status here: the filter lists them all again.
                WhenFilled(report, now, "filter_status", [&] {
                    Begin(Phase::FilterAll, now);
                    ChooseFilter(*report, 0);
                });
                break;
            case Phase::FilterAll:
                WhenFilled(report, now, "filter_all", [&] {
                    Begin(Phase::Copy, now);
                    Click(brevanto::ids::ResultsCopy, report);
                });
                break;
            case Phase::Copy:
                if (report != nullptr && !report->CopyPending()) {
                    PrintStep("copy", now, true);
                    Close(*report, now);
                }
                break;
            case Phase::ReportCloses:
                if (now - m_start > std::chrono::seconds(2)) {
                    PrintStep(m_mode == Mode::Undo ? "undo_close" : "report_close", now);
                    Finish();
                }
                break;
        }
    }

    // Once the report's view shows every line, prints the step `name` and does `next`.
    void WhenFilled(brevanto::ResultsDialog* report, Clock::time_point now, const char* name,
                    const std::function<void()>& next) {
        if (report != nullptr && Filled(*report, m_expected)) {
            PrintStep(name, now, true);
            next();
        }
    }

    void Close(brevanto::ResultsDialog& report, Clock::time_point now) {
        Begin(Phase::ReportCloses, now);
        report.EndModal(wxID_OK);
    }

    void EndAddFiles(Clock::time_point now) {
        double pathBytes = 0;
        for (std::size_t i = 0; i < Files().Count(); ++i) {
            pathBytes += static_cast<double>(Files().Path(i).size());
        }
        const double resident = ResidentBytes();
        const double perFile =
            (resident - m_residentBefore - pathBytes) / static_cast<double>(Files().Count());
        std::printf(
            "seconds=%.3f view_seconds=%.3f stall_ms=%.1f cpu_ms=%.1f files=%zu rss_mb=%.1f "
            "path_mb=%.1f bytes_per_file=%.0f\n",
            Seconds(m_doneAt - m_start), Seconds(now - m_start), Milliseconds(m_longestGap),
            Milliseconds(m_busiest), Files().Count(), (resident - m_residentBefore) / 1e6,
            pathBytes / 1e6, perFile);
        std::fflush(stdout);
        m_status = Files().Count() == m_expected ? 0 : 3;
        if (m_mode == Mode::AddFiles || m_status != 0) {
            Finish();
            return;
        }
        const double menusNone = MenusMilliseconds();
        Files().SelectAllRows();
        const double menusAll = MenusMilliseconds();
        std::printf("menus_none_ms=%.2f menus_all_ms=%.2f\n", menusNone, menusAll);
        std::fflush(stdout);
        Files().UnselectAll();
        Find<wxCheckBox>(brevanto::ids::ShowReport).SetValue(m_mode == Mode::Report);
        // Replace "needle" with "thread", found in no file; for the undo, "x" added at the
        // start of every file.
        const bool undo = m_mode == Mode::Undo;
        const int kind = undo ? 3 : 0;
        auto& kinds = Find<wxChoice>(brevanto::ids::CriteriaCombo);
        kinds.SetSelection(kind);
        wxCommandEvent chosen(wxEVT_CHOICE, brevanto::ids::CriteriaCombo);
        chosen.SetEventObject(&kinds);
        chosen.SetInt(kind);
        kinds.HandleWindowEvent(chosen);
        Find<wxTextCtrl>(brevanto::ids::ThisEdit).SetValue(undo ? "" : "needle");
        Find<wxTextCtrl>(brevanto::ids::WithEdit).SetValue(undo ? "x" : "thread");
        Click(brevanto::ids::AddCriterion);
        m_phase = m_mode == Mode::Go ? Phase::Go : undo ? Phase::UndoGo : Phase::GoUntilReport;
        StartPhase(brevanto::ids::Go);
    }

    void Finish() {
        m_timer.Stop();
        m_confirm.Unregister();
        // Ends without the close sequence: the benchmark saves no settings.
        m_window->Destroy();
    }

    std::size_t m_expected = 0;
    Mode m_mode = Mode::AddFiles;
    Phase m_phase = Phase::AddFiles;
    brevanto::MainWindow* m_window = nullptr;
    wxTimer m_timer;
    ConfirmUndo m_confirm;
    double m_residentBefore = 0;
    Clock::time_point m_start;
    Clock::time_point m_lastTick;
    Clock::time_point m_doneAt;
    Clock::duration m_longestGap{};
    Clock::duration m_lastCpu{};
    Clock::duration m_busiest{};  // the most CPU time the window's thread used in one gap
    int m_status = 1;
};

}  // namespace

wxIMPLEMENT_APP(BenchApp);
