// Worker threads and the window's thread.
//
// A worker never touches a widget. It hands a call to the window's thread with
// CallOnGuiThreadAndWait and waits until the call has run, so its window changes happen in
// order and one at a time on the window's thread. Where the window's thread waits for a worker
// (WorkerThread::Wait) it keeps carrying out those calls, so a worker inside one can reach its
// next step.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace brevanto {

// Runs `call` on the window's thread and returns when it has run. On the window's thread itself
// it runs at once. After StopGuiCalls it returns at once without running anything.
void CallOnGuiThreadAndWait(const std::function<void()>& call);

// From now on, calls from workers are dropped instead of run (the window is going away).
void StopGuiCalls();

// One worker thread at a time, started and waited for by the window's thread.
class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Waits for a worker that is still running (it must be about to end), then releases it.
    ~WorkerThread();

    // Starts `body` on a new thread. The previous worker must have been waited for.
    void Start(std::function<void()> body);

    // True from Start until the body has returned.
    bool IsRunning() const;

    // Waits until the worker has ended, at most `limit` when one is given, carrying out the
    // worker's calls to the window's thread meanwhile. True when no worker is running any more
    // (also when none was started); the ended thread is then released.
    bool Wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // Lets a worker that did not end in time go on alone; it must not touch anything the
    // window owns (it holds its own shared state).
    void Abandon();

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_running = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace brevanto
