#include "app/GuiThread.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <future>

namespace brevanto {

namespace {
std::atomic<bool> g_guiCallsStopped{false};
}

void CallOnGuiThreadAndWait(const std::function<void()>& call) {
    if (wxThread::IsMain()) {
        call();
        return;
    }
    if (g_guiCallsStopped.load() || wxTheApp == nullptr) {
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    wxTheApp->CallAfter([call, done] {
        if (!g_guiCallsStopped.load()) {
            call();
        }
        done->set_value();
    });
    // Poll so that a window that stops serving calls (StopGuiCalls) cannot hang the worker.
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (g_guiCallsStopped.load()) {
            return;
        }
    }
}

void StopGuiCalls() {
    g_guiCallsStopped.store(true);
}

CWorkerThread::~CWorkerThread() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CWorkerThread::Start(std::function<void()> body) {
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

bool CWorkerThread::IsRunning() const {
    return m_running->load();
}

bool CWorkerThread::Wait(std::optional<std::chrono::milliseconds> limit) {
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

void CWorkerThread::Abandon() {
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

}  // namespace brevanto
