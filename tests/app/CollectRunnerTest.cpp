#include "app/CollectRunner.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

// Records what a run does to the window, in order, and checks that it happens on the window's
// thread.
class RecordingView : public RunView {
public:
    void SetStatusText(int part, const wxString& text) override {
        Note("status" + std::to_string(part) + " " + text.utf8_string());
    }
    void ShowProgress(bool show) override { Note(show ? "progress shown" : "progress hidden"); }
    void SetProgressRange(int) override {}
    void SetProgressPos(int) override {}
    void EnableRunControls(bool enable) override {
        Note(enable ? "enabled" : "disabled");
        enabled = enable;
    }
    void ShowCancelButton(bool show) override {
        Note(show ? "cancel shown" : "cancel hidden");
        cancelShown = show;
    }
    void AppendFiles(std::vector<std::string>&& paths) override {
        EXPECT_TRUE(wxThread::IsMain());
        ++batches;
        for (std::string& path : paths) {
            files.push_back(std::move(path));
        }
        if (afterBatch) {
            afterBatch();
        }
    }
    std::size_t FileCount() const override { return files.size(); }
    void ShowReportLater(std::vector<std::string>, std::vector<FileStatus>) override {}

    void Note(const std::string& what) {
        EXPECT_TRUE(wxThread::IsMain()) << what;
        calls.push_back(what);
    }

    std::vector<std::string> calls;
    std::vector<fs::path> files;
    int batches = 0;
    std::function<void()> afterBatch;  // run after each batch is appended
    bool enabled = false;
    bool cancelShown = false;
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

    RecordingView m_view;
    WorkerThread m_worker;
};

TEST_F(CollectRunnerTest, ARunShowsCancelSetsItsTextsAndEndsIdle) {
    m_dir.Write("a.htm", "x");
    m_dir.Write("sub/b.html", "x");
    m_dir.Write("sub/c.txt", "x");
    CollectRunner runner(m_view);
    m_view.files.push_back("/earlier/run.htm");

    runner.Start(m_worker, Options("*.htm; *.html", true));
    ASSERT_TRUE(WaitFor([&] { return m_view.enabled; }));
    ASSERT_TRUE(m_worker.Wait(std::chrono::seconds(5)));

    EXPECT_EQ(
        m_view.calls,
        (std::vector<std::string>{
            "cancel shown", "status0 Searching for subdirectories to use...",
            "status1 0 changes made in 0 files", "status0 1 subdirectory will be searched",
            "status0 3 files selected for editing (1 subdirectory)", "cancel hidden", "enabled"}));
    EXPECT_EQ(m_view.files, (std::vector<fs::path>{"/earlier/run.htm", m_dir.path() / "a.htm",
                                                   m_dir.path() / "sub/b.html"}));
}

TEST_F(CollectRunnerTest, AStoppedRunKeepsWhatItInsertedAndChangesNothingMore) {
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 1000; ++f) {
            m_dir.Write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "");
        }
    }
    CollectRunner runner(m_view);
    // The stop comes while the worker waits for its first batch to be appended: a collection
    // this fast could otherwise end within one turn of the event loop, before the wait below
    // returns.
    m_view.afterBatch = [&runner] { runner.RequestStop(); };
    CollectOptions options = Options("*.txt", true);
    options.batchLimit = 100;
    runner.Start(m_worker, options);
    ASSERT_TRUE(WaitFor([&] { return !m_view.files.empty(); }));

    runner.RequestStop();
    ASSERT_TRUE(m_worker.Wait(std::chrono::seconds(5)));
    const std::vector<std::string> callsAtStop = m_view.calls;
    const std::size_t filesAtStop = m_view.files.size();
    runner.ResetStop();
    test::PumpEvents();

    EXPECT_LT(filesAtStop, 30000u);
    EXPECT_EQ(m_view.files.size(), filesAtStop);
    EXPECT_EQ(m_view.calls, callsAtStop);
    EXPECT_TRUE(m_view.cancelShown);  // hiding it is the canceller's job
    EXPECT_FALSE(m_view.enabled);
    for (std::size_t i = 1; i < m_view.files.size(); ++i) {
        ASSERT_LT(m_view.files[i - 1], m_view.files[i]) << "collection order at " << i;
    }
}

TEST_F(CollectRunnerTest, AnAbandonedWorkerNeverReachesTheWindowAgain) {
    for (int f = 0; f < 2000; ++f) {
        m_dir.Write("f" + std::to_string(f) + ".txt", "");
    }
    auto view = std::make_unique<RecordingView>();
    auto runner = std::make_unique<CollectRunner>(*view);
    CollectOptions options = Options("*.txt", false);
    options.batchLimit = 10;
    runner->Start(m_worker, options);
    ASSERT_TRUE(WaitFor([&] { return !view->files.empty(); }));

    // The window gives up waiting and goes away while the worker may still have calls queued.
    runner->RequestStop();
    runner->Abandon();
    runner.reset();
    view.reset();
    ASSERT_TRUE(m_worker.Wait(std::chrono::seconds(5)));
    test::PumpEvents();
}

}  // namespace
}  // namespace brevanto
