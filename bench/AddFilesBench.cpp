// SPDX-License-Identifier: MIT
// Times Add files over a directory tree in the main window: from the click until the run has
// ended with the list holding every file, and until GTK's view shows them all; the longest time
// the window's event loop went without turning meanwhile (a 10 ms timer records the largest gap
// between its ticks); and the resident memory the listed files take. With --go it then clicks
// Go with one Replace command over the whole list (no report) and times the run the same way.
//
// Usage: addfiles_bench DIR PATTERN EXPECTED_COUNT [--go]
// Prints "seconds=... view_seconds=... stall_ms=... rss_mb=... bytes_per_file=..." and, with
// --go, "go_seconds=... go_stall_ms=...". bytes_per_file is the growth of the resident size per
// listed file beyond the bytes of its path.
#include <malloc.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/FileList.h"
#include "app/Ids.h"
#include "app/MainWindow.h"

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
        if (argc != 4 && !(argc == 5 && argv[4] == "--go")) {
            std::fprintf(stderr, "usage: addfiles_bench DIR PATTERN EXPECTED_COUNT [--go]\n");
            return false;
        }
        m_expected = std::strtoull(argv[3].utf8_str(), nullptr, 10);
        m_go = argc == 5;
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

    const brevanto::FileList& Files() { return Find<brevanto::FileList>(brevanto::ids::FileList); }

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
            std::printf("go_seconds=%.3f go_stall_ms=%.1f\n", Seconds(now - m_start),
                        std::chrono::duration<double, std::milli>(m_longestGap).count());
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
        m_phase = 1;
        Find<wxCheckBox>(brevanto::ids::ShowReport).SetValue(false);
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
    int m_phase = 0;  // 0 Add files, 1 Go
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
