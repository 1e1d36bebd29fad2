#include "EventLoopDeadline.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <mutex>
#include <utility>

namespace kolvra::test {
namespace {

// Hands fatal failures to the deadline alive at the time; installed with the first deadline.
class FailureListener : public ::testing::EmptyTestEventListener {
public:
    static FailureListener& Instance()
    {
        static FailureListener* listener = [] {
            auto* created = new FailureListener;
            ::testing::UnitTest::GetInstance()->listeners().Append(created); // GoogleTest owns it
            return created;
        }();
        return *listener;
    }

    // Makes `deadline` the one that hears of failures; returns the one that did before.
    EventLoopDeadline* Watch(EventLoopDeadline* deadline)
    {
        std::lock_guard lock(m_Mutex);
        return std::exchange(m_pActive, deadline);
    }

    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        std::lock_guard lock(m_Mutex);
        if (m_pActive != nullptr && result.fatally_failed())
            m_pActive->Break();
    }

private:
    std::mutex m_Mutex;
    EventLoopDeadline* m_pActive = nullptr;
};

// How often a waiting loop looks at its condition, and a broken one closes windows again.
constexpr int kPollMs = 2;
constexpr int kBreakMs = 10;

} // namespace

EventLoopDeadline::EventLoopDeadline(std::chrono::milliseconds limit)
    : m_Limit(limit)
{
    m_Deadline.setSingleShot(true);
    QObject::connect(&m_Deadline, &QTimer::timeout, &m_Context, [this] {
        ADD_FAILURE() << "the event loop was still running after " << m_Limit.count() << " ms";
        Break();
    });
    m_Breaker.setInterval(kBreakMs);
    QObject::connect(&m_Breaker, &QTimer::timeout, &m_Context, [this] { EndLoops(); });
    m_Deadline.start(m_Limit);
    m_pOuter = FailureListener::Instance().Watch(this);
}

EventLoopDeadline::~EventLoopDeadline()
{
    FailureListener::Instance().Watch(m_pOuter);
}

void EventLoopDeadline::Break()
{
    if (m_Broken.exchange(true))
        return;
    if (m_pOuter != nullptr)
        m_pOuter->Break();
    // From any thread: the windows and loops belong to the thread that made this object.
    QMetaObject::invokeMethod(
        &m_Context,
        [this] {
            m_Deadline.stop();
            EndLoops();
            m_Breaker.start();
        },
        Qt::QueuedConnection);
}

void EventLoopDeadline::EndLoops()
{
    if (m_pLoop != nullptr)
        m_pLoop->quit();
    // A dialog's exec() returns when its window closes; QApplication exists in widget tests only,
    // so its slot is reached by name.
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && app->metaObject()->indexOfMethod("closeAllWindows()") >= 0)
        QMetaObject::invokeMethod(app, "closeAllWindows");
}

::testing::AssertionResult EventLoopDeadline::RunUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    if (!m_Broken && !done()) {
        m_pLoop = &loop;
        poll.start(kPollMs);
        loop.exec();
        m_pLoop = nullptr;
    }
    if (m_Broken)
        return ::testing::AssertionFailure() << "a fatal failure or the deadline of " << m_Limit.count()
                                             << " ms ended the event loop";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RunEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    EventLoopDeadline deadline(limit);
    return deadline.RunUntil(done);
}

} // namespace kolvra::test
