/*
 * Implements the link that an interface and its service thread share. Every use of the interface
 * goes through WithIntf, which holds m_Gate and does nothing once Cancel has cleared m_Intf. That
 * is why thread-state changes, queue access and window posts all happen inside it: none of them
 * can land after a cancellation. Cancel also raises the wake-up and notifies m_Wake, so a thread
 * in Sleep or waiting on its device returns early. The same m_WaitMutex and m_Wake pair carries
 * the exit handshake: the thread calls MarkExited, and the interface calls WaitExited or
 * HasExited.
 */
#include "transport/ServiceLink.h"

#include "app/Log.h"
#include "platform/MessageTarget.h"
#include "transport/BaseIntf.h"

namespace kolvra {


CServiceLink::CServiceLink(CBaseIntf& intf, ClassThreadState& classState, std::string threadName,
                           CMessageTarget& target, std::uint32_t notifyMessage,
                           std::uint32_t errorMessage, std::shared_ptr<WnmpCapture> capture)
    : m_ClassState(classState),
      m_ThreadName(std::move(threadName)),
      m_Target(target),
      m_NotifyMessage(notifyMessage),
      m_ErrorMessage(errorMessage),
      m_Capture(std::move(capture)),
      m_Intf(&intf)
{
}

template <typename Work>
bool CServiceLink::WithIntf(Work&& work)
{
    // The gate stays held for the whole of work. So Cancel blocks until a call already in progress
    // has finished, and every later call sees m_Intf as null.
    std::lock_guard gate(m_Gate);
    if (m_Intf == nullptr)
        return false;
    work(*m_Intf);
    return true;
}

bool CServiceLink::EnterRunning()
{
    // The state is written under the gate, so a start that was cancelled never marks the class
    // running. The class state may by then belong to another thread.
    const bool entered = WithIntf([this](CBaseIntf&) { m_ClassState = ThreadRunning; });
    if (entered)
        KLOG(LogInfo, ThreadName(), "Started successfully");
    return entered;
}

void CServiceLink::LeaveRunning()
{
    if (WithIntf([this](CBaseIntf&) { m_ClassState = ThreadStopped; }))
        KLOG(LogInfo, ThreadName(), "Stopped normally");
}

void CServiceLink::SetState(EThreadState state)
{
    WithIntf([this, state](CBaseIntf&) { m_ClassState = state; });
}

bool CServiceLink::IsCancelled() const
{
    return m_Cancelled.load();
}

bool CServiceLink::IsRunning() const
{
    // Cancelled first: after a cancellation the class state may already belong to a new thread.
    return !IsCancelled() && m_ClassState.load() == ThreadRunning;
}

bool CServiceLink::Sleep(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_WaitMutex);
    // Cancel sets m_Cancelled and then takes m_WaitMutex before notifying. Its notify therefore
    // cannot fall between this predicate check and the wait. Returns after the full duration or as
    // soon as cancelled.
    m_Wake.wait_for(lock, duration, [this] { return IsCancelled(); });
    return !IsCancelled();
}

int CServiceLink::EnqueueInbound(const CCommId& source, const CCommId& destination,
                                 std::span<const std::uint8_t> message,
                                 std::span<const std::uint8_t> routingField, bool noLog)
{
    int count = 0;
    WithIntf([&](CBaseIntf& intf) {
        // The count is read and posted under the gate. The notify message goes out only for a
        // positive count, with the count as wParam.
        count = intf.EnqueueInboundMsg(source, destination, message, routingField, noLog);
        if (count > 0)
            m_Target.Post(m_NotifyMessage, static_cast<std::uintptr_t>(count), 0);
    });
    // Logged outside the gate. When cancelled, count stays 0, so nothing is logged and 0 is
    // returned.
    if (count < 0)
        KLOG(LogError, ThreadName(), "EnqueueInboundMsg() failed, rc = %d", count);
    return count;
}

int CServiceLink::EchoSent(const CCmdMsg& message)
{
    // The empty span is the "no routing field" case, and noLog is true so the echo adds no log
    // line.
    return EnqueueInbound(message.Source(), message.Destination(), message.Bytes(), {}, true);
}

void CServiceLink::CaptureFrame(CaptureDirection direction, AdapterMedium medium,
                                std::span<const std::uint8_t> frame)
{
    if (m_Capture)
        m_Capture->Frame(direction, medium, frame, "Network");
}

void CServiceLink::CaptureText(CaptureDirection direction, const CCommId& source,
                               const CCommId& destination, std::span<const std::uint8_t> message,
                               const std::string& mediumLabel)
{
    if (m_Capture)
        m_Capture->Message(direction, destination.Address(), source.Address(), message, mediumLabel);
}

std::unique_ptr<CCmdMsg> CServiceLink::TakeOutbound()
{
    std::unique_ptr<CCmdMsg> message;
    WithIntf([&](CBaseIntf& intf) {
        // IsRunning is checked under the gate, so a thread whose stop was ordered takes no further
        // message. The result stays null when nothing is taken.
        if (IsRunning() && intf.OutboundQueue().GetCount() > 0)
            intf.OutboundQueue().Dequeue(message);
    });
    return message;
}

bool CServiceLink::RearmWakeUp()
{
    m_WakeUp.Lower();
    // Lowered first: a message queued from here on raises it again by itself.
    bool due = !IsRunning();
    // A thread that is no longer running counts as due without looking at the queue, so its wait
    // ends and it can leave.
    if (!due)
        WithIntf([&](CBaseIntf& intf) { due = intf.OutboundQueue().GetCount() > 0; });
    if (due)
        m_WakeUp.Raise();
    return due;
}

void CServiceLink::PostError(std::uintptr_t wParam, std::intptr_t lParam)
{
    // Posted under the gate, so no error reaches the window after a cancellation.
    WithIntf([&](CBaseIntf&) { m_Target.Post(m_ErrorMessage, wParam, lParam); });
}

void CServiceLink::Cancel()
{
    {
        std::lock_guard gate(m_Gate);
        // Taking the gate waits for any WithIntf work in progress; from here on WithIntf returns
        // false.
        m_Intf = nullptr;
        m_Cancelled = true;
    }
    // Raised after the gate is released, to end a wait on the device and this event together.
    m_WakeUp.Raise();
    // The mutex is taken before notify_all, so a Sleep between its predicate check and its wait
    // cannot miss the cancellation.
    std::lock_guard lock(m_WaitMutex);
    m_Wake.notify_all();
}

void CServiceLink::MarkExited()
{
    std::lock_guard lock(m_WaitMutex);
    // Set under m_WaitMutex, so the predicate in WaitExited sees it.
    m_Exited = true;
    m_Wake.notify_all();
}

bool CServiceLink::WaitExited(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_WaitMutex);
    // True once m_Exited is set within limit; false when the limit passes first.
    return m_Wake.wait_for(lock, limit, [this] { return m_Exited; });
}

bool CServiceLink::HasExited()
{
    std::lock_guard lock(m_WaitMutex);
    return m_Exited;
}

} // namespace kolvra
