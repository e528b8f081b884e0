#include "app/CollectRunner.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto {

namespace {

// The least time between two batches of files posted to the window.
constexpr std::chrono::milliseconds kBatchInterval{50};

// Posts what the collection says to the window's thread, dropped there once the run has been
// stopped. Files are gathered on the worker and go out together at most once an interval, and
// always before a status text, so the window sees everything in collection order.
class PostingCollectSink : public CollectSink {
public:
    template <typename Run>
    PostingCollectSink(CollectRunView& view, std::shared_ptr<WindowLink> link,
                       std::shared_ptr<Run> run, std::size_t filesBefore)
        : m_filesBefore(filesBefore) {
        m_post = [&view, link = std::move(link),
                  run = std::move(run)](std::function<void(CollectRunView&)> change) {
            link->Post([&view, run, change = std::move(change)] {
                if (!run->stop) {
                    change(view);
                }
            });
        };
    }

    void SetStatusText(int part, const std::string& text) override {
        Flush();
        m_post([part, shown = wxString::FromUTF8(text.data(), text.size())](CollectRunView& view) {
            view.SetStatusText(part, shown);
        });
    }

    void AddFiles(std::vector<std::string>&& batch) override {
        m_delivered += batch.size();
        if (m_pending.empty()) {
            m_pending = std::move(batch);
        } else {
            m_pending.insert(m_pending.end(), std::make_move_iterator(batch.begin()),
                             std::make_move_iterator(batch.end()));
        }
        if (std::chrono::steady_clock::now() - m_postedAt >= kBatchInterval) {
            Flush();
        }
    }

    // The list as the window will hold it once every batch is in: what it held at the start and
    // what this run has found.
    std::size_t FileCount() override { return m_filesBefore + m_delivered; }

    void Ended() {
        Flush();
        m_post([](CollectRunView& view) { view.CollectionEnded(); });
    }

private:
    void Flush() {
        if (m_pending.empty()) {
            return;
        }
        m_post([files = std::move(m_pending)](CollectRunView& view) mutable {
            view.AppendFiles(std::move(files));
        });
        m_pending.clear();
        m_postedAt = std::chrono::steady_clock::now();
    }

    std::function<void(std::function<void(CollectRunView&)>)> m_post;
    std::vector<std::string> m_pending;
    std::size_t m_filesBefore;
    std::size_t m_delivered = 0;
    std::chrono::steady_clock::time_point m_postedAt{};
};

}  // namespace

CollectRunner::CollectRunner(CollectRunView& view, std::shared_ptr<WindowLink> link)
    : m_view(view), m_link(std::move(link)) {}

CollectRunner::~CollectRunner() {
    Stop();
}

void CollectRunner::Start(CollectOptions options) {
    Stop();
    m_run = std::make_shared<Run>();
    StartWorker([&view = m_view, link = m_link, run = m_run, options = std::move(options),
                 filesBefore = m_view.FileCount()] {
        PostingCollectSink sink(view, link, run, filesBefore);
        if (CollectFiles(options, run->stop, sink) == CollectOutcome::Finished) {
            sink.Ended();
        }
        run->ended = true;
    });
}

void CollectRunner::Stop() {
    if (m_run) {
        m_run->stop = true;
    }
}

bool CollectRunner::WorkerRunning() const {
    return m_run && !m_run->ended;
}

}  // namespace brevanto
