#pragma once

#include "platform/MessageTarget.h"
#include "transport/CmdMsg.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace kolvra {

// Local calendar time with milliseconds, as card histories and discovery times keep it.
using LocalTime = CmdMsgTime;

// What the host hands to the engine, on the engine's thread, one at a time.
class HostSink {
public:
    virtual ~HostSink() = default;
    virtual void Deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void TimerFired(std::uint32_t timerId) = 0;
};

// How the engine reaches the world around it: posted messages, timers by number, the clock and
// the waits that keep the window painting. The window's host runs on Qt's event loop
// (QtEngineHost); tests use a fake whose clock they move by hand.
//
// Post may be called from any thread (service threads post through it); everything else only
// from the engine's thread.
class EngineHost : public CMessageTarget {
public:
    // Set once by the engine; deliveries start after that.
    virtual void SetSink(HostSink* sink) = 0;

    // Arms timer id to fire every interval until it is killed; arming it again restarts it with
    // the new interval, as window timers do. Killing a timer that is not armed does nothing.
    virtual void SetTimer(std::uint32_t id, std::chrono::milliseconds interval) = 0;
    virtual void KillTimer(std::uint32_t id) = 0;

    virtual LocalTime Now() const = 0;

    // The fixed pauses while a card restarts. Also RunBlocking: work that blocks (an interface
    // start or stop, its adapter list, the unlock sequence) and returns its result. Meanwhile the window keeps
    // painting but takes no user input, and nothing is delivered to the engine: posted messages
    // and timers that come due wait until the pause is over and then arrive in order.
    virtual void Wait(std::chrono::milliseconds duration) = 0;
    virtual int RunBlocking(const std::function<int()>& work) = 0;
};

} // namespace kolvra
