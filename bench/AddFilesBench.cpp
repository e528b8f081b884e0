// Times Add files over a directory tree in a real window: from the click until the list holds
// every file, and the longest time the window's event loop went without turning meanwhile
// (a 10 ms timer records the largest gap between its ticks).
//
// Usage: addfiles_bench DIR PATTERN EXPECTED_COUNT   (prints "seconds=... stall_ms=... files=...")
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CollectRunner.h"

namespace {

using Clock = std::chrono::steady_clock;

// A virtual list over a vector of paths, as the main window's file list.
class CBenchList : public wxListCtrl {
public:
    explicit CBenchList(wxWindow* parent)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(600, 400),
                     wxLC_REPORT | wxLC_VIRTUAL) {
        AppendColumn("Path", wxLIST_FORMAT_LEFT, 560);
    }
    std::vector<std::filesystem::path> paths;

private:
    wxString OnGetItemText(long item, long) const override {
        return wxString::FromUTF8(paths[static_cast<std::size_t>(item)].string());
    }
};

class CBenchFrame : public wxFrame, public brevanto::CRunView {
public:
    CBenchFrame() : wxFrame(nullptr, wxID_ANY, "Add files benchmark") {
        m_list = new CBenchList(this);
    }
    void SetStatusText(int, const wxString&) override {}
    void ShowProgress(bool) override {}
    void SetProgressRange(int) override {}
    void SetProgressPos(int) override {}
    void EnableRunControls(bool enable) override { finished = enable; }
    void ShowCancelButton(bool) override {}
    void AppendFiles(std::vector<std::filesystem::path>&& paths) override {
        auto& all = m_list->paths;
        all.insert(all.end(), std::make_move_iterator(paths.begin()),
                   std::make_move_iterator(paths.end()));
        m_list->SetItemCount(static_cast<long>(all.size()));
    }
    std::size_t FileCount() const override { return m_list->paths.size(); }
    void ShowReportLater(std::vector<std::filesystem::path>,
                         std::vector<brevanto::FileStatus>) override {}

    bool finished = false;

private:
    CBenchList* m_list;
};

class CBenchApp : public wxApp {
public:
    bool OnInit() override {
        if (argc != 4) {
            std::fprintf(stderr, "usage: addfiles_bench DIR PATTERN EXPECTED_COUNT\n");
            return false;
        }
        m_options.startDir = argv[1].utf8_string();
        m_options.fileTypes = argv[2].utf8_string();
        m_options.includeSubdirectories = true;
        m_expected = std::strtoull(argv[3].utf8_str(), nullptr, 10);

        m_frame = new CBenchFrame;
        m_frame->Show();
        m_runner = std::make_unique<brevanto::CCollectRunner>(*m_frame);
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
        CallAfter([this] {
            m_start = Clock::now();
            m_lastTick = m_start;
            m_timer.Start(10);
            m_runner->Start(m_worker, m_options);
        });
        return true;
    }

    int OnExit() override {
        m_worker.Wait();
        m_runner.reset();
        return wxApp::OnExit();
    }

private:
    void OnTick() {
        const Clock::time_point now = Clock::now();
        m_longestGap = std::max(m_longestGap, now - m_lastTick);
        m_lastTick = now;
        if (!m_frame->finished) {
            return;
        }
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double stallMs = std::chrono::duration<double, std::milli>(m_longestGap).count();
        std::printf("seconds=%.3f stall_ms=%.1f files=%zu\n", seconds, stallMs,
                    m_frame->FileCount());
        m_timer.Stop();
        m_status = m_frame->FileCount() == m_expected ? 0 : 3;
        m_frame->Destroy();
    }

public:
    int OnRun() override {
        wxApp::OnRun();
        return m_status;
    }

private:
    brevanto::CollectOptions m_options;
    std::size_t m_expected = 0;
    CBenchFrame* m_frame = nullptr;
    brevanto::CWorkerThread m_worker;
    std::unique_ptr<brevanto::CCollectRunner> m_runner;
    wxTimer m_timer;
    Clock::time_point m_start;
    Clock::time_point m_lastTick;
    Clock::duration m_longestGap{};
    int m_status = 1;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(CBenchApp);

int main(int argc, char** argv) {
    return wxEntry(argc, argv);
}
