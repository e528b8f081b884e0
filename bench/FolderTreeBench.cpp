// SPDX-License-Identifier: MIT
// How long the window's event loop goes without turning while the folder tree opens a huge
// folder: a 10 ms timer records the largest gap between its ticks, and the most processor time
// the window's thread spent between two ticks (which, unlike the gap, does not grow when a busy
// machine leaves the program waiting for a core).
//
// Usage: foldertree_bench open DIR       the tree opens DIR (its children listed and shown)
//        foldertree_bench startup PATH   the main window starts with the tree on and PATH as its
//                                        start folder (settings from $XDG_CONFIG_HOME)
// Prints "seconds=... stall_ms=... busy_ms=... items=...".
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/FolderTree.h"
#include "app/Ids.h"
#include "app/MainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// The processor time the calling thread has used.
std::chrono::nanoseconds ThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        if (argc != 3 || (argv[1] != "open" && argv[1] != "startup")) {
            std::fprintf(stderr, "usage: foldertree_bench open DIR | startup PATH\n");
            return false;
        }
        const std::string path = argv[2].utf8_string();
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
        if (argv[1] == "open") {
            auto* frame =
                new wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(400, 600));
            m_top = frame;
            m_tree = new brevanto::FolderTree(frame, wxID_ANY);
            frame->Show();
            m_tree->FillTree();
            Begin();
            m_tree->SelectPath(path, [this](bool found) { m_found = found; });
        } else {
            auto* window = new brevanto::MainWindow();
            m_top = window;
            window->SetStartFolder(wxString::FromUTF8(path));
            if (!window->OpenWindow()) {
                return false;
            }
            window->Show();
            // From here: the window is up and the tree opens the start folder.
            Begin();
            m_tree = static_cast<brevanto::FolderTree*>(window->FindWindow(brevanto::ids::DirTree));
            m_found = true;  // not reported by the window
        }
        return true;
    }

    int OnRun() override {
        wxApp::OnRun();
        return m_status;
    }

private:
    void Begin() {
        m_start = Clock::now();
        m_lastTick = m_start;
        m_lastBusy = ThreadTime();
        m_timer.Start(10);
    }

    void OnTick() {
        const Clock::time_point now = Clock::now();
        m_longestGap = std::max(m_longestGap, now - m_lastTick);
        m_lastTick = now;
        const std::chrono::nanoseconds busy = ThreadTime();
        m_longestBusy = std::max(m_longestBusy, busy - m_lastBusy);
        m_lastBusy = busy;
        if (m_tree == nullptr || m_tree->IsOpeningPath()) {
            return;
        }
        const wxTreeItemId selected = m_tree->GetSelection();
        if (selected.IsOk() && m_tree->IsListing(selected)) {
            return;
        }
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double stallMs = std::chrono::duration<double, std::milli>(m_longestGap).count();
        const double busyMs = std::chrono::duration<double, std::milli>(m_longestBusy).count();
        std::printf("seconds=%.3f stall_ms=%.1f busy_ms=%.1f items=%u found=%d\n", seconds, stallMs,
                    busyMs, m_tree->GetCount(), m_found ? 1 : 0);
        m_timer.Stop();
        m_status = 0;
        // Ends without the close sequence: the benchmark saves no settings.
        m_top->Destroy();
    }

    wxTimer m_timer;
    wxWindow* m_top = nullptr;
    brevanto::FolderTree* m_tree = nullptr;
    bool m_found = false;
    Clock::time_point m_start;
    Clock::time_point m_lastTick;
    Clock::duration m_longestGap{};
    std::chrono::nanoseconds m_lastBusy{};
    std::chrono::nanoseconds m_longestBusy{};
    int m_status = 1;
};

}  // namespace

wxIMPLEMENT_APP(BenchApp);
