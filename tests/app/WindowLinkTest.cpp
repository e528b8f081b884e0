// SPDX-License-Identifier: MIT
// Workers reaching a window: posts run in order on the window's thread, and once the window has
// gone nothing runs and nobody waits.
#include "app/WindowLink.h"

#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "GuiTestSupport.h"

namespace brevanto::test {
namespace {

class WindowLinkTest : public GuiTest {
protected:
    // Runs `body` on a worker and waits until it has returned, turning the event loop meanwhile
    // or (`pump` false) not.
    static void OnWorker(std::function<void()> body, bool pump = true) {
        auto returned = std::make_shared<std::atomic<bool>>(false);
        StartWorker([body = std::move(body), returned] {
            body();
            *returned = true;
        });
        if (pump) {
            ASSERT_TRUE(WaitFor([&] { return returned->load(); }));
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!returned->load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(returned->load());
    }

    std::unique_ptr<wxEvtHandler> m_window = std::make_unique<wxEvtHandler>();
    std::unique_ptr<WindowLinkOwner> m_link = std::make_unique<WindowLinkOwner>(*m_window);
    std::vector<int> m_calls;
};

TEST_F(WindowLinkTest, PostsRunInOrderOnTheWindowsThread) {
    OnWorker([link = m_link->Get(), this] {
        for (int i = 0; i < 100; ++i) {
            link->Post([this, i] {
                EXPECT_TRUE(wxThread::IsMain());
                m_calls.push_back(i);
            });
        }
    });
    ASSERT_TRUE(WaitFor([&] { return m_calls.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(m_calls[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(WindowLinkTest, AskWaitsForTheAnswer) {
    bool answeredBeforeReturn = false;
    bool asked = false;
    OnWorker([link = m_link->Get(), &asked, &answeredBeforeReturn] {
        link->Ask([&asked] { asked = true; });
        answeredBeforeReturn = asked;
    });
    EXPECT_TRUE(answeredBeforeReturn);
}

TEST_F(WindowLinkTest, AWindowThatHasGoneRunsNothingAndAnswersAtOnce) {
    const std::shared_ptr<WindowLink> link = m_link->Get();
    // Queued before the window went: dropped with it.
    OnWorker([link, this] { link->Post([this] { m_calls.push_back(1); }); }, false);
    m_link.reset();
    m_window.reset();
    // Posted or asked after it went: never run, and the worker does not wait.
    OnWorker([link, this] {
        link->Post([this] { m_calls.push_back(2); });
        link->Ask([this] { m_calls.push_back(3); });
    });
    PumpEvents();
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(WindowLinkTest, AQuestionQueuedWhenTheWindowGoesIsAnsweredAtOnce) {
    const std::shared_ptr<WindowLink> link = m_link->Get();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto queued = std::make_shared<std::atomic<bool>>(false);
    StartWorker([link, returned, queued, this] {
        link->Post([] {});
        *queued = true;
        link->Ask([this] { m_calls.push_back(1); });
        *returned = true;
    });
    // The window goes without ever turning its event loop for the question.
    OnWorker(
        [queued] {
            while (!queued->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        false);
    m_link.reset();
    m_window.reset();
    EXPECT_TRUE(WaitFor([&] { return returned->load(); }));
    EXPECT_TRUE(m_calls.empty());
}

}  // namespace
}  // namespace brevanto::test
