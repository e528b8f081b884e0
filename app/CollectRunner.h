// The window side of a file collection run: the collection walks the disk on a worker thread
// and everything it has to say reaches the window on the window's thread, in order.
#pragma once

#include <atomic>
#include <memory>

#include "app/GuiThread.h"
#include "app/RunView.h"
#include "selection/CollectRun.h"

namespace brevanto {

class CCollectRunner {
public:
    explicit CCollectRunner(CRunView& view);
    CCollectRunner(const CCollectRunner&) = delete;
    CCollectRunner& operator=(const CCollectRunner&) = delete;
    // A worker that is still running can no longer reach the view.
    ~CCollectRunner();

    // Starts a collection on `worker`, which must have ended (CWorkerThread::Wait). The run
    // shows the Cancel button, sets the status texts, appends the files in batches and, unless
    // it was stopped, ends by hiding Cancel and enabling the run-locked controls.
    void Start(CWorkerThread& worker, CollectOptions options);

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
        CRunView* view = nullptr;
    };

    CRunView& m_view;
    std::shared_ptr<Shared> m_run;
};

}  // namespace brevanto
