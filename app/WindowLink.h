// SPDX-License-Identifier: MIT
// How a worker thread reaches a window: fire-and-forget calls run later on the window's thread,
// dropped once the window has gone; and the one kind of call a worker may wait for, a question
// the window answers (a message box), answered at once when the window has gone.
//
// A worker never touches a widget and never polls: it posts and goes on.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>

class wxEvtHandler;

namespace brevanto {

// Shared by a window (or control) and the workers it starts. The window cuts the link in its
// destructor; a call posted after that is destroyed unrun, and one queued before it goes with the
// window's pending events.
class WindowLink {
public:
    explicit WindowLink(wxEvtHandler& window);
    WindowLink(const WindowLink&) = delete;
    WindowLink& operator=(const WindowLink&) = delete;

    // Any thread: `call` runs on the window's thread once it gets to it, unless the window has
    // gone by then. Returns at once.
    void Post(std::function<void()> call);

    // A worker: runs `question` on the window's thread and waits until it has returned. Returns
    // at once, without running it, when the window has gone or goes before it got to it.
    void Ask(std::function<void()> question);

    // The window's thread, from the window's destructor: nothing posted from now on runs.
    void Cut();

private:
    std::mutex m_mutex;
    wxEvtHandler* m_window;  // null once cut
};

// A window's end of a link: makes the link and cuts it when the window goes. As a member of the
// window it is destroyed before the window's event handler, which deletes the calls still
// queued; no posted call runs while the window is being destroyed.
class WindowLinkOwner {
public:
    explicit WindowLinkOwner(wxEvtHandler& window) : m_link(std::make_shared<WindowLink>(window)) {}
    WindowLinkOwner(const WindowLinkOwner&) = delete;
    WindowLinkOwner& operator=(const WindowLinkOwner&) = delete;
    ~WindowLinkOwner() { m_link->Cut(); }

    // Handed to each worker, which keeps it as long as it runs.
    const std::shared_ptr<WindowLink>& Get() const { return m_link; }

private:
    std::shared_ptr<WindowLink> m_link;
};

// Runs `call` on `handler`'s thread once it gets to it, as wxEvtHandler::CallAfter does; safe from
// any thread. CallAfter copies the functor it is given, and with it whatever the call carries (a
// report of a million lines, say): this hands `call` over as it is.
void CallAfterMoved(wxEvtHandler& handler, std::function<void()> call);

// Runs `body` on a new thread that nobody waits for: it finishes on its own, also after the window
// that started it has gone, so it must hold (by value or shared pointer) everything it uses.
void StartWorker(std::function<void()> body);

}  // namespace brevanto
