#include "transport/BaseIntf.h"

#include "app/Log.h"
#include "platform/MessageTarget.h"
#include "protocol/NetFrame.h"
#include "protocol/Wnmp.h"

#include <QThread>

#include <algorithm>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace kolvra {

namespace {

using std::chrono::milliseconds;

constexpr int MaxReadTimeout = 10000;

// Start: 100 ms, then up to 20 x 100 ms while the thread is still starting (2.1 s).
constexpr milliseconds StartFirstWait{100};
constexpr milliseconds StartStep{100};
constexpr int StartSteps = 20;
// Stop: 100 ms, then up to 20 x 200 ms while the thread has not left (4.1 s).
constexpr milliseconds StopFirstWait{100};
constexpr milliseconds StopStep{200};
constexpr int StopSteps = 20;

std::mutex g_HostCommIdMutex;
CCommId g_HostCommId;

} // namespace

// The QThread of a service thread. Its shares of the link and the session are moved into run(),
// so they are released when the thread returns rather than when this object is deleted; the
// session share goes before the exit is announced, so once the interface has seen the exit the
// thread holds nothing of the device any more.
class CServiceThread : public QThread {
public:
    CServiceThread(std::shared_ptr<CServiceLink> link, std::shared_ptr<CServiceSession> session)
        : m_Link(std::move(link)), m_Session(std::move(session))
    {
    }

private:
    void run() override
    {
        std::shared_ptr<CServiceLink> link = std::move(m_Link);
        std::shared_ptr<CServiceSession> session = std::move(m_Session);
        session->Run(*link);
        session.reset();
        link->MarkExited();
    }

    std::shared_ptr<CServiceLink> m_Link;
    std::shared_ptr<CServiceSession> m_Session;
};

namespace {

// Threads that did not return within KillGrace after their cancellation. Their QThread objects
// may only be deleted once they have returned, possibly after the interface that started them
// is gone, so they wait here; the list itself is never freed because a thread may still run
// at process exit.
class CLateThreads {
public:
    static CLateThreads& Instance()
    {
        static CLateThreads* instance = new CLateThreads;
        return *instance;
    }

    void Keep(std::unique_ptr<QThread> thread, std::shared_ptr<CServiceLink> link)
    {
        std::lock_guard lock(m_Mutex);
        m_Threads.push_back({std::move(thread), std::move(link)});
    }

    // Deletes the ones that have returned since.
    void Reap()
    {
        std::lock_guard lock(m_Mutex);
        std::erase_if(m_Threads, [](LateThread& late) {
            if (!late.link->HasExited())
                return false;
            late.thread->wait();
            return true;
        });
    }

private:
    struct LateThread {
        std::unique_ptr<QThread> thread;
        std::shared_ptr<CServiceLink> link;
    };

    std::mutex m_Mutex;
    std::vector<LateThread> m_Threads;
};

} // namespace

CBaseIntf::CBaseIntf(ClassThreadState& classState, std::string className, int inboundCapacity)
    : m_ClassState(classState), m_ClassName(std::move(className))
{
    m_InboundQueue.Initialize(false, "Inbound", inboundCapacity);
    m_OutboundQueue.Initialize(true, "Outbound", CCmdMsgQueue::DefaultCapacity);
}

CBaseIntf::~CBaseIntf()
{
    if (m_ClassState.load() != ThreadStopped && m_Thread)
        StopServiceThread(true);
    EndRun();
    m_ClassState = ThreadStopped;
}

std::string CBaseIntf::OperationName(const char* operation) const
{
    return m_ClassName + "::" + operation;
}

CCommId CBaseIntf::GetHostCommId()
{
    std::lock_guard lock(g_HostCommIdMutex);
    return g_HostCommId;
}

void CBaseIntf::SetHostCommId(const CCommId& id)
{
    std::lock_guard lock(g_HostCommIdMutex);
    g_HostCommId = id;
}

// ---- adapter list -------------------------------------------------------------------------

int CBaseIntf::SetCurrentAdapter(AdapterNode* adapter)
{
    m_CurrentAdapter = nullptr;
    if (adapter == nullptr)
        return 0;
    for (AdapterNode* node = m_AdapterList.get(); node != nullptr; node = node->next.get()) {
        if (node == adapter) {
            m_CurrentAdapter = adapter;
            return 0;
        }
    }
    KLOG(LogError, OperationName("SetCurrentAdapter").c_str(),
         "Illegal adapter pointer: pkAdapter = 0x%08lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(adapter)));
    return -1;
}

void CBaseIntf::ClearAdapterList()
{
    m_CurrentAdapter = nullptr;
    // Unlinked one by one so that a long list is not freed by deep recursion.
    while (m_AdapterList)
        m_AdapterList = std::move(m_AdapterList->next);
}

AdapterNode* CBaseIntf::AppendAdapter(std::string name, std::string description, int tokenRing)
{
    std::unique_ptr<AdapterNode>* slot = &m_AdapterList;
    while (*slot)
        slot = &(*slot)->next;
    *slot = std::make_unique<AdapterNode>();
    (*slot)->name = std::move(name);
    (*slot)->description = std::move(description);
    (*slot)->tokenRing = tokenRing;
    return slot->get();
}

void CBaseIntf::RemoveAdapter(AdapterNode* adapter)
{
    for (std::unique_ptr<AdapterNode>* slot = &m_AdapterList; *slot; slot = &(*slot)->next) {
        if (slot->get() == adapter) {
            if (m_CurrentAdapter == adapter)
                m_CurrentAdapter = nullptr;
            *slot = std::move(adapter->next);
            return;
        }
    }
}

// ---- start and stop -----------------------------------------------------------------------

int CBaseIntf::StartServiceThread(CMessageTarget* mainWindow, std::uint32_t notifyMessage,
                                  std::uint32_t errorMessage, int nReadTimeout)
{
    const std::string operation = OperationName("StartServiceThread");
    const char* op = operation.c_str();
    const EThreadState state = m_ClassState.load();
    if (state != ThreadStopped) {
        KLOG(LogError, op, "Can't start service thread; it's not stopped; s_eThreadState = %d", state);
        return -10;
    }
    // A thread that left on its own (network failure) still has its device open: close it now.
    EndRun();

    int readTimeoutMs = 0;
    if (int rc = CheckStartArguments(op, mainWindow, nReadTimeout, readTimeoutMs); rc != 0)
        return rc;
    m_MainWindow = mainWindow;
    m_NotifyMessage = notifyMessage;
    m_ErrorMessage = errorMessage;
    if (int rc = PurgeQueues(op); rc != 0)
        return rc;

    std::shared_ptr<CServiceSession> session;
    if (int rc = OpenSession(*m_CurrentAdapter, readTimeoutMs, session); rc != 0)
        return rc;
    if (int rc = LaunchThread(op, std::move(session)); rc != 0)
        return rc;

    WaitWhileState(ThreadStarting, StartFirstWait, StartStep, StartSteps);
    const EThreadState reached = m_ClassState.load();
    if (reached == ThreadRunning)
        return 0;
    KLOG(LogError, op, "Service thread failed to start; s_eThreadState = %d", reached);
    if (reached != ThreadStopped)
        StopServiceThread(true);
    EndRun(); // the forced stop has already closed the device; this covers a thread that left
    return -1;
}

int CBaseIntf::CheckStartArguments(const char* op, CMessageTarget* mainWindow, int nReadTimeout,
                                   int& readTimeoutMs)
{
    if (m_CurrentAdapter == nullptr)
        m_CurrentAdapter = m_AdapterList.get();
    if (m_CurrentAdapter == nullptr) {
        KLOG(LogError, op, "No adapters available");
        return -9;
    }
    if (int rc = CheckAdapter(*m_CurrentAdapter); rc != 0)
        return rc;
    if (mainWindow == nullptr) {
        KLOG(LogError, op, "Null window handle passed");
        return -8;
    }
    if (nReadTimeout == -1) {
        readTimeoutMs = DefaultReadTimeout();
        return 0;
    }
    if (nReadTimeout <= 0 || nReadTimeout > MaxReadTimeout) {
        KLOG(LogError, op, "Bad parameter: nReadTimeout = %d (must be: 0 < timeout <= 10000)", nReadTimeout);
        return -7;
    }
    readTimeoutMs = nReadTimeout;
    return 0;
}

int CBaseIntf::PurgeQueues(const char* op)
{
    if (m_InboundQueue.Purge() < 0) {
        KLOG(LogError, op, "Failed to successfully purge inbound queue");
        return -6;
    }
    if (m_OutboundQueue.Purge() < 0) {
        KLOG(LogError, op, "Failed to successfully purge outbound queue");
        return -6;
    }
    return 0;
}

int CBaseIntf::LaunchThread(const char* op, std::shared_ptr<CServiceSession> session)
{
    auto link = std::make_shared<CServiceLink>(*this, m_ClassState, session->ThreadName(),
                                               *m_MainWindow, m_NotifyMessage, m_ErrorMessage,
                                               m_Capture);
    m_ClassState = ThreadStarting;
    KLOG(LogInfo, op, "Starting service thread");
    m_Session = session;
    m_Link = link;
    m_Thread = std::make_unique<CServiceThread>(std::move(link), std::move(session));
    m_Thread->start();
    if (m_Thread->isRunning() || m_Thread->isFinished())
        return 0;
    KLOG(LogError, op, "Failed while creating service thread");
    m_Thread.reset();
    m_Link.reset();
    m_Session.reset(); // closes the device
    // Left in ThreadStarting, the class could neither start nor stop without force again.
    m_ClassState = ThreadStopped;
    return -2;
}

bool CBaseIntf::WaitWhileState(EThreadState state, milliseconds first, milliseconds step,
                               int steps) const
{
    std::this_thread::sleep_for(first);
    for (int i = 0; i < steps && m_ClassState.load() == state; ++i)
        std::this_thread::sleep_for(step);
    return m_ClassState.load() != state;
}

int CBaseIntf::StopServiceThread(bool force)
{
    const std::string operation = OperationName("StopServiceThread");
    const char* op = operation.c_str();
    const EThreadState state = m_ClassState.load();
    if (state == ThreadStopped) {
        KLOG(LogError, op, "Can't stop service thread; it's already stopped");
        EndRun(); // a thread that left on its own: its device is closed all the same
        return -3;
    }
    if (state == ThreadStarting && !force) {
        KLOG(LogError, op, "Request ignored; thread is still starting");
        return -3;
    }
    if (!force) {
        EThreadState running = ThreadRunning;
        m_ClassState.compare_exchange_strong(running, ThreadStopping);
        if (m_Link)
            m_Link->RaiseWakeUp(); // the thread sees the order now, not after its read time-out
        KLOG(LogInfo, op, "Stop order issued...");
        WaitWhileState(ThreadStopping, StopFirstWait, StopStep, StopSteps);
        if (m_ClassState.load() != ThreadStopped)
            KLOG(LogError, op, "Thread did not recognize the stop order");
    }
    int result = 0;
    if (force || m_ClassState.load() != ThreadStopped) {
        KLOG(LogInfo, op, "Killing service thread...");
        CutOffThread();
        KLOG(LogInfo, op, "Service thread killed");
        m_ClassState = ThreadStopped;
        result = force ? 0 : -2;
    }
    EndRun();
    m_InboundQueue.Purge();
    m_OutboundQueue.Purge();
    KLOG(LogInfo, op, "Service thread shutdown complete");
    return result;
}

// The kill: cancel the link, so the thread can reach nothing of ours any more, then give it
// KillGrace to return; a thread that takes longer is handed to the late-thread list.
void CBaseIntf::CutOffThread()
{
    if (!m_Thread)
        return;
    m_Link->Cancel();
    if (!m_Link->WaitExited(KillGrace)) {
        CLateThreads::Instance().Keep(std::move(m_Thread), std::move(m_Link));
    }
}

// Ends the current run, if any: the thread is cut off and awaited (a thread that has already
// left returns at once), then the interface's share of the session goes, which closes the device
// unless a late thread still holds it.
void CBaseIntf::EndRun()
{
    CutOffThread();
    if (m_Thread)
        m_Thread->wait();
    m_Thread.reset();
    m_Link.reset();
    m_Session.reset();
    CLateThreads::Instance().Reap();
}

// ---- messages -----------------------------------------------------------------------------

int CBaseIntf::SendCmdMsg(const CCommId& destination, std::uint16_t command, std::uint16_t sequence,
                          std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> message;
    const int built = BuildWnmpMessage(command, sequence, payload, message);
    return SendBuilt("CBASEIntf::SendCmdMsg", destination, built, message, payload.size(), WnmpHeaderSize);
}

int CBaseIntf::SendExtCmdMsg(const CCommId& destination, std::uint16_t subCommand,
                             std::uint16_t sequence, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> message;
    const int built = BuildWnmpExtMessage(subCommand, sequence, data, message);
    return SendBuilt("CBaseIntf::SendExtCmdMsg", destination, built, message, data.size(), WnmpExtHeaderSize);
}

int CBaseIntf::SendBuilt(const char* op, const CCommId& destination, int built,
                         std::span<const std::uint8_t> message, std::size_t contentLength,
                         std::size_t headerLength)
{
    if (built == WnmpTooBig) {
        KLOG(LogWarning, op, "Outbound message too big for buffer, usLen = %zu, total len = %zu",
             contentLength, contentLength + headerLength);
        return WnmpTooBig;
    }
    return SendRawMsg(destination, message);
}

std::unique_ptr<CCmdMsg> CBaseIntf::MakeMessage(const char* op, const CCommId& source,
                                                const CCommId& destination,
                                                std::span<const std::uint8_t> bytes, int& rc)
{
    std::unique_ptr<std::uint8_t[]> payload(new (std::nothrow) std::uint8_t[bytes.size()]);
    if (!payload) {
        KLOG(LogError, op, "Message payload buffer allocation failed");
        rc = -4;
        return nullptr;
    }
    std::copy(bytes.begin(), bytes.end(), payload.get());
    std::unique_ptr<CCmdMsg> message(new (std::nothrow) CCmdMsg(
        source, destination, std::move(payload), static_cast<std::uint32_t>(bytes.size())));
    if (!message) {
        KLOG(LogError, op, "Message object allocation failed");
        rc = -4;
        return nullptr;
    }
    if (!message->IsValid()) {
        KLOG(LogError, op, "Message object initialization failure");
        rc = -3;
        return nullptr;
    }
    rc = 0;
    return message;
}

int CBaseIntf::SendRawMsg(const CCommId& destination, std::span<const std::uint8_t> bytes)
{
    int rc = 0;
    std::unique_ptr<CCmdMsg> message =
        MakeMessage("CBaseIntf::SendRawMsg", GetHostCommId(), destination, bytes, rc);
    if (!message)
        return rc;
    const int count = m_OutboundQueue.Enqueue(message, false); // a refused message is freed here
    if (count > 0 && m_Link)
        m_Link->RaiseWakeUp();
    return count;
}

int CBaseIntf::EnqueueInboundMsg(const CCommId& source, const CCommId& destination,
                                 std::span<const std::uint8_t> bytes,
                                 std::span<const std::uint8_t> routingField, bool noLog)
{
    const char* op = "CBaseIntf::EnqueueInboundMsg";
    const bool hasRoutingField = !routingField.empty();
    if (!noLog) {
        KLOG(LogInfo, op, "Queueing msg - %s -> %s (%s)", source.Text().c_str(),
             destination.Text().c_str(), hasRoutingField ? "with RIF" : "without RIF");
        KLOG_HEX(LogDebug, op, bytes.data(), bytes.size(), false);
        if (hasRoutingField)
            KLOG_HEX(LogDebug, op, routingField.data(),
                     std::min<std::size_t>(routingField[0] & RoutingLengthMask, routingField.size()), false);
    }
    int rc = 0;
    std::unique_ptr<CCmdMsg> message = MakeMessage(op, source, destination, bytes, rc);
    if (!message)
        return rc;
    if (hasRoutingField)
        message->SetRoutingField(routingField);
    return m_InboundQueue.Enqueue(message, noLog);
}

int CBaseIntf::GetCmdMsg(std::unique_ptr<CCmdMsg>& message)
{
    return m_InboundQueue.Dequeue(message);
}

} // namespace kolvra
