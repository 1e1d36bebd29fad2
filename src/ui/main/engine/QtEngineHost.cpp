/*
 * Funnels posted messages and timer expiries through Arrive to the sink. While Wait or RunBlocking
 * runs a nested event loop, arrivals are queued in m_Deferred instead, and once every pause ends
 * they are handed over in order, one per zero-delay single shot. A new arrival also queues while
 * older ones wait, so order is kept.
 */
#include "ui/main/engine/QtEngineHost.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace kolvra {

namespace {

// Counts a nested event loop as a pause for as long as it lives.
class PauseScope {
public:
    // The after callback runs when the scope ends, so arrivals queued during a pause are drained
    // once the count is back to zero.
    PauseScope(int& count, std::function<void()> after) : m_Count(count), m_After(std::move(after)) { ++m_Count; }
    ~PauseScope()
    {
        --m_Count;
        m_After();
    }

private:
    int& m_Count;
    std::function<void()> m_After;
};

} // namespace

QtEngineHost::QtEngineHost(QObject* parent)
    : QObject(parent),
      m_Target([this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
          Arrive({false, message, wParam, lParam});
      })
{
}

QtEngineHost::~QtEngineHost() = default;

void QtEngineHost::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    m_Target.Post(message, wParam, lParam);
}

void QtEngineHost::SetSink(HostSink* sink)
{
    m_pSink = sink;
}

void QtEngineHost::SetTimer(std::uint32_t id, std::chrono::milliseconds interval)
{
    // Each timer id gets one QTimer, made on first use; setting it again restarts it with the new
    // interval.
    std::unique_ptr<QTimer>& timer = m_Timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        connect(timer.get(), &QTimer::timeout, this, [this, id] { Arrive({true, id, 0, 0}); });
    }
    timer->start(int(interval.count()));
}

void QtEngineHost::KillTimer(std::uint32_t id)
{
    auto found = m_Timers.find(id);
    if (found != m_Timers.end())
        found->second->stop();
    // A killed timer's expiry that is still waiting is dropped, as a window's would be.
    std::erase_if(m_Deferred, [id](const Arrival& a) { return a.timer && a.number == id; });
}

LocalTime QtEngineHost::Now() const
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    LocalTime local;
    local.year = std::uint16_t(date.year());
    local.month = std::uint16_t(date.month());
    // Qt numbers Monday 1 to Sunday 7; the modulo turns Sunday into 0 and leaves Monday as 1.
    local.dayOfWeek = std::uint16_t(date.dayOfWeek() % 7);
    local.day = std::uint16_t(date.day());
    local.hour = std::uint16_t(time.hour());
    local.minute = std::uint16_t(time.minute());
    local.second = std::uint16_t(time.second());
    local.millisecond = std::uint16_t(time.msec());
    return local;
}

void QtEngineHost::Wait(std::chrono::milliseconds duration)
{
    PauseScope pause(m_nPaused, [this] { ScheduleDrain(); });
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    // The nested loop keeps painting and queued events running but ignores user input until the
    // timer quits it.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

int QtEngineHost::RunBlocking(const std::function<int()>& work)
{
    PauseScope pause(m_nPaused, [this] { ScheduleDrain(); });
    QEventLoop loop;
    int result = 0;
    // The worker stores the result before queuing the quit, and join after exec ensures it has
    // finished before result is read.
    std::thread worker([&] {
        result = work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return result;
}

void QtEngineHost::Arrive(const Arrival& arrival)
{
    // Direct delivery only happens with no pause and an empty queue; otherwise the arrival joins
    // the back of the queue.
    if (m_nPaused == 0 && m_Deferred.empty()) {
        Hand(arrival);
        return;
    }
    // A timer that is already waiting comes once, as a window's timer message does.
    const bool waitingTimer = arrival.timer && std::any_of(m_Deferred.begin(), m_Deferred.end(), [&](const Arrival& a) {
                                  return a.timer && a.number == arrival.number;
                              });
    if (!waitingTimer)
        m_Deferred.push_back(arrival);
    ScheduleDrain();
}

void QtEngineHost::Hand(const Arrival& arrival)
{
    // With no sink set, arrivals are dropped.
    if (m_pSink == nullptr)
        return;
    if (arrival.timer)
        m_pSink->TimerFired(arrival.number);
    else
        m_pSink->Deliver(arrival.number, arrival.wParam, arrival.lParam);
}

void QtEngineHost::ScheduleDrain()
{
    if (m_nPaused > 0 || m_bDrainScheduled || m_Deferred.empty())
        return;
    m_bDrainScheduled = true;
    QTimer::singleShot(0, this, [this] { DrainOne(); });
}

void QtEngineHost::DrainOne()
{
    m_bDrainScheduled = false;
    if (m_nPaused > 0 || m_Deferred.empty())
        return;
    // The next drain is scheduled before this arrival is handed; if Hand starts a pause, that
    // drain finds the pause and stops until the pause ends.
    const Arrival arrival = m_Deferred.front();
    m_Deferred.pop_front();
    ScheduleDrain();
    Hand(arrival);
}

} // namespace kolvra
