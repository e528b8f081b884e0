// SPDX-License-Identifier: MIT
#include "app/WindowLink.h"

#include <wx/event.h>

#include <thread>

namespace brevanto {

namespace {

// Releases a waiting worker whichever way its question ends: answered, or destroyed unrun
// because the window went first (the window's pending calls are deleted with it).
class Answer {
public:
    Answer() = default;
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() { Give(); }

    std::future<void> Future() { return m_promise.get_future(); }

    void Give() {
        if (!m_given) {
            m_given = true;
            m_promise.set_value();
        }
    }

private:
    std::promise<void> m_promise;
    bool m_given = false;
};

}  // namespace

WindowLink::WindowLink(wxEvtHandler& window) : m_window(&window) {}

void WindowLink::Post(std::function<void()> call) {
    std::lock_guard lock(m_mutex);
    if (m_window != nullptr) {
        // Queuing an event is safe from any thread; the window's destructor takes the lock
        // before it goes, so the handler is alive here.
        CallAfterMoved(*m_window, std::move(call));
    }
}

void WindowLink::Ask(std::function<void()> question) {
    auto answer = std::make_shared<Answer>();
    std::future<void> answered = answer->Future();
    Post([question = std::move(question), answer = std::move(answer)] {
        question();
        answer->Give();
    });
    answered.wait();
}

void WindowLink::Cut() {
    std::lock_guard lock(m_mutex);
    m_window = nullptr;
}

void CallAfterMoved(wxEvtHandler& handler, std::function<void()> call) {
    // The event copies only the pointer; the call itself goes with the event.
    handler.CallAfter(
        [call = std::make_shared<std::function<void()>>(std::move(call))] { (*call)(); });
}

void StartWorker(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

}  // namespace brevanto
