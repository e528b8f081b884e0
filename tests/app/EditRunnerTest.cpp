// SPDX-License-Identifier: MIT
// The edit run as the window sees it: what reaches the window, in which order, from which
// thread, and how often.
#include "app/EditRunner.h"

#include <wx/thread.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "GuiTestSupport.h"
#include "app/WindowLink.h"

namespace brevanto::test {
namespace {

// Records every call; progress positions are counted apart, since there may be any number of
// them.
class FakeRunView : public EditRunView {
public:
    void EditProgress(std::size_t filesDone, std::size_t fileCount) override {
        CheckThread();
        ++m_progressCalls;
        EXPECT_GT(static_cast<long>(filesDone), m_lastDone) << "progress went backwards";
        m_lastDone = static_cast<long>(filesDone);
        m_fileCount = fileCount;
    }
    void ShowAccessError(const wxString& message) override {
        Record("error " + message.utf8_string());
        if (onError) {
            onError();
        }
    }
    void EditEnded(std::vector<std::string> files, EditRunResult result) override {
        Record("ended");
        m_files = std::move(files);
        m_result = std::move(result);
        m_ended = true;
    }

    std::vector<std::string> m_calls;
    int m_progressCalls = 0;
    long m_lastDone = 0;
    std::size_t m_fileCount = 0;
    std::vector<std::string> m_files;
    EditRunResult m_result;
    bool m_ended = false;
    std::function<void()> onError;  // run after an access error is recorded

private:
    void CheckThread() { EXPECT_TRUE(wxThread::IsMain()) << "window call from a worker"; }
    void Record(std::string call) {
        CheckThread();
        m_calls.push_back(std::move(call));
    }
};

EditCommand Replace(const std::string& search, const std::string& replacement) {
    return {EditKind::Replace, search, replacement};
}

EditCommand AddLineStart(const std::string& text) {
    return {EditKind::AddLineStart, "", text};
}

class EditRunnerTest : public GuiTest {
protected:
    // Starts a run and waits until it has ended.
    void Run(std::vector<EditCommand> commands, std::vector<std::string> files) {
        m_runner.Start(std::move(commands), std::move(files));
        ASSERT_TRUE(WaitFor([&] { return m_view.m_ended; }));
        EXPECT_TRUE(WaitFor([&] { return !m_runner.WorkerRunning(); }));
    }

    std::string AccessError(const std::filesystem::path& path) {
        return "error " + AccessErrorText(path.native()) + "\n" +
               std::system_category().message(ENOENT);
    }

    // Stands in for the window that the run posts to.
    wxEvtHandler m_window;
    WindowLinkOwner m_link{m_window};
    FakeRunView m_view;
    EditRunner m_runner{m_view, m_link.Get()};
};

TEST_F(EditRunnerTest, TheEndCarriesTheFilesAndEveryStatus) {
    const std::vector<std::string> files = {
        m_dir.Write("a.txt", "abc\n"), m_dir.Write("b.txt", "xyz\n"), m_dir.path() / "missing"};
    Run({Replace("abc", "ABC"), Replace("xyz", "XYZ")}, files);

    EXPECT_EQ(m_view.m_calls, std::vector<std::string>{"ended"});
    EXPECT_EQ(m_view.m_lastDone, 3);
    EXPECT_EQ(m_view.m_fileCount, 3u);
    EXPECT_EQ(m_view.m_files, files);
    EXPECT_EQ(m_view.m_result.changes, 2u);
    using enum FileStatus;
    // File-major: both commands of the first file first.
    EXPECT_EQ(m_view.m_result.statuses, (std::vector<FileStatus>{Updated, Unchanged, Unchanged,
                                                                 Updated, NotFound, NotFound}));
    EXPECT_EQ(ReadFile(files[0]), "ABC\n");
    EXPECT_EQ(ReadFile(files[1]), "XYZ\n");
}

TEST_F(EditRunnerTest, ARunOverNoFilesEnds) {
    Run({Replace("a", "b")}, {});
    EXPECT_EQ(m_view.m_calls, std::vector<std::string>{"ended"});
    EXPECT_EQ(m_view.m_progressCalls, 0);
    EXPECT_TRUE(m_view.m_result.statuses.empty());
}

TEST_F(EditRunnerTest, AnAccessErrorIsShownWhileTheRunWaits) {
    const auto missing = m_dir.path() / "gone.txt";
    const auto present = m_dir.Write("here.txt", "line\n");
    // Adding to lines reports a missing file as an access error; the run goes on afterwards.
    m_view.onError = [&] { EXPECT_EQ(ReadFile(present), "line\n") << "the run went on"; };
    Run({AddLineStart("> ")}, {missing, present});
    EXPECT_EQ(m_view.m_calls, (std::vector<std::string>{AccessError(missing), "ended"}));
    EXPECT_EQ(m_view.m_result.statuses,
              (std::vector<FileStatus>{FileStatus::Unchanged, FileStatus::Updated}));
    EXPECT_EQ(ReadFile(present), "> line\n");
}

TEST_F(EditRunnerTest, AStoppedRunEndsAfterTheFileInProgress) {
    const auto missing = m_dir.path() / "gone.txt";
    const std::vector<std::string> files = {missing, m_dir.Write("a.txt", "x\n"),
                                            m_dir.Write("b.txt", "y\n")};
    // The stop comes while the run waits on the first file's error.
    m_view.onError = [&] { m_runner.Stop(); };
    Run({AddLineStart("> ")}, files);
    EXPECT_TRUE(m_view.m_result.stopped);
    EXPECT_EQ(m_view.m_result.filesDone, 1u);
    EXPECT_EQ(m_view.m_calls, (std::vector<std::string>{AccessError(missing), "ended"}));
    EXPECT_EQ(ReadFile(files[1]), "x\n");
    EXPECT_EQ(ReadFile(files[2]), "y\n");
}

TEST_F(EditRunnerTest, AWindowThatHasGoneAnswersAtOnceAndHearsNothing) {
    const auto missing = m_dir.path() / "gone.txt";
    const auto present = m_dir.Write("here.txt", "line\n");
    auto window = std::make_unique<wxEvtHandler>();
    auto link = std::make_unique<WindowLinkOwner>(*window);
    EditRunner runner(m_view, link->Get());
    link.reset();
    window.reset();
    // The access error finds no window: the run does not wait for it, and finishes.
    runner.Start({AddLineStart("> ")}, {missing, present});
    ASSERT_TRUE(WaitFor([&] { return !runner.WorkerRunning(); }));
    PumpEvents();
    EXPECT_TRUE(m_view.m_calls.empty());
    EXPECT_EQ(ReadFile(present), "> line\n");
}

TEST_F(EditRunnerTest, ProgressOfABigRunIsThrottled) {
    constexpr int kFiles = 20000;
    std::vector<std::string> files;
    files.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(m_dir.Write("f" + std::to_string(i), "x"));
    }
    const auto start = std::chrono::steady_clock::now();
    Run({Replace("nothing here", "y")}, files);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_LE(m_view.m_progressCalls, 200 + 1) << "at most 200 steps, then the end";
    EXPECT_LE(m_view.m_progressCalls, took / EditRunner::kProgressInterval + 2)
        << "more than one update an interval";
    EXPECT_EQ(m_view.m_lastDone, kFiles);
    EXPECT_EQ(m_view.m_result.changes, 0u);
}

}  // namespace
}  // namespace brevanto::test
