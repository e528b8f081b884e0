// SPDX-License-Identifier: MIT
#include "app/EditRunner.h"

#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "app/DisplayText.h"
#include "engine/EditRun.h"

namespace brevanto {

namespace {

// Posts the run's reports to the window's thread; lives on the worker.
class PostingEditSink final : public EditRunSink {
public:
    PostingEditSink(EditRunView& view, std::shared_ptr<WindowLink> link)
        : m_view(view), m_link(std::move(link)) {}

    void FileFinished(std::size_t index, std::span<const FileStatus> /*statuses*/) override {
        // A post per file would flood the window on a big run: one goes out only after the
        // interval has passed and the bar has moved by at least 1/200 of its length. The last
        // position always goes out.
        const std::size_t filesDone = index + 1;
        const auto now = std::chrono::steady_clock::now();
        if (filesDone < m_fileCount && (now - m_postedAt < EditRunner::kProgressInterval ||
                                        (filesDone - m_posted) * 200 < m_fileCount)) {
            return;
        }
        m_posted = filesDone;
        m_postedAt = now;
        m_link->Post([&view = m_view, filesDone, fileCount = m_fileCount] {
            view.EditProgress(filesDone, fileCount);
        });
    }

    void FileStarted(std::size_t /*index*/, std::size_t fileCount) override {
        m_fileCount = fileCount;
    }

    void AccessError(const std::string& path, const std::string& systemMessage) override {
        wxString message = DisplayText(AccessErrorText(path));
        if (!systemMessage.empty()) {
            message += "\n" + DisplayText(systemMessage);
        }
        m_link->Ask([&view = m_view, message] { view.ShowAccessError(message); });
    }

private:
    EditRunView& m_view;
    std::shared_ptr<WindowLink> m_link;
    std::size_t m_fileCount = 0;
    std::size_t m_posted = 0;
    std::chrono::steady_clock::time_point m_postedAt = std::chrono::steady_clock::now();
};

// The workers of all runs that have not ended.
struct Workers {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

Workers& AllWorkers() {
    static Workers workers;
    return workers;
}

}  // namespace

EditRunner::EditRunner(EditRunView& view, std::shared_ptr<WindowLink> link)
    : m_view(view), m_link(std::move(link)) {}

EditRunner::~EditRunner() {
    Stop();
}

void EditRunner::Start(std::vector<EditCommand> commands, std::vector<std::string> files,
                       RunOptions options) {
    Stop();
    m_run = std::make_shared<Run>();
    {
        const std::lock_guard lock(AllWorkers().mutex);
        ++AllWorkers().running;
    }
    StartWorker([&view = m_view, link = m_link, run = m_run, commands = std::move(commands),
                 files = std::move(files), options]() mutable {
        PostingEditSink sink(view, link);
        options.stop = &run->stop;
        EditRunResult result = RunEdit(commands, files, sink, options);
        link->Post([&view, files = std::move(files), result = std::move(result)]() mutable {
            view.EditEnded(std::move(files), std::move(result));
        });
        run->ended = true;
        Workers& workers = AllWorkers();
        {
            const std::lock_guard lock(workers.mutex);
            --workers.running;
        }
        workers.ended.notify_all();
    });
}

void EditRunner::WaitForWorkers() {
    Workers& workers = AllWorkers();
    std::unique_lock lock(workers.mutex);
    workers.ended.wait(lock, [&workers] { return workers.running == 0; });
}

void EditRunner::Stop() {
    if (m_run) {
        m_run->stop = true;
    }
}

bool EditRunner::WorkerRunning() const {
    return m_run && !m_run->ended;
}

}  // namespace brevanto
