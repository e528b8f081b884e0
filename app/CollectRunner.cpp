// SPDX-License-Identifier: MIT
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
// always before anything else is said, so the window sees everything in collection order.
class PostingCollectSink : public CollectSink {
public:
    template <typename Run>
    PostingCollectSink(CollectRunView& view, std::shared_ptr<WindowLink> link,
                       std::shared_ptr<Run> run, std::string startFolder)
        : m_startFolder(std::move(startFolder)) {
        m_post = [&view, link = std::move(link),
                  run = std::move(run)](std::function<void(CollectRunView&)> change) {
            link->Post([&view, run, change = std::move(change)] {
                if (!run->stop) {
                    change(view);
                }
            });
        };
    }

    void Started() override {
        m_post([](CollectRunView& view) { view.CollectionStarted(); });
    }

    void SubdirectoriesCounted(std::size_t subdirectories) override {
        m_walked = true;
        Flush();
        m_post(
            [subdirectories](CollectRunView& view) { view.SubdirectoriesCounted(subdirectories); });
    }

    void AddFiles(std::vector<std::string>&& batch) override {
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

    // Folders below the start folder are only counted; the start folder itself is told, as
    // the run can list nothing then. The run reports it first, before any folder is walked.
    void FolderUnreadable(const std::string& path, const std::string& reason) override {
        if (!m_walked && path == m_startFolder) {
            m_post([reason](CollectRunView& view) { view.StartFolderUnreadable(reason); });
        }
        m_walked = true;
    }

    void Finished(const CollectSummary& summary) override {
        Flush();
        m_post([summary](CollectRunView& view) { view.CollectionEnded(summary); });
    }

private:
    void Flush() {
        if (m_pending.empty()) {
            return;
        }
        // The batch's block is made here, so the window's thread takes it without a copy.
        m_post([files = PathList(m_pending)](CollectRunView& view) mutable {
            view.AppendFiles(std::move(files));
        });
        m_pending.clear();
        m_postedAt = std::chrono::steady_clock::now();
    }

    std::function<void(std::function<void(CollectRunView&)>)> m_post;
    std::vector<std::string> m_pending;
    std::string m_startFolder;
    bool m_walked = false;  // past the start folder's first reading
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
    StartWorker([&view = m_view, link = m_link, run = m_run, options = std::move(options)] {
        PostingCollectSink sink(view, link, run, options.startDir.string());
        CollectFiles(options, run->stop, sink);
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
