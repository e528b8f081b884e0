// SPDX-License-Identifier: MIT
// Times the file list's selection commands on a large list: filling it, building a selection
// (scattered items, a contiguous range, select all), asking whether anything is selected (what
// the menus do when they open), and deleting the selection.
//
// Usage: listdelete_bench [COUNT]   (default 1,000,000; one line per step, in milliseconds)
// Built with -DBREVANTO_BENCH=ON; needs a display (xvfb-run works). A step whose result is
// wrong prints "WRONG RESULT".
#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/FileList.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs f once on the calling thread and prints the wall time it took, so work that f only queues
// for later is not counted.
template <typename F>
void Time(const char* step, F&& f) {
    const Clock::time_point start = Clock::now();
    f();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%-44s %10.1f ms\n", step, ms);
    // When stdout is a pipe or a file it is buffered in blocks; the flush makes each finished step
    // visible while a slow one runs.
    std::fflush(stdout);
}

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        m_count = argc > 1 ? std::strtol(argv[1].utf8_str(), nullptr, 10) : 1000000;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(800, 600));
        m_list = new brevanto::FileList(frame, wxID_ANY, wxSize(800, 600));
        frame->Show();
        // Puts the run off until the event loop handles it, after OnInit has returned.
        // ExitMainLoop needs a running loop to end.
        CallAfter([this] {
            Run();
            ExitMainLoop();
        });
        return true;
    }

private:
    // Replaces the whole content, so a scenario starts from m_count fresh rows. There are 1000
    // files to a folder: i = 12345 gives /data/dir12/file12345.txt.
    void Fill() {
        std::vector<std::string> paths;
        paths.reserve(static_cast<std::size_t>(m_count));
        for (long i = 0; i < m_count; ++i) {
            paths.emplace_back("/data/dir" + std::to_string(i / 1000) + "/file" +
                               std::to_string(i) + ".txt");
        }
        m_list->DeleteAll();
        m_list->AppendFiles(brevanto::PathList(paths));
    }

    // Compares the item count, the row count and the selected count, so items and rows that drift
    // apart show up too. By default nothing may be left selected, as after a delete. A mismatch is
    // printed and the run goes on.
    void Check(std::size_t expected, std::size_t selected = 0) {
        if (m_list->Count() != expected || m_list->RowCount() != static_cast<long>(expected) ||
            m_list->SelectedRowCount() != static_cast<int>(selected)) {
            std::printf("WRONG RESULT: %zu items, %d selected\n", m_list->Count(),
                        m_list->SelectedRowCount());
        }
    }

    // The order matters: each menu check and delete works on the selection built just before it,
    // and the untimed Fill calls restore the rows that a delete removed.
    void Run() {
        const long step = 10;
        // Rounds up, as row 0 is selected too: 25 rows give (25 + 9) / 10 = 3, namely rows 0, 10
        // and 20.
        const std::size_t scattered = static_cast<std::size_t>((m_count + step - 1) / step);

        Time("fill", [&] { Fill(); });
        Time("select every 10th item one by one", [&] {
            for (long i = 0; i < m_count; i += step) {
                m_list->SelectRow(i);
            }
        });
        Time("menu check: selected count", [&] { (void)m_list->SelectedRowCount(); });
        Time("menu check: first selected", [&] { (void)m_list->FirstSelectedRow(); });
        Time("delete the scattered selection", [&] { m_list->DeleteSelected(); });
        Check(static_cast<std::size_t>(m_count) - scattered);
        Time("menu check with nothing selected", [&] {
            (void)m_list->SelectedRowCount();
            (void)m_list->FirstSelectedRow();
        });

        Fill();
        Time("select all", [&] { m_list->SelectAllRows(); });
        Time("menu check after select all", [&] {
            (void)m_list->SelectedRowCount();
            (void)m_list->FirstSelectedRow();
        });
        Time("delete everything selected", [&] { m_list->DeleteSelected(); });
        Check(0);

        Fill();
        const long from = m_count / 4;
        // The last row is included: 1,000,000 rows give 250,000 to 349,999, so 100,000 are deleted
        // and 900,000 must remain.
        const long to = from + m_count / 10 - 1;
        Time("select a range of a tenth", [&] {
            for (long i = from; i <= to; ++i) {
                m_list->SelectRow(i);
            }
        });
        Time("delete the range", [&] { m_list->DeleteSelected(); });
        Check(static_cast<std::size_t>(m_count - (to - from + 1)));

        Fill();
        m_list->SelectAllRows();
        // Passing false takes row 0 out of the selection, so it alone must survive the delete.
        m_list->SelectRow(0, false);
        Time("delete all but the first", [&] { m_list->DeleteSelected(); });
        Check(1);

        m_list->SelectAllRows();
        m_list->DeleteAll();
        Fill();
        // Shows whether a selection made before the list was emptied carries over to the new rows.
        std::printf("selected after select all, delete all, fill: %d\n",
                    m_list->SelectedRowCount());

        Fill();
        // Worst case for a search from the top: every other row comes before the hit.
        m_list->SelectRow(m_count - 1);
        Time("first selected: only the last one", [&] { (void)m_list->FirstSelectedRow(); });
        for (long i = 0; i < m_count; i += step) {
            m_list->SelectRow(i);
        }
        // The first hit is now row 10, with many more selected rows after it.
        m_list->SelectRow(0, false);
        Time("first selected: every 10th but the first", [&] { (void)m_list->FirstSelectedRow(); });

        Fill();
        for (long i = m_count / 2; i < m_count / 2 + m_count / 10; ++i) {
            m_list->SelectRow(i);
        }
        Time("first selected: a tenth from the middle on", [&] {
            if (m_list->FirstSelectedRow() != m_count / 2) {
                std::printf("WRONG RESULT: first selected\n");
            }
        });
        // Here the selection is still in place, so its size is checked as well: 100,000 of
        // 1,000,000 rows.
        Check(static_cast<std::size_t>(m_count), static_cast<std::size_t>(m_count / 10));
    }

    long m_count = 0;
    brevanto::FileList* m_list = nullptr;
};

}  // namespace

wxIMPLEMENT_APP(BenchApp);
