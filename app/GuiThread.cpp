#include "app/GuiThread.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <condition_variable>
#include <mutex>

namespace brevanto {

namespace {
std::atomic<bool> g_guiCallsStopped{false};
}  // namespace

namespace {

// A call handed to the window's thread. Once it has started it runs to its end, even when the
// calls are stopped meanwhile (for example from inside the call's own message box), because it
// may use the waiting worker's variables.
struct PendingCall {
    enum class State { Waiting, Running, Done, Dropped };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Waiting;

    void Set(State next) {
        {
            std::lock_guard lock(mutex);
            state = next;
        }
        changed.notify_all();
    }
};

}  // namespace

void CallOnGuiThreadAndWait(const std::function<void()>& call) {
    if (wxThread::IsMain()) {
        call();
        return;
    }
    if (g_guiCallsStopped.load() || wxTheApp == nullptr) {
        return;
    }
    auto pending = std::make_shared<PendingCall>();
    wxTheApp->CallAfter([call, pending] {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->state == PendingCall::State::Dropped) {
                return;
            }
            if (g_guiCallsStopped.load()) {
                pending->state = PendingCall::State::Dropped;
                pending->changed.notify_all();
                return;
            }
            pending->state = PendingCall::State::Running;
        }
        call();
        pending->Set(PendingCall::State::Done);
    });
    // Poll so that a window that stops serving calls (StopGuiCalls) cannot hang the worker; a
    // call that has not started by then is dropped and never runs.
    std::unique_lock lock(pending->mutex);
    while (pending->state != PendingCall::State::Done &&
           pending->state != PendingCall::State::Dropped) {
        if (pending->state == PendingCall::State::Waiting && g_guiCallsStopped.load()) {
            pending->state = PendingCall::State::Dropped;
            return;
        }
        pending->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void StopGuiCalls() {
    g_guiCallsStopped.store(true);
}

WorkerThread::~WorkerThread() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void WorkerThread::Start(std::function<void()> body) {
    Wait();
    m_running = std::make_shared<std::atomic<bool>>(true);
    m_thread = std::thread([body = std::move(body), running = m_running] {
        body();
        running->store(false);
        if (wxTheApp != nullptr) {
            wxWakeUpIdle();
        }
    });
}

bool WorkerThread::IsRunning() const {
    return m_running->load();
}

bool WorkerThread::Wait(std::optional<std::chrono::milliseconds> limit) {
    const auto start = std::chrono::steady_clock::now();
    while (m_running->load()) {
        if (wxTheApp != nullptr) {
            wxTheApp->ProcessPendingEvents();
        }
        if (limit && std::chrono::steady_clock::now() - start >= *limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return true;
}

void WorkerThread::Abandon() {
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

}  // namespace brevanto
