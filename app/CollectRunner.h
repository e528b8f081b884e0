// SPDX-License-Identifier: MIT
// The window side of a file collection run: the collection walks the disk on a worker, and
// everything it has to say is posted to the window's thread, in order, without waiting.
#pragma once

#include <atomic>
#include <memory>

#include "app/RunView.h"
#include "app/WindowLink.h"
#include "selection/CollectRun.h"

namespace brevanto {

class CollectRunner {
public:
    // `view` is called on the window's thread only, through `link`.
    CollectRunner(CollectRunView& view, std::shared_ptr<WindowLink> link);
    CollectRunner(const CollectRunner&) = delete;
    CollectRunner& operator=(const CollectRunner&) = delete;
    // Stops the run under way.
    ~CollectRunner();

    // Starts a collection on a worker of its own, stopping the run under way. The view hears
    // the run's events, its files in batches (at most about 20 a second), then CollectionEnded
    // unless the run was stopped.
    void Start(CollectOptions options);

    // Stops the run under way: its worker stops at its next check, on its own, and nothing more
    // of it reaches the view.
    void Stop();

    // True while the worker of the latest run has not ended (it may be stopping).
    bool WorkerRunning() const;

private:
    struct Run {
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
    };

    CollectRunView& m_view;
    std::shared_ptr<WindowLink> m_link;
    std::shared_ptr<Run> m_run;
};

}  // namespace brevanto
