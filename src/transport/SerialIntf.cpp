/*
 * Lists the serial ports that answer a probe, checks the chosen adapter's name, and opens a
 * CSerialSession built from the class-wide atomic baud rate, method flag and continuous-mode flag.
 * Those settings are static and shared by every object, so a SetConfig before a start shapes every
 * later session. The unlock and break requests come from the window's thread; they reach the
 * session through RunningSession and wait through WindowWaiter.
 */
#include "transport/SerialIntf.h"

#include "app/Log.h"
#include "platform/PosixSerialPortProvider.h"
#include "platform/SerialPortMap.h"
#include "protocol/UnlockSequence.h"
#include "transport/SerialSession.h"

#include <thread>

namespace kolvra {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds UnlockSettleTime{250};

// The serial end of a port: its role, the method's type, maker flag 1 for the card.
CCommId SerialEnd(bool pck, int portNumber, std::int32_t role, std::int32_t makerFlag)
{
    CCommId id;
    if (pck)
        id.SetSerPck(portNumber, role, makerFlag);
    else
        id.SetSerDirect(portNumber, role, makerFlag);
    return id;
}

} // namespace

CSerialIntf::CSerialIntf(const SerialPortMap& ports)
    : CSerialIntf(std::make_shared<PosixSerialPortProvider>(ports))
{
}

CSerialIntf::CSerialIntf(std::shared_ptr<SerialPortProvider> ports)
    : CBaseIntf(s_eThreadState, "CSerialIntf"), m_Ports(std::move(ports))
{
}

void CSerialIntf::SetConfig(std::optional<int> baudRate, std::optional<bool> pck)
{
    const char* op = "CSerialIntf::SetConfig";
    // An absent value leaves its setting untouched. A baud rate below 1 is refused, which keeps
    // GetReplyTimeout's divisor at 1 or more.
    if (baudRate && *baudRate < 1)
        KLOG(LogWarning, op, "Baud rate %d refused; keeping %d", *baudRate, s_nBaudRate.load());
    else if (baudRate)
        s_nBaudRate = *baudRate;
    if (pck)
        s_bPck = *pck;
    KLOG(LogInfo, op, "Baud Rate:     %d", s_nBaudRate.load());
    KLOG(LogInfo, op, "Ruzud Uriviva: %s", s_bPck.load() ? "Yes" : "No");
}

SerialConfig CSerialIntf::GetConfig()
{
    return {s_nBaudRate.load(), s_bPck.load()};
}

int CSerialIntf::BuildAdapterList(AdapterNode*& first)
{
    ClearAdapterList();
    // Every port number in the map's range is probed. Only those that answer go into the list, so
    // an empty list is returned with 0 as well.
    for (int port = SerialPortMap::kFirstPort; port <= SerialPortMap::kLastPort; ++port) {
        const std::string name = SerialPortMap::PortName(port);
        if (m_Ports->Probe(name))
            AppendAdapter(name, "Serial Port #" + std::to_string(port));
    }
    for (AdapterNode* node = GetAdapterList(); node != nullptr; node = node->next.get())
        KLOG(LogInfo, "CSerialIntf::BuildAdapterList", "Found Port: %s = \"%s\"", node->name.c_str(),
             node->description.c_str());
    // The list itself is kept by the base class; first only points at its head.
    first = GetAdapterList();
    return 0;
}

// The time to send the request and the reply's frame and processing, at 20 bit times per byte
// plus framing, and a fixed allowance for the unit or the card to act.
int CSerialIntf::GetReplyTimeout(int sendBytes, int replyBytes, int baseMs) const
{
    const long long baud = s_nBaudRate.load();
    const long long send = sendBytes;
    const long long reply = replyBytes;
    // Sums are in long long so that large byte counts cannot overflow before the division. For
    // example, at 19200 baud with 10 bytes sent and 20 replied: 400000/19200=20, 600000/19200=31
    // and 300000/19200=15, so lineTime is 66. With baseMs 1000 on the direct method, the result is
    // 1000+66+1350=2416.
    const long long lineTime = (20000 * send + 200000) / baud + (20000 * reply + 200000) / baud +
                               (10000 * reply + 100000) / baud;
    return static_cast<int>(baseMs + lineTime + (s_bPck.load() ? 750 : 1350));
}

CCommId CSerialIntf::GetCardCommId() const
{
    return m_CardCommId;
}

int CSerialIntf::CheckAdapter(const AdapterNode& adapter)
{
    // The adapter names are the list's own, "COM1" to "COM4" exactly; the port map itself
    // takes the names in any case, as the settings file does.
    if (adapter.name.starts_with("COM") && SerialPortMap::PortNumber(adapter.name) != 0)
        return 0;
    KLOG(LogError, "CSerialIntf::StartServiceThread", "Illegal port name: %s", adapter.name.c_str());
    return -9;
}

int CSerialIntf::OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                             std::shared_ptr<CServiceSession>& session)
{
    const char* op = "CSerialIntf::StartServiceThread";
    KLOG(LogInfo, op, "Initializing serial interface on device %s (%s)", adapter.name.c_str(),
         adapter.description.c_str());
    const int portNumber = SerialPortMap::PortNumber(adapter.name);
    SerialSessionConfig config;
    config.portName = adapter.name;
    config.baudRate = static_cast<std::uint32_t>(s_nBaudRate.load());
    config.pck = s_bPck.load();
    config.readTimeoutMs = readTimeoutMs;
    config.host = SerialEnd(config.pck, portNumber, RoleHost, 0);
    config.card = SerialEnd(config.pck, portNumber, RoleCard, 1);
    // Open gives null when the port cannot be opened or set up. The -5 then leaves the host and
    // card Comm IDs as they were.
    auto serial = CSerialSession::Open(m_Ports->Create(adapter.name), config, s_bContinuousMode, op);
    if (!serial)
        return -5;
    // The Comm IDs are recorded only after the session exists, so a failed open never changes
    // them.
    SetHostCommId(config.host);
    m_CardCommId = config.card;
    session = std::move(serial);
    return 0;
}

std::shared_ptr<CSerialSession> CSerialIntf::RunningSession() const
{
    // A session that is stopped or still starting counts as none. The callers answer -4 in that
    // case.
    if (GetThreadState() != ThreadRunning)
        return nullptr;
    return std::static_pointer_cast<CSerialSession>(Session());
}

int CSerialIntf::SendUnlockSequence()
{
    const auto session = RunningSession();
    if (!session)
        return -4;
    if (!session->IsPck())
        return -3;
    // Waits at most 50 polls of 100 ms, so the unlock bytes cannot interleave with a queued
    // command.
    if (!CSerialSession::WaitForEmptyQueue(WindowWaiter()))
        return -2;
    const UnlockSequenceBytes unlock = UnlockSequence();
    // A non-empty error code, whether a failed write or a short one, maps to -1.
    if (session->WriteWhole(unlock.data(), unlock.size()))
        return -1;
    std::this_thread::sleep_for(UnlockSettleTime);
    return 0;
}

int CSerialIntf::SendBreak(const CCommId& /*card: one card per line*/)
{
    const auto session = RunningSession();
    if (!session)
        return -4;
    if (session->IsPck())
        return -3;
    return session->SendBreak(WindowWaiter());
}

// Waiting on the window's thread: for the outbound queue that this thread fills.
SerialWaiter CSerialIntf::WindowWaiter()
{
    // The sleep always answers true, so these waits run their full count even while a stop is
    // under way.
    return {[this] { return OutboundQueue().GetCount(); },
            [](milliseconds pause) {
                std::this_thread::sleep_for(pause);
                return true;
            }};
}

void CSerialIntf::SetContinuousMode(bool on)
{
    // On the Ruzud Uriviva method the request is ignored. The session also ignores the flag for
    // that method.
    if (!s_bPck.load())
        s_bContinuousMode = on;
}

} // namespace kolvra
