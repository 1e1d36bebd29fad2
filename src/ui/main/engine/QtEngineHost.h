#pragma once

#include "platform/QtMessageTarget.h"
#include "ui/main/engine/EngineHost.h"

#include <QObject>

#include <deque>
#include <map>
#include <memory>

class QTimer;

namespace kolvra {

// The engine's host on Qt's event loop: posts are queued events (CQtMessageTarget), timers are
// QTimers by number, the clock is the local time. Waits and blocking work run a nested event
// loop that excludes user input, so the window keeps painting; the blocking work itself runs on
// a thread of its own meanwhile. Whatever arrives for the engine during a wait is kept and
// delivered afterwards in arrival order, one event-loop turn each.
class QtEngineHost : public QObject, public EngineHost {
    Q_OBJECT
public:
    explicit QtEngineHost(QObject* parent = nullptr);
    ~QtEngineHost() override;

    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void SetSink(HostSink* sink) override;
    void SetTimer(std::uint32_t id, std::chrono::milliseconds interval) override;
    void KillTimer(std::uint32_t id) override;
    LocalTime Now() const override;
    void Wait(std::chrono::milliseconds duration) override;
    int RunBlocking(const std::function<int()>& work) override;

private:
    struct Arrival {
        bool timer;
        std::uint32_t number; // message or timer number
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };

    void Arrive(const Arrival& arrival);
    void Hand(const Arrival& arrival);
    void ScheduleDrain();
    void DrainOne();

    CQtMessageTarget m_Target;
    std::map<std::uint32_t, std::unique_ptr<QTimer>> m_Timers;
    HostSink* m_pSink = nullptr;
    int m_nPaused = 0;
    std::deque<Arrival> m_Deferred;
    bool m_bDrainScheduled = false;
};

} // namespace kolvra
