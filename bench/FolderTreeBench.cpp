// SPDX-License-Identifier: MIT
// How long the window's event loop goes without turning while the folder tree opens a huge
// folder: a 10 ms timer records the largest gap between its ticks, and the most processor time
// the window's thread spent between two ticks (which, unlike the gap, does not grow when a busy
// machine leaves the program waiting for a core).
//
// Each figure is given twice: over the whole measure, which starts as the window is shown and so
// holds its first showing (GTK's first layout and drawing, and the X server drawing that frame),
// and over the stretch after it, from the first tick after the window's first paint, where only
// the tree's own work goes on.
//
// Usage: foldertree_bench open DIR       the tree opens DIR (its children listed and shown)
//        foldertree_bench startup PATH   the main window starts with the tree on and PATH as its
//                                        start folder (settings from $XDG_CONFIG_HOME)
// Prints "seconds=... stall_ms=... busy_ms=... shown_ms=... after_stall_ms=... after_busy_ms=...
// items=... found=...", shown_ms being when the window's first paint came (-1: none came). With
// BENCH_TRACE set in the environment, also prints to stderr the events the window's thread handled
// during the longest stall (BENCH_TRACE=after: the longest after the first showing): the time since
// the tick before it, the thread's processor time used since then, the event's type and the class
// of its object.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

double Milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The longest gap between two ticks and the most processor time between two ticks.
struct Worst {
    Clock::duration gap{};
    std::chrono::nanoseconds busy{};

    // True when `gap` is the longest so far.
    bool Add(Clock::duration nextGap, std::chrono::nanoseconds nextBusy) {
        busy = std::max(busy, nextBusy);
        if (nextGap <= gap) {
            return false;
        }
        gap = nextGap;
        return true;
    }
};

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        if (argc != 3 || (argv[1] != "open" && argv[1] != "startup")) {
            std::fprintf(stderr, "usage: foldertree_bench open DIR | startup PATH\n");
            return false;
        }
        const std::string path = argv[2].utf8_string();
        const char* trace = std::getenv("BENCH_TRACE");
        m_tracing = trace != nullptr;
        m_traceAfterShowing = m_tracing && std::string(trace) == "after";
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

    int FilterEvent(wxEvent& event) override {
        if (m_started && event.GetEventType() == wxEVT_PAINT &&
            m_firstPaint == Clock::time_point{}) {
            m_firstPaint = Clock::now();
        }
        if (m_tracing && m_started) {
            const wxObject* object = event.GetEventObject();
            const wxClassInfo* info = object != nullptr ? object->GetClassInfo() : nullptr;
            m_events.push_back({Clock::now(), ThreadTime(), event.GetEventType(),
                                info != nullptr ? wxString(info->GetClassName()) : wxString()});
        }
        return Event_Skip;
    }

    int OnRun() override {
        wxApp::OnRun();
        return m_status;
    }

private:
    struct Traced {
        Clock::time_point at;
        std::chrono::nanoseconds busy;
        wxEventType type;
        wxString object;
    };

    void Begin() {
        m_start = Clock::now();
        m_lastTick = m_start;
        m_lastBusy = ThreadTime();
        m_started = true;
        m_timer.Start(10);
    }

    void OnTick() {
        const Clock::time_point now = Clock::now();
        const std::chrono::nanoseconds busy = ThreadTime();
        bool longest = m_whole.Add(now - m_lastTick, busy - m_lastBusy);
        if (m_firstPaint != Clock::time_point{} && m_lastTick > m_firstPaint) {
            const bool longestAfter = m_afterShowing.Add(now - m_lastTick, busy - m_lastBusy);
            longest = m_traceAfterShowing ? longestAfter : longest;
        } else if (m_traceAfterShowing) {
            longest = false;
        }
        if (m_tracing) {
            KeepTrace(now, busy, longest);
        }
        m_lastTick = now;
        m_lastBusy = busy;
        if (m_tree == nullptr || m_tree->IsOpeningPath()) {
            return;
        }
        const wxTreeItemId selected = m_tree->GetSelection();
        if (selected.IsOk() && m_tree->IsListing(selected)) {
            return;
        }
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        std::printf(
            "seconds=%.3f stall_ms=%.1f busy_ms=%.1f shown_ms=%.1f after_stall_ms=%.1f "
            "after_busy_ms=%.1f items=%u found=%d\n",
            seconds, Milliseconds(m_whole.gap), Milliseconds(m_whole.busy),
            m_firstPaint == Clock::time_point{} ? -1.0 : Milliseconds(m_firstPaint - m_start),
            Milliseconds(m_afterShowing.gap), Milliseconds(m_afterShowing.busy), m_tree->GetCount(),
            m_found ? 1 : 0);
        m_timer.Stop();
        PrintTrace();
        m_status = 0;
        // Ends without the close sequence: the benchmark saves no settings.
        m_top->Destroy();
    }

    // Keeps the events of the gap that ends now when it is the longest so far.
    void KeepTrace(Clock::time_point now, std::chrono::nanoseconds busy, bool longest) {
        if (longest) {
            m_longestEvents.clear();
            m_longestEvents.push_back({m_lastTick, m_lastBusy, wxEVT_NULL, "(tick)"});
            m_longestEvents.insert(m_longestEvents.end(), m_events.begin(), m_events.end());
            m_longestEvents.push_back({now, busy, wxEVT_NULL, "(tick)"});
        }
        m_events.clear();
    }

    void PrintTrace() const {
        if (m_longestEvents.empty()) {
            return;
        }
        const Traced& first = m_longestEvents.front();
        std::fprintf(stderr, "longest stall, from %.1f ms after the start:\n",
                     Milliseconds(first.at - m_start));
        for (const Traced& traced : m_longestEvents) {
            std::fprintf(stderr, "%8.2f ms  busy %6.2f ms  event %5d  %s\n",
                         Milliseconds(traced.at - first.at), Milliseconds(traced.busy - first.busy),
                         static_cast<int>(traced.type), traced.object.utf8_str().data());
        }
    }

    wxTimer m_timer;
    wxWindow* m_top = nullptr;
    brevanto::FolderTree* m_tree = nullptr;
    bool m_found = false;
    bool m_started = false;
    Clock::time_point m_start;
    Clock::time_point m_firstPaint;
    Clock::time_point m_lastTick;
    std::chrono::nanoseconds m_lastBusy{};
    Worst m_whole;
    Worst m_afterShowing;
    int m_status = 1;
    bool m_tracing = false;
    bool m_traceAfterShowing = false;
    std::vector<Traced> m_events;
    std::vector<Traced> m_longestEvents;
};

}  // namespace

wxIMPLEMENT_APP(BenchApp);
