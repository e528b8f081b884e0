#include "app/EditRunner.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <span>
#include <string>
#include <utility>

#include "app/DisplayText.h"
#include "engine/EditRun.h"

namespace brevanto {

namespace {

int ProgressValue(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

// Carries the run's reports to the window. Lives on the worker; every window call goes through
// CallOnGuiThreadAndWait.
class CWindowEditSink final : public EditRunSink {
public:
    explicit CWindowEditSink(CRunView& view) : m_view(view) {}

    void FileStarted(std::size_t /*index*/, std::size_t fileCount) override { m_range = fileCount; }

    void FileFinished(std::size_t index, std::span<const FileStatus> /*statuses*/) override {
        // A window call per file would make a big run wait on the window most of its time: an
        // update goes out only after the interval has passed and the bar has moved by at least
        // 1/200 of its length. The last position always goes out.
        const std::size_t filesDone = index + 1;
        const auto now = std::chrono::steady_clock::now();
        if (filesDone < m_range) {
            if (now - m_sentAt < CEditRunner::kProgressInterval ||
                (filesDone - m_sent) * 200 < m_range) {
                return;
            }
        }
        m_sent = filesDone;
        m_sentAt = now;
        CallOnGuiThreadAndWait([&] { m_view.SetProgressPos(ProgressValue(filesDone)); });
    }

    void AccessError(const std::string& path, const std::string& systemMessage) override {
        wxString message = DisplayText(AccessErrorText(path));
        if (!systemMessage.empty()) {
            message += "\n" + DisplayText(systemMessage);
        }
        CallOnGuiThreadAndWait([&] { wxMessageBox(message, "Brevanto", wxOK | wxICON_ERROR); });
    }

private:
    CRunView& m_view;
    std::size_t m_range = 0;
    std::size_t m_sent = 0;
    std::chrono::steady_clock::time_point m_sentAt = std::chrono::steady_clock::now();
};

}  // namespace

CEditRunner::CEditRunner(CRunView& view, CWorkerThread& worker, std::atomic<bool>& editing)
    : m_view(view), m_worker(worker), m_editing(editing) {}

void CEditRunner::Start(std::vector<EditCommand> commands, std::vector<std::string> files,
                        bool showReport) {
    m_worker.Start([&view = m_view, &editing = m_editing, commands = std::move(commands),
                    files = std::move(files), showReport]() mutable {
        CWindowEditSink sink(view);
        EditRunResult result = RunEdit(commands, files, sink);
        const wxString summary = DisplayText(SummaryText(result.changes, files.size()));
        CallOnGuiThreadAndWait([&] {
            view.EnableRunControls(true);
            view.SetStatusText(1, summary);
            view.ShowProgress(false);
            if (showReport) {
                view.ShowReportLater(std::move(files), std::move(result.statuses));
            }
            wxEndBusyCursor();
        });
        editing.store(false);
    });
}

}  // namespace brevanto
