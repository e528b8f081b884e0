// SPDX-License-Identifier: MIT
// Times Add files over a directory tree in the main window: from the click until the run has
// ended with the list holding every file, and the longest time the window's event loop went
// without turning meanwhile (a 10 ms timer records the largest gap between its ticks).
//
// Usage: addfiles_bench DIR PATTERN EXPECTED_COUNT   (prints "seconds=... stall_ms=... ...")
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/FileList.h"
#include "app/Ids.h"
#include "app/MainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        if (argc != 4) {
            std::fprintf(stderr, "usage: addfiles_bench DIR PATTERN EXPECTED_COUNT\n");
            return false;
        }
        m_expected = std::strtoull(argv[3].utf8_str(), nullptr, 10);
        m_window = new brevanto::MainWindow();
        if (!m_window->OpenWindow()) {
            return false;
        }
        m_window->Show();
        static_cast<wxComboBox*>(m_window->FindWindow(brevanto::ids::FileTypes))->SetValue(argv[2]);
        static_cast<wxComboBox*>(m_window->FindWindow(brevanto::ids::FromWhere))->SetValue(argv[1]);
        static_cast<wxCheckBox*>(m_window->FindWindow(brevanto::ids::IncludeSubdirs))
            ->SetValue(true);
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
        CallAfter([this] {
            m_start = Clock::now();
            m_lastTick = m_start;
            m_timer.Start(10);
            wxCommandEvent click(wxEVT_BUTTON, brevanto::ids::AddFiles);
            m_window->FindWindow(brevanto::ids::AddFiles)->HandleWindowEvent(click);
        });
        return true;
    }

private:
    const brevanto::FileList& Files() const {
        return *static_cast<brevanto::FileList*>(m_window->FindWindow(brevanto::ids::FileList));
    }

    void OnTick() {
        const Clock::time_point now = Clock::now();
        if (now - m_lastTick > m_longestGap) {
            m_longestGap = now - m_lastTick;
            m_longestGapEnd = now;
        }
        m_lastTick = now;
        if (!m_window->FindWindow(brevanto::ids::AddFiles)->IsEnabled()) {
            return;  // still running
        }
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double stallMs = std::chrono::duration<double, std::milli>(m_longestGap).count();
        const double stallEndMs =
            std::chrono::duration<double, std::milli>(m_longestGapEnd - m_start).count();
        std::printf("seconds=%.3f stall_ms=%.1f stall_ended_at_ms=%.0f files=%zu\n", seconds,
                    stallMs, stallEndMs, Files().Count());
        m_timer.Stop();
        m_status = Files().Count() == m_expected ? 0 : 3;
        // Ends without the close sequence: the benchmark saves no settings.
        m_window->Destroy();
    }

public:
    int OnRun() override {
        wxApp::OnRun();
        return m_status;
    }

private:
    std::size_t m_expected = 0;
    brevanto::MainWindow* m_window = nullptr;
    wxTimer m_timer;
    Clock::time_point m_start;
    Clock::time_point m_lastTick;
    Clock::duration m_longestGap{};
    Clock::time_point m_longestGapEnd;
    int m_status = 1;
};

}  // namespace

wxIMPLEMENT_APP(BenchApp);
