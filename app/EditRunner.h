// The edit run as the main window drives it: the engine's run on a worker thread, its progress
// and messages carried to the window, and the window's end-of-run changes.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "app/GuiThread.h"
#include "app/RunView.h"
#include "engine/EditCommand.h"

namespace brevanto {

class CEditRunner {
public:
    // `view`, `worker` and `editing` belong to the window and must outlive every run; the
    // window guarantees that by refusing to close while `editing` is set.
    CEditRunner(CRunView& view, CWorkerThread& worker, std::atomic<bool>& editing);

    // Starts a run on the worker and returns at once. Called on the window's thread after the
    // window has done its own part of starting: `editing` set, the wait cursor begun
    // (wxBeginBusyCursor), status part 1 showing "Editing files...", the run-locked controls
    // disabled, the progress bar shown and set to 0..N, and any previous worker waited for.
    // `commands` and `files` are the two lists as they were when Go was pressed; later changes
    // to the lists do not reach the run.
    //
    // On the worker: the progress bar follows the files done (at most about 20 updates a
    // second, and always the final position), and each access error is shown in a message box
    // that the run waits for. At the end, in this order, on the window's thread: the controls
    // are enabled, part 1 shows the summary, the progress bar is hidden, the files and statuses
    // go to ShowReportLater when `showReport` is set, and the wait cursor ends; then `editing`
    // is cleared, the run's very last step.
    void Start(std::vector<EditCommand> commands, std::vector<std::string> files, bool showReport);

    // The least time between two progress updates sent to the window.
    static constexpr std::chrono::milliseconds kProgressInterval{50};

private:
    CRunView& m_view;
    CWorkerThread& m_worker;
    std::atomic<bool>& m_editing;
};

}  // namespace brevanto
