// SPDX-License-Identifier: MIT
// The edit run as the main window drives it: the engine's run on a worker of its own, its
// progress and messages posted to the window's thread. The same worker also previews a run (a
// dry run whose differences it gathers), undoes the last recorded run, and recovers an
// interrupted one: everything that rewrites files, or reads them all, off the window's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/RunView.h"
#include "app/WindowLink.h"
#include "engine/EditCommand.h"
#include "engine/EditRun.h"

namespace brevanto {

namespace journal {
class Journal;
}

class EditRunner {
public:
    // `view` is called on the window's thread only, through `link`.
    EditRunner(EditRunView& view, std::shared_ptr<WindowLink> link);
    EditRunner(const EditRunner&) = delete;
    EditRunner& operator=(const EditRunner&) = delete;
    // Stops the run under way.
    ~EditRunner();

    // Starts a run of `commands` over `files` (the two lists as they are now) and returns at
    // once. The view gets EditProgress as files are done (at most one an interval and one each
    // 1/200 of the files, and always the last), ShowAccessError for each access error (the run
    // waits for it), and EditEnded at the end. `options` go to the run as they are, but for
    // their stop flag (the runner's own) and their journal: `journal`, kept alive by the worker
    // while it runs (none: the run is not recorded).
    void Start(std::vector<EditCommand> commands, std::vector<std::string> files,
               RunOptions options = {}, std::shared_ptr<journal::Journal> journal = {});
    // The files of a run made by the run's worker, before it starts: the window's thread does
    // not hold up its event loop making a million strings.
    using FileMaker = std::function<std::vector<std::string>()>;
    // A maker that gives `files` as they are.
    static FileMaker Given(std::vector<std::string> files);
    void Start(std::vector<EditCommand> commands, FileMaker files, RunOptions options = {},
               std::shared_ptr<journal::Journal> journal = {});

    // The same run as a dry run: nothing is written or recorded. The view gets the same
    // progress and errors, then PreviewEnded with the files that would change and their
    // differences (UTF-16 texts decoded, as a person reads them) instead of EditEnded.
    void StartPreview(std::vector<EditCommand> commands, std::vector<std::string> files,
                      RunOptions options = {});
    void StartPreview(std::vector<EditCommand> commands, FileMaker files, RunOptions options = {});

    // Undoes the last recorded run of `journal`; the view gets UndoEnded.
    void StartUndo(std::shared_ptr<journal::Journal> journal);

    // Finishes the recovery of interrupted runs of `journal`; the view gets RecoveryEnded.
    void StartRecovery(std::shared_ptr<journal::Journal> journal);

    // The run ends after the file in progress (a preview gives up a large one within it: see
    // RunOptions::stop); EditEnded (or PreviewEnded) still comes, with the files done. An undo or
    // a recovery is not stopped: each goes to its end.
    void Stop();

    // True while the worker of the latest run has not ended.
    bool WorkerRunning() const;

    // Waits until the worker of every run has ended; a run told to stop ends after its file in
    // progress. For the program's way out, once its windows have gone, so that no file is cut
    // off in the middle of its write.
    static void WaitForWorkers();

    // The least time between two progress updates posted to the window.
    static constexpr std::chrono::milliseconds kProgressInterval{50};

    struct Run {
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
    };

private:
    // Runs `work` on a new worker, counted until it ends, with the run's stop flag.
    void Launch(std::function<void(Run& run)> work);

    EditRunView& m_view;
    std::shared_ptr<WindowLink> m_link;
    std::shared_ptr<Run> m_run;
};

}  // namespace brevanto
