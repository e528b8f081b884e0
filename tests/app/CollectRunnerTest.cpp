// SPDX-License-Identifier: MIT
#include "app/CollectRunner.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/CollectTexts.h"
#include "app/WindowLink.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

// Records what a run does to the window, in order, and checks that it happens on the window's
// thread.
class RecordingView : public CollectRunView {
public:
    void CollectionStarted() override { Note("started"); }
    void SubdirectoriesCounted(std::size_t subdirectories) override {
        Note("subdirectories " + std::to_string(subdirectories));
    }
    void StartFolderUnreadable(const std::string& reason) override {
        Note("start folder unreadable: " + reason);
    }
    void CollectionEnded(const CollectSummary& summary) override {
        Note("ended: " + std::to_string(summary.files) + " files, " +
             std::to_string(summary.subdirectories) + " subdirectories");
        ended = true;
    }
    // Batches are counted and stored but not noted in `calls`, so the expected call lists do not
    // depend on how a run splits its files.
    void AppendFiles(PathList&& paths) override {
        EXPECT_TRUE(wxThread::IsMain());
        ++batches;
        for (std::string& path : paths.Strings()) {
            files.push_back(std::move(path));
        }
        // Called after the batch is stored, so a hook that stops the run leaves this batch in
        // `files`.
        if (afterBatch) {
            afterBatch();
        }
    }

    // All callbacks but AppendFiles pass through here, which gives them the thread check and their
    // place in the order.
    void Note(const std::string& what) {
        EXPECT_TRUE(wxThread::IsMain()) << what;
        calls.push_back(what);
    }

    std::vector<std::string> calls;
    std::vector<fs::path> files;
    int batches = 0;
    std::function<void()> afterBatch;  // run after each batch is appended
    // Set by CollectionEnded and not reset between runs, so a test can wait for just one end with
    // it.
    bool ended = false;
};

class CollectRunnerTest : public test::GuiTest {
protected:
    CollectOptions Options(const std::string& types, bool subdirs) const {
        CollectOptions options;
        options.startDir = m_dir.path();
        options.fileTypes = types;
        options.includeSubdirectories = subdirs;
        return options;
    }

    // Makes folders d0, d1 and so on, with empty files f0.txt, f1.txt and so on in each;
    // WriteTree(30, 1000) gives 30000 files and none directly in the start folder.
    void WriteTree(int folders, int filesEach) {
        for (int d = 0; d < folders; ++d) {
            for (int f = 0; f < filesEach; ++f) {
                m_dir.Write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "");
            }
        }
    }

    // Stands in for the window that the runs post to: going, it cuts its link and drops the
    // calls queued for it.
    struct StandInWindow {
        // Declared before the link, which is built on it: members go in reverse order, so the link
        // is cut while the handler still exists.
        wxEvtHandler handler;
        WindowLinkOwner link{handler};
    };

    RecordingView m_view;
    // Held by pointer so that a test can destroy the window in the middle of a run while m_view
    // lives on to record any late call.
    std::unique_ptr<StandInWindow> m_window = std::make_unique<StandInWindow>();
};

TEST_F(CollectRunnerTest, ARunTellsItsStepsAppendsItsFilesAndEnds) {
    m_dir.Write("a.htm", "x");
    m_dir.Write("sub/b.html", "x");
    m_dir.Write("sub/c.txt", "x");
    CollectRunner runner(m_view, m_window->link.Get());
    // An entry from before the run, to show that a start appends to the list and does not clear
    // it.
    m_view.files.push_back("/earlier/run.htm");

    runner.Start(Options("*.htm; *.html", true));
    ASSERT_TRUE(WaitFor([&] { return m_view.ended; }));
    // Waited for separately, because the end can be told while the worker is still finishing.
    EXPECT_TRUE(WaitFor([&] { return !runner.WorkerRunning(); }));

    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"started", "subdirectories 1",
                                                      "ended: 2 files, 1 subdirectories"}));
    // "sub/c.txt" fits neither pattern, and the start folder's own file comes before those of its
    // subfolder.
    EXPECT_EQ(m_view.files, (std::vector<fs::path>{"/earlier/run.htm", m_dir.path() / "a.htm",
                                                   m_dir.path() / "sub/b.html"}));
}

TEST_F(CollectRunnerTest, AnUnreadableStartFolderIsToldBeforeTheRunEnds) {
    m_dir.Write("a.txt", "x");
    CollectRunner runner(m_view, m_window->link.Get());
    CollectOptions options = Options("*.txt", true);
    options.startDir = m_dir.path() / "missing";
    runner.Start(options);
    ASSERT_TRUE(WaitFor([&] { return m_view.ended; }));
    // The failure does not cut the sequence short: the count and the end still follow, both with
    // zeros.
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{
                                "started", "start folder unreadable: No such file or directory",
                                "subdirectories 0", "ended: 0 files, 0 subdirectories"}));
}

TEST_F(CollectRunnerTest, AStoppedRunKeepsWhatItInsertedAndChangesNothingMore) {
    WriteTree(30, 1000);
    CollectRunner runner(m_view, m_window->link.Get());
    // The stop comes as the first batch is appended: a collection this fast could otherwise end
    // within one turn of the event loop.
    m_view.afterBatch = [&runner] { runner.Stop(); };
    CollectOptions options = Options("*.txt", true);
    // Small batches leave most of the 30000 files outstanding when the first one triggers the
    // stop.
    options.batchLimit = 100;
    runner.Start(options);
    ASSERT_TRUE(WaitFor([&] { return !m_view.files.empty(); }));
    ASSERT_TRUE(WaitFor([&] { return !runner.WorkerRunning(); }));
    // Taken once the worker has ended; the events pumped next deliver whatever it left queued,
    // which must change nothing.
    const std::vector<std::string> callsAtStop = m_view.calls;
    const std::size_t filesAtStop = m_view.files.size();
    test::PumpEvents();

    // Shows that the stop cut the run short; had all files arrived, the checks below would prove
    // nothing.
    EXPECT_LT(filesAtStop, 30000u);
    EXPECT_EQ(m_view.files.size(), filesAtStop);
    EXPECT_EQ(m_view.calls, callsAtStop);
    EXPECT_FALSE(m_view.ended);
    // Strictly ascending order also rules out a file appended twice. The names sort as text, so
    // "d10" comes before "d2".
    for (std::size_t i = 1; i < m_view.files.size(); ++i) {
        ASSERT_LT(m_view.files[i - 1], m_view.files[i]) << "collection order at " << i;
    }

    // A new run is not stopped by the last one's stop.
    m_view.afterBatch = nullptr;
    // Without subdirectories this finds no file, since the tree has only folders at the top. The
    // end is what counts, and `ended` was still false after the stopped run.
    runner.Start(Options("f0.txt", false));
    EXPECT_TRUE(WaitFor([&] { return m_view.ended; }));
}

TEST_F(CollectRunnerTest, AWindowThatHasGoneHearsNothingMore) {
    WriteTree(2, 1000);
    CollectRunner runner(m_view, m_window->link.Get());
    CollectOptions options = Options("*.txt", true);
    // 2000 files in batches of 10 make it likely that work remains when the window goes.
    options.batchLimit = 10;
    runner.Start(options);
    ASSERT_TRUE(WaitFor([&] { return !m_view.files.empty(); }));

    // The window goes while the worker runs on and may have calls queued.
    m_window.reset();
    // Counted after the cut, so batches that arrived before it are allowed.
    const std::size_t filesAtCut = m_view.files.size();
    const std::vector<std::string> callsAtCut = m_view.calls;
    // The worker has to finish by itself with no window left to post to.
    ASSERT_TRUE(WaitFor([&] { return !runner.WorkerRunning(); }));
    test::PumpEvents();
    EXPECT_EQ(m_view.files.size(), filesAtCut);
    EXPECT_EQ(m_view.calls, callsAtCut);
}

// Zero takes the plural, and the two counts choose their forms separately, as the mixed cases 1
// with 0 and 2 with 1 show.
TEST(CollectTexts, SingularAndPluralForms) {
    EXPECT_EQ(FileCountText(0), "0 files selected for editing");
    EXPECT_EQ(FileCountText(1), "1 file selected for editing");
    EXPECT_EQ(FileCountText(12), "12 files selected for editing");
    EXPECT_EQ(SubdirectoryCountText(0), "0 subdirectories will be searched");
    EXPECT_EQ(SubdirectoryCountText(1), "1 subdirectory will be searched");
    EXPECT_EQ(CollectedText(1, 1), "1 file selected for editing (1 subdirectory)");
    EXPECT_EQ(CollectedText(1, 0), "1 file selected for editing (0 subdirectories)");
    EXPECT_EQ(CollectedText(2, 1), "2 files selected for editing (1 subdirectory)");
    EXPECT_EQ(CollectedText(2, 3), "2 files selected for editing (3 subdirectories)");
    // The third argument adds the folders that could not be read; the calls above leave it out and
    // get no such part.
    EXPECT_EQ(CollectedText(668, 94, 2),
              "668 files selected for editing (94 subdirectories, 2 could not be read)");
}

}  // namespace
}  // namespace brevanto
