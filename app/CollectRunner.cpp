#include "app/CollectRunner.h"

#include <functional>
#include <utility>

namespace brevanto {

namespace {

// Hands what the collection says to the window's thread and waits for each call, so the
// window sees the calls one at a time and in order, and a list command given meanwhile never
// falls between two halves of an insertion.
template <typename Shared>
class GuiCollectSink : public CollectSink {
public:
    explicit GuiCollectSink(std::shared_ptr<Shared> run) : m_run(std::move(run)) {}

    void Call(const std::function<void(RunView&)>& change) {
        const std::shared_ptr<Shared>& run = m_run;
        CallOnGuiThreadAndWait([&run, &change] {
            if (!run->detached) {
                change(*run->view);
            }
        });
    }

    void SetStatusText(int part, const std::string& text) override {
        const wxString shown = wxString::FromUTF8(text.data(), text.size());
        Call([part, &shown](RunView& view) { view.SetStatusText(part, shown); });
    }

    void AddFiles(std::vector<std::string>&& batch) override {
        Call([&batch](RunView& view) { view.AppendFiles(std::move(batch)); });
    }

    std::size_t FileCount() override {
        std::size_t count = 0;
        Call([&count](RunView& view) { count = view.FileCount(); });
        return count;
    }

private:
    std::shared_ptr<Shared> m_run;
};

}  // namespace

CollectRunner::CollectRunner(RunView& view) : m_view(view), m_run(std::make_shared<Shared>()) {
    m_run->view = &m_view;
}

CollectRunner::~CollectRunner() {
    m_run->detached = true;
}

void CollectRunner::Start(WorkerThread& worker, CollectOptions options) {
    worker.Start([run = m_run, options = std::move(options)] {
        GuiCollectSink<Shared> sink(run);
        sink.Call([](RunView& view) { view.ShowCancelButton(true); });
        if (CollectFiles(options, run->stop, sink) == CollectOutcome::Finished) {
            sink.Call([](RunView& view) {
                view.ShowCancelButton(false);
                view.EnableRunControls(true);
            });
        }
    });
}

void CollectRunner::RequestStop() {
    m_run->stop.store(true);
}

bool CollectRunner::StopRequested() const {
    return m_run->stop.load();
}

void CollectRunner::ResetStop() {
    m_run->stop.store(false);
}

void CollectRunner::Abandon() {
    m_run->detached = true;
    m_run = std::make_shared<Shared>();
    m_run->view = &m_view;
    m_run->stop.store(true);  // stays set until the next run start clears it
}

}  // namespace brevanto
