#pragma once

#include "transport/CmdMsg.h"
#include "transport/TimedLock.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace kolvra {

// First-in first-out list of messages between the window's thread and one service thread. The
// queue owns what it holds. Every operation waits at most one second for the queue's lock and
// reports -2 (after logging "WaitForSingleObject() failed") when it cannot get it, so that a stuck
// thread never stalls the window.
class CCmdMsgQueue {
public:
    static constexpr int DefaultCapacity = 256;

    CCmdMsgQueue() = default;
    // Frees what is still queued (logging how many).
    ~CCmdMsgQueue();
    CCmdMsgQueue(const CCmdMsgQueue&) = delete;
    CCmdMsgQueue& operator=(const CCmdMsgQueue&) = delete;

    // The outbound flag chooses the log text of Enqueue; the name ("Inbound", "Outbound") goes
    // into every log line. Returns 1. Call before the queue is shared with another thread.
    int Initialize(bool outbound, const char* name, int capacity);

    // Appends message and takes it over (message becomes null); returns the new count. On
    // failure the message stays with the caller: -1 when full (or there is no message), -2 when
    // the lock wait fails.
    int Enqueue(std::unique_ptr<CCmdMsg>& message, bool noLog);
    // Hands the oldest message to the caller; returns the count left (0 after the last one), or
    // -1 (empty) or -2 (lock wait failed) with message null.
    int Dequeue(std::unique_ptr<CCmdMsg>& message);
    // Messages held, or -2.
    int GetCount();
    // Frees every held message; returns how many, or -2.
    int Purge();

private:
    using Lock = std::unique_lock<CTimedLock>;

    Lock LockFor(const char* operation);
    std::string OperationName(const char* operation) const;

    bool m_Outbound = false;
    std::string m_Name;
    int m_Capacity = DefaultCapacity;
    std::deque<std::unique_ptr<CCmdMsg>> m_Messages;
    CTimedLock m_Mutex;
};

} // namespace kolvra
