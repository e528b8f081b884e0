// SPDX-License-Identifier: MIT
#include "app/EditRunner.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/DisplayText.h"
#include "app/Preview.h"
#include "engine/EditRun.h"
#include "engine/Journal.h"

namespace brevanto {

namespace {

// Posts the run's reports to the window's thread; lives on the worker.
class PostingEditSink : public EditRunSink {
public:
    PostingEditSink(EditRunView& view, std::shared_ptr<WindowLink> link)
        : m_view(view), m_link(std::move(link)) {}

    // Relies on FileStarted having set the file count. Skipped files are not lost: m_posted moves
    // only with a post, so the next one covers them all.
    void FileFinished(std::size_t index, std::span<const FileStatus> /*statuses*/) override {
        // A post per file would flood the window on a big run: one goes out only after the
        // interval has passed and the bar has moved by at least 1/200 of its length. The last
        // position always goes out.
        const std::size_t filesDone = index + 1;
        const auto now = std::chrono::steady_clock::now();
        // With 1000 files, four more done give 800, still below 1000, so it takes a fifth; with
        // 200 files or fewer a single file is enough and only the interval holds a post back.
        if (filesDone < m_fileCount && (now - m_postedAt < EditRunner::kProgressInterval ||
                                        (filesDone - m_posted) * 200 < m_fileCount)) {
            return;
        }
        m_posted = filesDone;
        m_postedAt = now;
        // The values are captured rather than `this`, since the sink lives on the worker's stack
        // and may be gone when the window's thread runs the change.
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
        // Ask where progress uses Post: the worker goes no further until the view has shown the
        // error.
        m_link->Ask([&view = m_view, message] { view.ShowAccessError(message); });
    }

private:
    EditRunView& m_view;
    std::shared_ptr<WindowLink> m_link;
    std::size_t m_fileCount = 0;
    std::size_t m_posted = 0;
    // Counting from construction means a run shorter than the interval posts only its last
    // position.
    std::chrono::steady_clock::time_point m_postedAt = std::chrono::steady_clock::now();
};

// A dry run's sink: the same posts, and the preview built from the changes as they come.
class PreviewSink final : public PostingEditSink {
public:
    // `files` is held by reference, so it must outlive the sink, and it must be the list given to
    // RunEdit, whose indexes look up the paths here.
    PreviewSink(EditRunView& view, std::shared_ptr<WindowLink> link,
                const std::vector<std::string>& files)
        : PostingEditSink(view, std::move(link)), m_files(files) {}

    // Each changed file's diff, in parts for a file too large to be held; a UTF-16 file's as its
    // text, since its bytes would show a NUL between every letter.
    bool WantsDiffInPieces() const override { return true; }
    bool WantsUtf16AsText() const override { return true; }
    bool FileDiffPart(std::size_t index, std::string_view text) override {
        return m_builder.FileDiffPart(index, m_files[index], text);
    }

    void FileChangeNotShown(std::size_t index, std::size_t oldSize, std::size_t newSize) override {
        m_builder.FileChangeNotShown(index, m_files[index], oldSize, newSize);
    }

    // The builder must hear of each file, so it is told first, outside the base method, which
    // returns early when it holds back a post.
    void FileFinished(std::size_t index, std::span<const FileStatus> statuses) override {
        m_builder.FileFinished(index, statuses);
        PostingEditSink::FileFinished(index, statuses);
    }

    Preview Take(std::string summary) { return m_builder.Take(std::move(summary)); }

private:
    const std::vector<std::string>& m_files;
    PreviewBuilder m_builder;
};

// Tells the view which run the journal would undo next.
void PostLastRun(EditRunView& view, WindowLink& link, journal::Journal& journal) {
    // LastUndoable runs in the capture, so the journal is read on the calling worker and the
    // window's thread only receives the outcome.
    link.Post(
        [&view, run = journal.LastUndoable()]() mutable { view.LastRunKnown(std::move(run)); });
}

// The workers of all runs that have not ended.
struct Workers {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

// One count shared by all runners, made on first use; this is what lets WaitForWorkers be static.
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

// Each launch gets a Run of its own, so the earlier worker keeps seeing its stop flag set while
// the new one starts with a clear flag. The earlier worker is not waited for.
void EditRunner::Launch(std::function<void(Run& run)> work) {
    Stop();
    m_run = std::make_shared<Run>();
    {
        // Counted before the worker starts, so a WaitForWorkers that follows at once cannot find
        // zero while the thread is still on its way.
        const std::lock_guard lock(AllWorkers().mutex);
        ++AllWorkers().running;
    }
    StartWorker([run = m_run, work = std::move(work)] {
        work(*run);
        run->ended = true;
        Workers& workers = AllWorkers();
        {
            // Lowered under the mutex, so the change cannot slip between a waiter's test of the
            // count and its going to sleep.
            const std::lock_guard lock(workers.mutex);
            --workers.running;
        }
        workers.ended.notify_all();
    });
}

// The maker moves its list out, so it is good for one call only.
EditRunner::FileMaker EditRunner::Given(std::vector<std::string> files) {
    return [files = std::move(files)]() mutable { return std::move(files); };
}

void EditRunner::Start(std::vector<EditCommand> commands, std::vector<std::string> files,
                       RunOptions options, std::shared_ptr<journal::Journal> journal) {
    Start(std::move(commands), Given(std::move(files)), options, std::move(journal));
}

void EditRunner::Start(std::vector<EditCommand> commands, FileMaker makeFiles, RunOptions options,
                       std::shared_ptr<journal::Journal> journal) {
    // Captures the view and the link, not the runner, which may be destroyed while the worker goes
    // on.
    Launch([&view = m_view, link = m_link, commands = std::move(commands),
            makeFiles = std::move(makeFiles), options,
            journal = std::move(journal)](Run& run) mutable {
        std::vector<std::string> files = makeFiles();
        PostingEditSink sink(view, link);
        // Points into the Run that Launch's closure keeps alive until this work returns; the
        // captured journal pointer does the same for the raw one below.
        options.stop = &run.stop;
        options.journal = journal.get();
        EditRunResult result = RunEdit(commands, files, sink, options);
        if (journal) {
            // Posted ahead of EditEnded, so the view already knows what can be undone when it
            // hears of the end.
            PostLastRun(view, *link, *journal);
        }
        link->Post([&view, files = std::move(files), result = std::move(result)]() mutable {
            view.EditEnded(std::move(files), std::move(result));
        });
    });
}

void EditRunner::StartPreview(std::vector<EditCommand> commands, std::vector<std::string> files,
                              RunOptions options) {
    StartPreview(std::move(commands), Given(std::move(files)), options);
}

void EditRunner::StartPreview(std::vector<EditCommand> commands, FileMaker makeFiles,
                              RunOptions options) {
    Launch([&view = m_view, link = m_link, commands = std::move(commands),
            makeFiles = std::move(makeFiles), options](Run& run) mutable {
        // Declared before the sink, which refers to it until the preview is taken.
        const std::vector<std::string> files = makeFiles();
        PreviewSink sink(view, link, files);
        options.stop = &run.stop;
        // Set here whatever the caller's options say, as is the null journal.
        options.dryRun = true;
        options.journal = nullptr;
        EditRunResult result = RunEdit(commands, files, sink, options);
        // The summary reads `result`, so it has to be made before the post below moves it away.
        Preview preview = sink.Take(DryRunSummaryText(result.changes, result.filesDone));
        link->Post([&view, preview = std::move(preview), result = std::move(result)]() mutable {
            view.PreviewEnded(std::move(preview), std::move(result));
        });
    });
}

void EditRunner::StartUndo(std::shared_ptr<journal::Journal> journal) {
    // The journal must not be null here, unlike in Start. The Run is left unused, which is why
    // Stop has no effect on an undo.
    Launch([&view = m_view, link = m_link, journal = std::move(journal)](Run&) {
        journal::UndoReport report = journal->UndoLast();
        // Asked after the undo, so it names the run that would come next, not the one just undone.
        PostLastRun(view, *link, *journal);
        link->Post(
            [&view, report = std::move(report)]() mutable { view.UndoEnded(std::move(report)); });
    });
}

void EditRunner::StartRecovery(std::shared_ptr<journal::Journal> journal) {
    Launch([&view = m_view, link = m_link, journal = std::move(journal)](Run&) {
        journal::RecoveryReport report = journal->Recover();
        PostLastRun(view, *link, *journal);
        link->Post([&view, report = std::move(report)]() mutable {
            view.RecoveryEnded(std::move(report));
        });
    });
}

void EditRunner::WaitForWorkers() {
    Workers& workers = AllWorkers();
    std::unique_lock lock(workers.mutex);
    // Returns at once when nothing is running; the test is repeated after each wake, as several
    // workers may end one by one.
    workers.ended.wait(lock, [&workers] { return workers.running == 0; });
}

void EditRunner::Stop() {
    // No Run exists before the first launch. Only the flag is set, and the call returns without
    // waiting for the worker.
    if (m_run) {
        m_run->stop = true;
    }
}

bool EditRunner::WorkerRunning() const {
    return m_run && !m_run->ended;
}

}  // namespace brevanto
