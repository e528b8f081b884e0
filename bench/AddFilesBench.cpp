// SPDX-License-Identifier: MIT
// Times Add files over a directory tree in the main window: from the click until the run has
// ended with the list holding every file, and until GTK's view shows them all; the longest time
// the window's event loop went without turning meanwhile (a 10 ms timer records the largest gap
// between its ticks); and the resident memory the listed files take. With --go it then times
// the menus' update (every item's enabled state, as each menu opening and each idle time asks
// it) with no file selected and with all selected, and clicks Go with one Replace command over
// the whole list (no report) and times the run the same way. With --report the run shows its
// report, which is timed from the click until it is open and from there until its view shows
// every line, then closed and timed for two seconds while the window frees it.
//
// Usage: addfiles_bench DIR PATTERN EXPECTED_COUNT [--go | --report]
// Prints "seconds=... view_seconds=... stall_ms=... rss_mb=... bytes_per_file=...", with --go
// or --report "menus_none_ms=... menus_all_ms=...", with --go "go_seconds=... go_stall_ms=...",
// and with --report "go_seconds=... report_open_stall_ms=..." (the longest stall from the click
// until the report is open, the run's own included), "report_fill_seconds=...
// report_fill_stall_ms=..." and "report_close_stall_ms=...". bytes_per_file is the growth of
// the resident size per listed file beyond the bytes of its path.
#include <malloc.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        if (argc != 4 && !(argc == 5 && (argv[4] == "--go" || argv[4] == "--report"))) {
            std::fprintf(stderr,
                         "usage: addfiles_bench DIR PATTERN EXPECTED_COUNT [--go | --report]\n");
            return false;
        }
        m_expected = std::strtoull(argv[3].utf8_str(), nullptr, 10);
        m_go = argc == 5;
        m_report = m_go && argv[4] == "--report";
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
    template <typename T>
    T& Find(int id) {
        return *static_cast<T*>(m_window->FindWindow(id));
    }

    brevanto::FileList& Files() { return Find<brevanto::FileList>(brevanto::ids::FileList); }

    static double Milliseconds(Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }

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

    // Clicks the button `id` and starts timing from there.
    void StartPhase(int id) {
        m_start = Clock::now();
        m_lastTick = m_start;
        m_longestGap = {};
        m_doneAt = {};
        wxCommandEvent click(wxEVT_BUTTON, id);
        m_window->FindWindow(id)->HandleWindowEvent(click);
    }

    void OnTick() {
        const Clock::time_point now = Clock::now();
        m_longestGap = std::max(m_longestGap, now - m_lastTick);
        m_lastTick = now;
        if (m_phase >= 3) {
            TickReport(now);
            return;
        }
        if (m_phase == 2) {
            // Go with the report: the run ends, then its report opens (the window is disabled
            // as a whole while it is up).
            if (m_window->FindWindow(brevanto::ids::Go)->GetLabel() == "&Go" &&
                m_doneAt == Clock::time_point{}) {
                m_doneAt = now;
            }
            if (OpenReport() != nullptr) {
                std::printf("go_seconds=%.3f report_open_stall_ms=%.1f\n",
                            Seconds((m_doneAt == Clock::time_point{} ? now : m_doneAt) - m_start),
                            Milliseconds(m_longestGap));
                NextPhase(now);
            }
            return;
        }
        // Add files and Go are enabled again (Go read as "&Go", not "S&top") once a run ends.
        if (!m_window->FindWindow(brevanto::ids::AddFiles)->IsEnabled() ||
            m_window->FindWindow(brevanto::ids::Go)->GetLabel() != "&Go") {
            return;
        }
        if (m_doneAt == Clock::time_point{}) {
            m_doneAt = now;
        }
        if (Files().ViewRowCount() < Files().RowCount()) {
            return;  // the view is still being told of the rows
        }
        if (m_phase == 0) {
            EndAddFiles(now);
        } else {
            std::printf("go_seconds=%.3f go_stall_ms=%.1f\n", Seconds(m_doneAt - m_start),
                        Milliseconds(m_longestGap));
            Finish();
        }
    }

    void NextPhase(Clock::time_point now) {
        std::fflush(stdout);
        ++m_phase;
        m_start = now;
        m_longestGap = {};
    }

    // The report fills (3), then closes (4).
    void TickReport(Clock::time_point now) {
        brevanto::ResultsDialog* report = OpenReport();
        if (m_phase == 3 && report != nullptr &&
            report->List().ViewRowCount() == static_cast<long>(m_expected)) {
            std::printf("report_fill_seconds=%.3f report_fill_stall_ms=%.1f\n",
                        Seconds(now - m_start), Milliseconds(m_longestGap));
            NextPhase(now);
            report->EndModal(wxID_OK);
        } else if (m_phase == 4 && now - m_start > std::chrono::seconds(2)) {
            std::printf("report_close_stall_ms=%.1f\n", Milliseconds(m_longestGap));
            Finish();
        }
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
            "seconds=%.3f view_seconds=%.3f stall_ms=%.1f files=%zu rss_mb=%.1f "
            "path_mb=%.1f bytes_per_file=%.0f\n",
            Seconds(m_doneAt - m_start), Seconds(now - m_start),
            std::chrono::duration<double, std::milli>(m_longestGap).count(), Files().Count(),
            (resident - m_residentBefore) / 1e6, pathBytes / 1e6, perFile);
        std::fflush(stdout);
        m_status = Files().Count() == m_expected ? 0 : 3;
        if (!m_go || m_status != 0) {
            Finish();
            return;
        }
        const double menusNone = MenusMilliseconds();
        Files().SelectAllRows();
        const double menusAll = MenusMilliseconds();
        std::printf("menus_none_ms=%.2f menus_all_ms=%.2f\n", menusNone, menusAll);
        std::fflush(stdout);
        Files().UnselectAll();
        m_phase = m_report ? 2 : 1;
        Find<wxCheckBox>(brevanto::ids::ShowReport).SetValue(m_report);
        wxChoice& kind = Find<wxChoice>(brevanto::ids::CriteriaCombo);
        kind.SetSelection(0);
        wxCommandEvent chosen(wxEVT_CHOICE, brevanto::ids::CriteriaCombo);
        chosen.SetEventObject(&kind);
        chosen.SetInt(0);
        kind.HandleWindowEvent(chosen);
        Find<wxTextCtrl>(brevanto::ids::ThisEdit).SetValue("needle");
        Find<wxTextCtrl>(brevanto::ids::WithEdit).SetValue("thread");
        wxCommandEvent add(wxEVT_BUTTON, brevanto::ids::AddCriterion);
        m_window->FindWindow(brevanto::ids::AddCriterion)->HandleWindowEvent(add);
        StartPhase(brevanto::ids::Go);
    }

    void Finish() {
        m_timer.Stop();
        // Ends without the close sequence: the benchmark saves no settings.
        m_window->Destroy();
    }

    std::size_t m_expected = 0;
    bool m_go = false;
    bool m_report = false;
    // 0 Add files; 1 Go; or 2 Go until its report is open, 3 the report fills, 4 it closes.
    int m_phase = 0;
    brevanto::MainWindow* m_window = nullptr;
    wxTimer m_timer;
    double m_residentBefore = 0;
    Clock::time_point m_start;
    Clock::time_point m_lastTick;
    Clock::time_point m_doneAt;
    Clock::duration m_longestGap{};
    int m_status = 1;
};

}  // namespace

wxIMPLEMENT_APP(BenchApp);
