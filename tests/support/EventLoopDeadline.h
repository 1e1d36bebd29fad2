#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>

class QEventLoop;

namespace kolvra::test {

// Keeps a test that waits on the Qt event loop from hanging. While it lives, a fatal assertion
// failure (ASSERT_*, FAIL, also inside a callback the loop runs or in another thread) or the
// deadline passing ends every event loop at once and goes on ending the ones opened after:
// RunUntil returns, and every window is closed so that a modal dialog's exec() returns too.
// The deadline passing is itself a test failure.
//
//     EventLoopDeadline deadline(5s);
//     QTimer::singleShot(0, [&] { ASSERT_NE(QApplication::activeModalWidget(), nullptr); ... });
//     button->click();                                     // runs a modal dialog
//     ASSERT_TRUE(deadline.RunUntil([&] { return reply != nullptr; }));
class EventLoopDeadline {
public:
    explicit EventLoopDeadline(std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~EventLoopDeadline();
    EventLoopDeadline(const EventLoopDeadline&) = delete;
    EventLoopDeadline& operator=(const EventLoopDeadline&) = delete;

    // Runs the event loop until `done` holds (looked at every few milliseconds); fails when a
    // fatal failure or the deadline ended the loops.
    ::testing::AssertionResult RunUntil(const std::function<bool()>& done);

    // True once a fatal failure or the deadline has ended the loops.
    bool Broken() const { return m_Broken; }

    // Called by the failure listener, from whichever thread failed.
    void Break();

private:
    void EndLoops();

    const std::chrono::milliseconds m_Limit;
    std::atomic<bool> m_Broken{false};
    QObject m_Context; // owns the timers; queued calls from other threads go through it
    QTimer m_Deadline;
    QTimer m_Breaker;
    QEventLoop* m_pLoop = nullptr;
    EventLoopDeadline* m_pOuter = nullptr; // a deadline alive around this one also breaks
};

// One-off wait: ASSERT_TRUE(RunEventLoopUntil([&] { return reply != nullptr; }, 5s));
::testing::AssertionResult RunEventLoopUntil(const std::function<bool()>& done,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace kolvra::test
