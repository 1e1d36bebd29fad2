/*
 * Runs a mutex-guarded FIFO of owned messages that the window's thread and a service thread share.
 * Initialize sets the direction, the name used in log lines and the capacity, and always returns
 * 1. The direction decides which end's Comm ID a log line names. Every operation waits at most
 * LockWait for the lock, and when the wait fails it logs the failure and returns -2. Log lines are
 * written after the lock is released.
 */
#include "transport/CmdMsgQueue.h"

#include "app/Log.h"

#include <chrono>

namespace kolvra {

namespace {

constexpr auto LockWait = std::chrono::milliseconds(1000);

} // namespace

CCmdMsgQueue::~CCmdMsgQueue()
{
    // Purges only when the count is positive, so an empty queue, or a lock wait that failed with
    // -2, writes no log line.
    if (GetCount() > 0)
        Purge();
}

int CCmdMsgQueue::Initialize(bool outbound, const char* name, int capacity)
{
    m_Outbound = outbound;
    m_Name = name;
    m_Capacity = capacity;
    return 1;
}

std::string CCmdMsgQueue::OperationName(const char* operation) const
{
    return "CCmdMsgQueue/" + m_Name + "::" + operation;
}

CCmdMsgQueue::Lock CCmdMsgQueue::LockFor(const char* operation)
{
    // The timed lock returns without ownership when LockWait runs out, and callers turn that into
    // -2.
    Lock lock(m_Mutex, LockWait);
    if (!lock.owns_lock())
        KLOG(LogError, OperationName(operation).c_str(), "WaitForSingleObject() failed");
    return lock;
}

int CCmdMsgQueue::Enqueue(std::unique_ptr<CCmdMsg>& message, bool noLog)
{
    if (!message)
        return -1;
    // Taken before queueing: once the lock is released the other thread may free the message.
    const std::uint32_t length = message->PayloadLength();
    // The peer's text is built before the lock is taken, so the lock is held only for the deque
    // itself.
    const std::string peer = noLog ? std::string()
                             : m_Outbound ? message->Destination().Text()
                                           : message->Source().Text();
    Lock lock = LockFor("Enqueue");
    if (!lock.owns_lock())
        return -2;
    // When the queue is full, message is not moved, so the caller keeps the message, and the
    // result is -1, the same code as for a null message.
    if (static_cast<int>(m_Messages.size()) >= m_Capacity) {
        lock.unlock();
        KLOG(LogWarning, OperationName("Enqueue").c_str(), "Output queue full");
        return -1;
    }
    m_Messages.push_back(std::move(message));
    const int count = static_cast<int>(m_Messages.size());
    lock.unlock();
    if (!noLog)
        KLOG(LogInfo, OperationName("Enqueue").c_str(),
             m_Outbound ? "Sending %u byte message to %s" : "Receiving %u byte message from %s",
             length, peer.c_str());
    return count;
}

int CCmdMsgQueue::Dequeue(std::unique_ptr<CCmdMsg>& message)
{
    // The reset comes first, so every failure path leaves message null.
    message.reset();
    Lock lock = LockFor("Dequeue");
    if (!lock.owns_lock())
        return -2;
    if (m_Messages.empty())
        return -1;
    message = std::move(m_Messages.front());
    m_Messages.pop_front();
    // Returns how many messages are left: with 3 queued, one is handed out and the result is 2.
    return static_cast<int>(m_Messages.size());
}

int CCmdMsgQueue::GetCount()
{
    Lock lock = LockFor("GetCount");
    if (!lock.owns_lock())
        return -2;
    return static_cast<int>(m_Messages.size());
}

int CCmdMsgQueue::Purge()
{
    std::deque<std::unique_ptr<CCmdMsg>> freed;
    {
        Lock lock = LockFor("Purge");
        if (!lock.owns_lock())
            return -2;
        // Swapping under the lock and destroying the messages after it is released keeps the other
        // thread from waiting while the messages are freed.
        freed.swap(m_Messages);
    }
    const int count = static_cast<int>(freed.size());
    freed.clear();
    KLOG(LogInfo, OperationName("Purge").c_str(), "Freed %d messages", count);
    return count;
}

} // namespace kolvra
