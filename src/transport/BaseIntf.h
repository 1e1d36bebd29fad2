#pragma once

#include "transport/AdapterNode.h"
#include "transport/CmdMsgQueue.h"
#include "transport/CommId.h"
#include "transport/ServiceLink.h"
#include "transport/ServiceSession.h"
#include "transport/ThreadState.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class QThread;

namespace kolvra {

class CMessageTarget;

// Common base of the interface classes (serial, network, PCMCIA). It owns the adapter list, the
// inbound and outbound message queues and, while running, the service thread and its session;
// it builds outgoing WNMP messages and runs the start and stop protocol that every interface
// class follows. All public operations are called from the window's thread.
//
// Contract for a derived class (say CFooIntf):
//
// - Class-wide thread state. Declare `static inline ClassThreadState s_eThreadState{ThreadStopped};`
//   and pass it, the class name ("CFooIntf", used in log lines such as
//   "CFooIntf::StartServiceThread") and the inbound capacity to the constructor. At most one object
//   of a class may exist at a time.
//
// - Hooks, called by StartServiceThread in this order, on the window's thread:
//     CheckAdapter(adapter)        class-specific name check: log the error and return -9, or 0.
//     DefaultReadTimeout()         the read time-out that nReadTimeout -1 selects (ms).
//     OpenSession(adapter, ms, s)  log the class's "Initializing ..." line, open and set up the
//                                  device, and hand back in s a CServiceSession (see there) that
//                                  owns it; or return -5 (or the class's own code) with s empty
//                                  and the device closed. Comm IDs that the window reads (host,
//                                  card) are set here, before the thread exists, not by the thread.
//
// - The device is closed by destroying the session. StartServiceThread and StopServiceThread
//   drop the interface's share after the thread has ended (or been cut off, below), so no code
//   of a derived class closes the device itself. A session may close a device at the end of
//   Run; its destructor closes whatever is still open.
//
// - The service thread runs session->Run(link) on a QThread and follows the frame documented in
//   CServiceLink: EnterRunning, loop while IsRunning, LeaveRunning. Every blocking wait is at most
//   ~100 ms at a time or uses link.Sleep, so the thread notices a stop or a cancellation promptly.
//
// - Sent-message echo: after a message was sent (serial and PCMCIA: when the device took every
//   byte; network: after every send attempt) the thread calls link.EchoSent(message), which
//   queues a copy without a log line and posts the notify message with the new inbound count.
//
// - Forced stop ("kill"). A thread cannot be terminated here. A kill cancels the thread's link:
//   from that instant the thread can no longer reach this object, its queues, the window or the
//   class state, and every link call returns at once. The kill then waits up to KillGrace for
//   the thread to return; a thread that takes longer is left to finish on its own and cleaned up
//   later (its QThread is kept in a process-wide list until it has returned). Either way the
//   kill succeeds: the class state becomes ThreadStopped and the results of the start and stop
//   tables hold, and since the session is shared, the device of a late thread is closed when that
//   thread lets go of it, never under its feet.
class CBaseIntf {
public:
    // Longest a forced stop waits for a cancelled thread to return before leaving it behind.
    static constexpr std::chrono::milliseconds KillGrace{2000};

    virtual ~CBaseIntf();
    CBaseIntf(const CBaseIntf&) = delete;
    CBaseIntf& operator=(const CBaseIntf&) = delete;

    EThreadState GetThreadState() const { return m_ClassState.load(); }

    // Rebuilds the adapter list; 0 with first set (null when there are none), or a negative code.
    virtual int BuildAdapterList(AdapterNode*& first) = 0;

    // Starts the service thread on the current adapter (the first when none was chosen);
    // nReadTimeout is in ms, -1 for the class default. 0 or a negative code:
    // -1 the thread did not reach ThreadRunning, -2 it could not be created, -5 the device could
    // not be opened or set up (classes may add -3, -4), -6 a queue could not be purged,
    // -7 nReadTimeout out of range, -8 no window, -9 no or unsuitable adapter, -10 not stopped.
    int StartServiceThread(CMessageTarget* mainWindow, std::uint32_t notifyMessage,
                           std::uint32_t errorMessage, int nReadTimeout);
    // 0 stopped (by order, or by force when forced); -2 the thread had to be killed although no
    // force was asked; -3 already stopped, or still starting and not forced.
    int StopServiceThread(bool force);

    // Time in ms to wait for a reply to a message of sendBytes answered by replyBytes.
    virtual int GetReplyTimeout(int sendBytes, int replyBytes, int baseMs) const = 0;
    // The card at the other end of a serial or PCMCIA interface; the default Comm ID otherwise.
    virtual CCommId GetCardCommId() const { return CCommId(); }

    AdapterNode* GetAdapterList() const { return m_AdapterList.get(); }
    AdapterNode* GetCurrentAdapter() const { return m_CurrentAdapter; }
    // Null or an adapter of the list: 0; anything else leaves no current adapter and gives -1.
    int SetCurrentAdapter(AdapterNode* adapter);

    // Build a WNMP message (extended: command 0x00B2 with the sub-command first) and queue it for
    // sending. The outbound count, or -5 for a message beyond 2048 bytes, or SendRawMsg's codes.
    int SendCmdMsg(const CCommId& destination, std::uint16_t command, std::uint16_t sequence,
                   std::span<const std::uint8_t> payload);
    int SendExtCmdMsg(const CCommId& destination, std::uint16_t subCommand, std::uint16_t sequence,
                      std::span<const std::uint8_t> data);
    // Queues a copy of message from the host Comm ID to destination: the outbound count, or
    // -4/-3 (message not built) or the queue's -1/-2; a refused message is freed.
    int SendRawMsg(const CCommId& destination, std::span<const std::uint8_t> message);
    // Queues a copy of a received message: the inbound count or a negative code as SendRawMsg.
    // An empty routingField means none.
    int EnqueueInboundMsg(const CCommId& source, const CCommId& destination,
                          std::span<const std::uint8_t> message,
                          std::span<const std::uint8_t> routingField, bool noLog);
    // Next received message: the count left, or -1 (none) / -2 with message null.
    int GetCmdMsg(std::unique_ptr<CCmdMsg>& message);

    // Where the service threads started from now on record every message they send and
    // receive; null for none.
    void SetCapture(std::shared_ptr<WnmpCapture> capture) { m_Capture = std::move(capture); }

    // Source of every message the program sends; process-wide, readable from any thread.
    static CCommId GetHostCommId();

protected:
    CBaseIntf(ClassThreadState& classState, std::string className,
              int inboundCapacity = CCmdMsgQueue::DefaultCapacity);

    static void SetHostCommId(const CCommId& id);

    virtual int CheckAdapter(const AdapterNode& /*adapter*/) { return 0; }
    virtual int DefaultReadTimeout() const = 0;
    virtual int OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                            std::shared_ptr<CServiceSession>& session) = 0;

    // Adapter list upkeep for BuildAdapterList. Removing or clearing also clears a current
    // adapter that goes with it.
    void ClearAdapterList();
    AdapterNode* AppendAdapter(std::string name, std::string description, int tokenRing = 0);
    void RemoveAdapter(AdapterNode* adapter);

    // The running session (null when stopped), for operations the window's thread performs on
    // a running device.
    const std::shared_ptr<CServiceSession>& Session() const { return m_Session; }
    CCmdMsgQueue& OutboundQueue() { return m_OutboundQueue; }

private:
    friend class CServiceLink; // the service thread's gated way in

    std::string OperationName(const char* operation) const;
    int CheckStartArguments(const char* operation, CMessageTarget* mainWindow, int nReadTimeout,
                            int& readTimeoutMs);
    int PurgeQueues(const char* operation);
    int LaunchThread(const char* operation, std::shared_ptr<CServiceSession> session);
    bool WaitWhileState(EThreadState state, std::chrono::milliseconds first,
                        std::chrono::milliseconds step, int steps) const;
    void CutOffThread();
    void EndRun();
    // A built message goes to SendRawMsg; one too big for the 2048-byte limit is refused (-5).
    int SendBuilt(const char* operation, const CCommId& destination, int built,
                  std::span<const std::uint8_t> message, std::size_t contentLength,
                  std::size_t headerLength);
    std::unique_ptr<CCmdMsg> MakeMessage(const char* operation, const CCommId& source,
                                         const CCommId& destination,
                                         std::span<const std::uint8_t> message, int& rc);

    ClassThreadState& m_ClassState;
    const std::string m_ClassName;
    std::unique_ptr<AdapterNode> m_AdapterList;
    AdapterNode* m_CurrentAdapter = nullptr;
    CMessageTarget* m_MainWindow = nullptr;
    std::uint32_t m_NotifyMessage = 0;
    std::uint32_t m_ErrorMessage = 0;
    CCmdMsgQueue m_InboundQueue;
    CCmdMsgQueue m_OutboundQueue;

    std::shared_ptr<CServiceSession> m_Session;
    std::shared_ptr<CServiceLink> m_Link;
    std::shared_ptr<WnmpCapture> m_Capture;
    std::unique_ptr<QThread> m_Thread;
};

} // namespace kolvra
