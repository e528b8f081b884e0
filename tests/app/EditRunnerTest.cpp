// The edit run as the window sees it: what reaches the window, in which order, from which
// thread, and how often.
#include "app/EditRunner.h"

#include <wx/thread.h>
#include <wx/utils.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "GuiTestSupport.h"
#include "engine/EditRun.h"

namespace brevanto::test {
namespace {

// Records every call as a line of text; progress positions are counted apart, since there may
// be any number of them.
class CFakeRunView : public CRunView {
public:
    void SetStatusText(int part, const wxString& text) override {
        Record("status " + std::to_string(part) + " " + text.utf8_string());
    }
    void ShowProgress(bool show) override { Record(show ? "show progress" : "hide progress"); }
    void SetProgressRange(int range) override {
        Record("range " + std::to_string(range));
        m_lastPos = -1;
    }
    void SetProgressPos(int pos) override {
        CheckThread();
        ++m_posCalls;
        if (pos == 0) {
            Record("pos 0");
        }
        EXPECT_GT(pos, m_lastPos) << "progress went backwards";
        m_lastPos = pos;
        m_finalPositions.push_back(pos);
    }
    void EnableRunControls(bool enable) override {
        Record(enable ? "enable controls" : "disable controls");
    }
    void ShowCancelButton(bool show) override { Record(show ? "show cancel" : "hide cancel"); }
    void AppendFiles(std::vector<std::string>&& /*paths*/) override { Record("append files"); }
    std::size_t FileCount() const override { return 0; }
    void ShowReportLater(std::vector<std::string> files,
                         std::vector<FileStatus> statuses) override {
        Record("report");
        m_reportFiles = std::move(files);
        m_reportStatuses = std::move(statuses);
    }

    std::vector<std::string> m_calls;
    std::vector<int> m_finalPositions;
    int m_posCalls = 0;
    int m_lastPos = -1;
    std::vector<std::string> m_reportFiles;
    std::vector<FileStatus> m_reportStatuses;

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

class CEditRunnerTest : public CGuiTest {
protected:
    // Starts a run the way the window does and waits until it has ended.
    void Run(std::vector<EditCommand> commands, std::vector<std::string> files, bool showReport) {
        m_editing = true;
        wxBeginBusyCursor();
        m_runner.Start(std::move(commands), std::move(files), showReport);
        ASSERT_TRUE(WaitFor([&] { return !m_editing.load(); }));
        EXPECT_TRUE(m_worker.Wait(std::chrono::seconds(5)));
        EXPECT_FALSE(wxIsBusy()) << "the wait cursor was not ended";
    }

    CFakeRunView m_view;
    CWorkerThread m_worker;
    std::atomic<bool> m_editing{false};
    CEditRunner m_runner{m_view, m_worker, m_editing};
};

TEST_F(CEditRunnerTest, WindowChangesComeInOrderAndTheReportGetsEveryStatus) {
    const std::vector<std::string> files = {
        m_dir.Write("a.txt", "abc\n"), m_dir.Write("b.txt", "xyz\n"), m_dir.path() / "missing"};
    Run({Replace("abc", "ABC"), Replace("xyz", "XYZ")}, files, true);

    const std::vector<std::string> expected = {
        "enable controls", "status 1 2 changes made in 3 files", "hide progress", "report"};
    EXPECT_EQ(m_view.m_calls, expected);
    EXPECT_EQ(m_view.m_lastPos, 3);
    EXPECT_EQ(m_view.m_reportFiles, files);
    using enum FileStatus;
    // File-major: both commands of the first file first.
    EXPECT_EQ(m_view.m_reportStatuses, (std::vector<FileStatus>{Updated, Unchanged, Unchanged,
                                                                Updated, NotFound, NotFound}));
    EXPECT_EQ(ReadFile(files[0]), "ABC\n");
    EXPECT_EQ(ReadFile(files[1]), "XYZ\n");
}

TEST_F(CEditRunnerTest, NoReportWithoutTheOption) {
    Run({Replace("a", "b")}, {m_dir.Write("a.txt", "a")}, false);
    const std::vector<std::string> expected = {"enable controls",
                                               "status 1 1 change made in 1 file", "hide progress"};
    EXPECT_EQ(m_view.m_calls, expected);
}

TEST_F(CEditRunnerTest, RunOverNoFilesEndsWithItsSummary) {
    Run({Replace("a", "b")}, {}, true);
    const std::vector<std::string> expected = {
        "enable controls", "status 1 0 changes made in 0 files", "hide progress", "report"};
    EXPECT_EQ(m_view.m_calls, expected);
    EXPECT_TRUE(m_view.m_reportStatuses.empty());
}

TEST_F(CEditRunnerTest, AccessErrorIsShownWhileTheRunWaits) {
    const auto missing = m_dir.path() / "gone.txt";
    const auto present = m_dir.Write("here.txt", "line\n");
    // Adding to lines reports a missing file as an access error; the run goes on afterwards.
    const wxString message = wxString::FromUTF8(AccessErrorText(missing.native())) + "\n" +
                             wxString::FromUTF8(std::system_category().message(ENOENT));
    wxTEST_DIALOG(Run({AddLineStart("> ")}, {missing, present}, true), CExpectMessageBox(message));
    EXPECT_EQ(m_view.m_reportStatuses,
              (std::vector<FileStatus>{FileStatus::Unchanged, FileStatus::Updated}));
    EXPECT_EQ(ReadFile(present), "> line\n");
}

TEST_F(CEditRunnerTest, ProgressOfABigRunIsThrottled) {
    constexpr int kFiles = 20000;
    std::vector<std::string> files;
    files.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(m_dir.Write("f" + std::to_string(i), "x"));
    }
    const auto start = std::chrono::steady_clock::now();
    Run({Replace("nothing here", "y")}, files, false);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_LE(m_view.m_posCalls, 200 + 1) << "at most 200 steps, then the end";
    EXPECT_LE(m_view.m_posCalls, took / CEditRunner::kProgressInterval + 3)
        << "more than one update an interval";
    EXPECT_EQ(m_view.m_lastPos, kFiles);
    EXPECT_EQ(m_view.m_calls[m_view.m_calls.size() - 2], "status 1 0 changes made in 20000 files");
}

}  // namespace
}  // namespace brevanto::test
