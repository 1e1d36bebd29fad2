#pragma once

#include "platform/WakeEvent.h"
#include "protocol/WnmpCapture.h"
#include "transport/CmdMsg.h"
#include "transport/ThreadState.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace kolvra {

class CBaseIntf;
class CMessageTarget;

// Everything a service thread may touch outside its own session: the interface's queues, the
// window it posts to and its class's thread state. Shared by the interface and the thread.
//
// Stopping a thread by force cannot end it on this platform, so a forced stop cancels the link
// instead: under the link's gate it marks the link cancelled and forgets the interface. From then
// on every call below does nothing (and returns "nothing done"), so a thread that is still
// inside a device call when it is cancelled can never reach the interface, the queues, the
// window or the class state again, even after the interface object is gone. The thread notices
// the cancellation through IsRunning()/IsCancelled()/Sleep() and leaves.
//
// The frame of every service thread body:
//
//     if (!link.EnterRunning())            // "Started successfully"
//         return;
//     while (link.IsRunning()) {
//         ... wait for input at most the read time-out, ending the wait when link.WakeUp() is
//             raised (after link.RearmWakeUp() said there was nothing to do yet), or in slices
//             of <= 100 ms, or with link.Sleep(); hand each message to link.EnqueueInbound(...) ...
//         if (auto message = link.TakeOutbound())
//             ... send it; on success link.EchoSent(*message) ...
//     }
//     link.LeaveRunning();                 // "Stopped normally"
class CServiceLink {
public:
    // capture: where the session's messages are recorded; null for none.
    CServiceLink(CBaseIntf& intf, ClassThreadState& classState, std::string threadName,
                 CMessageTarget& target, std::uint32_t notifyMessage, std::uint32_t errorMessage,
                 std::shared_ptr<WnmpCapture> capture = nullptr);
    CServiceLink(const CServiceLink&) = delete;
    CServiceLink& operator=(const CServiceLink&) = delete;

    const char* ThreadName() const { return m_ThreadName.c_str(); }

    // Sets ThreadRunning and logs "Started successfully"; false (and nothing done) when the start
    // has already been given up.
    bool EnterRunning();
    // Sets ThreadStopped and logs "Stopped normally".
    void LeaveRunning();
    // Other state changes made by the thread itself (ThreadStopping on a receive failure,
    // ThreadStopped when it must end at once).
    void SetState(EThreadState state);

    // The class state is ThreadRunning and the link is not cancelled.
    bool IsRunning() const;
    bool IsCancelled() const;
    // Sleeps, waking early on cancellation; false when cancelled.
    bool Sleep(std::chrono::milliseconds duration);

    // Queues a received message (EnqueueInboundMsg) and posts the notify message with the new
    // count, or logs "EnqueueInboundMsg() failed, rc = %d". An empty routingField means none.
    // Returns the count, the negative code, or 0 when cancelled.
    int EnqueueInbound(const CCommId& source, const CCommId& destination,
                       std::span<const std::uint8_t> message,
                       std::span<const std::uint8_t> routingField, bool noLog);
    // After a message was sent: a copy with its own Comm IDs, no routing field and no log line,
    // into the inbound queue, so the window sees each sent command once. Same results.
    int EchoSent(const CCmdMsg& message);

    // Records what went over the medium in the session's capture, when it has one: a network
    // frame as sent or received, or a message carried as text between its ends' Comm IDs, the
    // medium named by mediumLabel ("PCMCIA", "Serial PCK COM1").
    void CaptureFrame(CaptureDirection direction, AdapterMedium medium,
                      std::span<const std::uint8_t> frame);
    void CaptureText(CaptureDirection direction, const CCommId& source, const CCommId& destination,
                     std::span<const std::uint8_t> message, const std::string& mediumLabel);
    // One message from the outbound queue while the thread is still running; null otherwise.
    // The caller owns it.
    std::unique_ptr<CCmdMsg> TakeOutbound();
    // The service thread's wake-up, raised when a message is queued for sending, a stop is
    // ordered or the link is cancelled: the thread waits for its device and for this together,
    // so a queued command goes out at once instead of after the read time-out.
    const CWakeEvent& WakeUp() const { return m_WakeUp; }
    // Lowers the wake-up, then raises it again at once when a message waits to be sent or the
    // thread is to leave; true in that case. Called before each wait, it makes the wait end
    // exactly when there is something to do, whatever raised the wake-up before.
    bool RearmWakeUp();

    // Posts the interface's error message (network failures).
    void PostError(std::uintptr_t wParam, std::intptr_t lParam);

    // The thread has returned from its session's Run.
    bool HasExited();

private:
    friend class CBaseIntf;
    friend class CServiceThread;

    // Runs work with the interface under the gate; false when cancelled.
    template <typename Work>
    bool WithIntf(Work&& work);

    // Interface side.
    void RaiseWakeUp() { m_WakeUp.Raise(); }
    void Cancel();
    void MarkExited();
    bool WaitExited(std::chrono::milliseconds limit);

    ClassThreadState& m_ClassState;
    const std::string m_ThreadName;
    CMessageTarget& m_Target;
    const std::uint32_t m_NotifyMessage;
    const std::uint32_t m_ErrorMessage;
    const std::shared_ptr<WnmpCapture> m_Capture;

    std::mutex m_Gate; // held by the thread whenever it uses m_Intf, by Cancel to clear it
    CBaseIntf* m_Intf;
    std::atomic<bool> m_Cancelled{false};

    CWakeEvent m_WakeUp;

    std::mutex m_WaitMutex; // for Sleep and the exit handshake
    std::condition_variable m_Wake;
    bool m_Exited = false;
};

} // namespace kolvra
