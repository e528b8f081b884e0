// The window side of a file collection run: the collection walks the disk on a worker thread
// and everything it has to say reaches the window on the window's thread, in order.
#pragma once

#include <atomic>
#include <memory>

#include "app/GuiThread.h"
#include "app/RunView.h"
#include "selection/CollectRun.h"

namespace brevanto {

class CollectRunner {
public:
    explicit CollectRunner(RunView& view);
    CollectRunner(const CollectRunner&) = delete;
    CollectRunner& operator=(const CollectRunner&) = delete;
    // A worker that is still running can no longer reach the view.
    ~CollectRunner();

    // Starts a collection on `worker`, which must have ended (WorkerThread::Wait). The run
    // shows the Cancel button, sets the status texts, appends the files in batches and, unless
    // it was stopped, ends by hiding Cancel and enabling the run-locked controls.
    void Start(WorkerThread& worker, CollectOptions options);

    // The stop flag of the latest run: the worker stops at its next check and changes nothing
    // more in the window, apart from a call it is in the middle of.
    void RequestStop();
    bool StopRequested() const;

    // Clears the stop flag; only while no worker that it could stop is running.
    void ResetStop();

    // The window gave up waiting for a stopped worker: whatever that worker still does never
    // reaches the window. The next run gets a stop flag of its own.
    void Abandon();

private:
    struct Shared {
        std::atomic<bool> stop{false};
        bool detached = false;  // read and written on the window's thread only
        RunView* view = nullptr;
    };

    RunView& m_view;
    std::shared_ptr<Shared> m_run;
};

}  // namespace brevanto
