#include "app/CollectRunner.h"

#include <functional>
#include <utility>

#include "app/CollectTexts.h"
#include "engine/EditRun.h"

namespace brevanto {

namespace {

// Hands what the collection says to the window's thread and waits for each call, so the
// window sees the calls one at a time and in order, and a list command given meanwhile never
// falls between two halves of an insertion.
template <typename Shared>
class GuiCollectSink : public CollectSink {
public:
    explicit GuiCollectSink(std::shared_ptr<Shared> run) : m_run(std::move(run)) {}

    void Call(const std::function<void(CRunView&)>& change) {
        const std::shared_ptr<Shared>& run = m_run;
        CallOnGuiThreadAndWait([&run, &change] {
            if (!run->detached) {
                change(*run->view);
            }
        });
    }

    void Started() override {
        Call([](CRunView& view) {
            view.SetStatusText(0, "Searching for subdirectories to use...");
            view.SetStatusText(1, wxString::FromUTF8(SummaryText(0, 0)));
        });
    }

    void SubdirectoriesCounted(std::size_t subdirectories) override {
        Call([subdirectories](CRunView& view) {
            view.SetStatusText(0, wxString::FromUTF8(SubdirectoryCountText(subdirectories)));
        });
    }

    void AddFiles(std::vector<std::string>&& batch) override {
        Call([&batch](CRunView& view) { view.AppendFiles(std::move(batch)); });
    }

    // Not shown yet: the window has no place for them.
    void FolderUnreadable(const std::string&, const std::string&) override {}

    void Finished(const CollectSummary& summary) override {
        Call([&summary](CRunView& view) {
            // The list's count, earlier runs' files included.
            view.SetStatusText(
                0, wxString::FromUTF8(CollectedText(view.FileCount(), summary.subdirectories)));
        });
    }

private:
    std::shared_ptr<Shared> m_run;
};

}  // namespace

CCollectRunner::CCollectRunner(CRunView& view) : m_view(view), m_run(std::make_shared<Shared>()) {
    m_run->view = &m_view;
}

CCollectRunner::~CCollectRunner() {
    m_run->detached = true;
}

void CCollectRunner::Start(CWorkerThread& worker, CollectOptions options) {
    worker.Start([run = m_run, options = std::move(options)] {
        GuiCollectSink<Shared> sink(run);
        sink.Call([](CRunView& view) { view.ShowCancelButton(true); });
        if (CollectFiles(options, run->stop, sink) == CollectOutcome::Finished) {
            sink.Call([](CRunView& view) {
                view.ShowCancelButton(false);
                view.EnableRunControls(true);
            });
        }
    });
}

void CCollectRunner::RequestStop() {
    m_run->stop.store(true);
}

bool CCollectRunner::StopRequested() const {
    return m_run->stop.load();
}

void CCollectRunner::ResetStop() {
    m_run->stop.store(false);
}

void CCollectRunner::Abandon() {
    m_run->detached = true;
    m_run = std::make_shared<Shared>();
    m_run->view = &m_view;
    m_run->stop.store(true);  // stays set until the next run start clears it
}

}  // namespace brevanto
