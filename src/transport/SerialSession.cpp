#include "transport/SerialSession.h"

#include "app/Log.h"
#include "app/Options.h"
#include "protocol/TextFraming.h"
#include "protocol/Wnmp.h"
#include "transport/CmdMsg.h"
#include "transport/ServiceLink.h"

#include <algorithm>
#include <thread>

namespace kolvra {

namespace {

using std::chrono::milliseconds;

// The port's own reason follows each failure line, as the driver's reason does in the network
// method, so that a port in use by another program and one without permission read apart.
void LogReason(const char* label, const std::error_code& reason)
{
    if (reason)
        KLOG(LogError, label, "%s", reason.message().c_str());
}
using Clock = std::chrono::steady_clock;

constexpr const char* ThreadLabel = "SerialServiceThread";
constexpr const char* RawInLabel = "SerialServiceThread/InboundRaw";
constexpr const char* SendLabel = "SerialSendOutboundMsg";
constexpr const char* RawOutLabel = "SerialSendOutboundMsg/OutboundRaw";

constexpr milliseconds DsrPause{100};
constexpr milliseconds CommandPause{100};
constexpr int CtsPolls = 14;
constexpr milliseconds CtsPollPause{100};
constexpr int QueueDrainPolls = 50;
constexpr milliseconds QueueDrainPause{100};
constexpr int BreakCtsPolls = 40;
constexpr milliseconds BreakCtsPause{50};
constexpr milliseconds BreakDuration{200};
constexpr std::uint32_t WriteConstantMs = 300;

// Sixteen bit times: what the last character needs to leave the transmitter before RTS drops.
milliseconds RtsHoldTime(std::uint32_t baudRate)
{
    return milliseconds(160000 / baudRate);
}

SerialLineControl ControlFor(bool on)
{
    return on ? SerialLineControl::Enabled : SerialLineControl::Disabled;
}

} // namespace

SerialLineSettings CSerialSession::WorkingLineSettings(const SerialLineSettings& found,
                                                       std::uint32_t baudRate, bool pck)
{
    SerialLineSettings working = found;
    working.baudRate = baudRate;
    working.dataBits = 8;
    working.parity = SerialParity::None;
    working.stopBits = SerialStopBits::One;
    working.ctsOutputFlow = !pck;
    working.dsrOutputFlow = false;
    working.dtrControl = ControlFor(pck);
    working.dsrSensitivity = false;
    working.xonXoffOutput = false;
    working.xonXoffInput = false;
    working.discardNull = false;
    working.rtsControl = ControlFor(pck);
    working.xonLimit = 0;
    working.xoffLimit = 1;
    return working;
}

SerialTimeouts CSerialSession::WorkingTimeouts(std::uint32_t baudRate, int readTimeoutMs)
{
    SerialTimeouts timeouts;
    timeouts.readInterval = 0;
    timeouts.readTotalMultiplier = 0;
    timeouts.readTotalConstant = static_cast<std::uint32_t>(readTimeoutMs);
    // A character is ten bit times; one more millisecond per byte for the driver's own pace.
    timeouts.writeTotalMultiplier = 10000 / baudRate + 1;
    timeouts.writeTotalConstant = WriteConstantMs;
    return timeouts;
}

CSerialSession::CSerialSession(std::shared_ptr<SerialPort> port, const SerialSessionConfig& config,
                               const std::atomic<bool>& continuousMode)
    : m_Port(std::move(port)),
      m_Config(config),
      m_ContinuousMode(continuousMode),
      m_Receiver(ThreadLabel, Options().LogRawPackets)
{
}

std::shared_ptr<CSerialSession> CSerialSession::Open(std::shared_ptr<SerialPort> port,
                                                     const SerialSessionConfig& config,
                                                     const std::atomic<bool>& continuousMode,
                                                     const char* logOperation)
{
    if (!port)
        return nullptr;
    if (!port->Open()) {
        KLOG(LogError, logOperation, "Unable to open %s: %s", config.portName.c_str(),
             port->LastError().message().c_str());
        return nullptr;
    }
    std::shared_ptr<CSerialSession> session(new CSerialSession(std::move(port), config, continuousMode));
    if (const char* failedStep = session->SetUp()) {
        KLOG(LogError, logOperation, "Unable to set up %s: %s failed: %s", config.portName.c_str(), failedStep,
             session->m_Port->LastError().message().c_str());
        return nullptr; // the destructor puts back what was changed and closes the port
    }
    return session;
}

// Null when the port is ready, else the name of the step that failed.
const char* CSerialSession::SetUp()
{
    if (!m_Port->SetBufferSizes(InputBufferSize, OutputBufferSize))
        return "SetupComm()";
    if (!m_Port->GetLineSettings(m_FoundSettings))
        return "GetCommState()";
    m_Working = WorkingLineSettings(m_FoundSettings, m_Config.baudRate, m_Config.pck);
    m_SettingsChanged = true;
    if (!m_Port->SetLineSettings(m_Working))
        return "SetCommState()";
    if (!m_Port->GetTimeouts(m_FoundTimeouts))
        return "GetCommTimeouts()";
    m_TimeoutsChanged = true;
    if (!m_Port->SetTimeouts(WorkingTimeouts(m_Config.baudRate, m_Config.readTimeoutMs)))
        return "SetCommTimeouts()";
    return nullptr;
}

CSerialSession::~CSerialSession()
{
    if (m_TimeoutsChanged)
        m_Port->SetTimeouts(m_FoundTimeouts);
    if (m_SettingsChanged)
        m_Port->SetLineSettings(m_FoundSettings);
    m_Port->Close();
}

// ---- service thread -------------------------------------------------------------------------

void CSerialSession::Run(CServiceLink& link)
{
    if (!link.EnterRunning())
        return;
    while (link.IsRunning()) {
        UpdateModemLines();
        ReadUntilPause(link);
        if (auto message = link.TakeOutbound())
            SerialSendOutboundMsg(link, std::move(message));
        m_Receiver.Reset();
    }
    link.LeaveRunning();
}

void CSerialSession::UpdateModemLines()
{
    if (m_Config.pck) {
        m_DsrPresent = true;
    } else {
        SerialModemStatus status;
        if (m_Port->GetModemStatus(status)) {
            m_DsrPresent = status.dsr;
        } else {
            KLOG(LogError, ThreadLabel, "GetCommModemStatus() failed!");
            LogReason(ThreadLabel, m_Port->LastError());
            m_DsrPresent = true;
        }
    }
    if (IsContinuous()) {
        if (m_Working.dtrControl != SerialLineControl::Enabled) {
            KLOG(LogDebug, ThreadLabel, "Asserting DTR for continuous mode");
            ApplyLineControl(&SerialLineSettings::dtrControl, SerialLineControl::Enabled, ThreadLabel,
                             "SetCommState() failed! [DTR Assert]");
        }
        return;
    }
    const SerialLineControl wanted = ControlFor(m_DsrPresent);
    if (m_Working.dtrControl == wanted)
        return;
    KLOG(LogDebug, ThreadLabel, "%s DTR in response to DSR", m_DsrPresent ? "Asserting" : "Deasserting");
    ApplyLineControl(&SerialLineSettings::dtrControl, wanted, ThreadLabel,
                     m_DsrPresent ? "SetCommState() failed! [DTR Assert]" : "SetCommState() failed! [DTR Deassert]");
}

// The working settings change only when the port took them, so a failed change is tried again
// on the next pass instead of being taken for done.
bool CSerialSession::ApplyLineControl(SerialLineControl SerialLineSettings::*line, SerialLineControl control,
                                      const char* logLabel, const char* failureText)
{
    SerialLineSettings changed = m_Working;
    changed.*line = control;
    if (!m_Port->SetLineSettings(changed)) {
        KLOG(LogError, logLabel, "%s", failureText);
        LogReason(logLabel, m_Port->LastError());
        return false;
    }
    m_Working = changed;
    return true;
}

// Reads byte by byte until a read times out or fails, DSR is missing, or the thread is to stop;
// and, between two messages only, as soon as a command waits to be sent, so that nothing the
// card says is cut in two by a command.
void CSerialSession::ReadUntilPause(CServiceLink& link)
{
    for (;;) {
        if (!m_DsrPresent) {
            link.Sleep(DsrPause);
            if (m_Receiver.State() != RxIdle) {
                KLOG(LogDebug, ThreadLabel, "DSR is not asserted; will not do a read until reasserted");
                m_Receiver.DumpPartialMessage();
            }
            return;
        }
        if (m_Receiver.State() == RxIdle && !AwaitInputBetweenMessages(link))
            return;
        std::uint8_t byte = 0;
        const long got = m_Port->Read(&byte, 1);
        if (got < 0) {
            KLOG(LogError, ThreadLabel, "Read error");
            LogReason(ThreadLabel, m_Port->LastError());
            if (!m_Receiver.DumpPartialMessage())
                KLOG(LogDebug, RawInLabel, "(No data in buffer)");
            // A port that fails at once (an unplugged adapter) would otherwise be read again
            // straight away, spinning and flooding the log; pause as long as a read may wait.
            link.Sleep(milliseconds(m_Config.readTimeoutMs));
            return;
        }
        if (got == 0) {
            KLOG(LogDebug, ThreadLabel, "Read timed out");
            m_Receiver.DumpPartialMessage();
            return;
        }
        const WnmpBytes message = m_Receiver.Receive(byte);
        if (!message.empty()) {
            link.CaptureText(CaptureDirection::Received, m_Config.card, m_Config.host, message, CaptureLabel());
            link.EnqueueInbound(m_Config.card, m_Config.host, message, {}, false);
        }
        // A line that never falls silent must not keep the thread from a stop order.
        if (!link.IsRunning())
            return;
    }
}

// Between messages: waits at most the read time-out for the next byte, and no longer than until
// a command waits to be sent or the thread is to stop. True when input is waiting.
bool CSerialSession::AwaitInputBetweenMessages(CServiceLink& link)
{
    const auto deadline = Clock::now() + milliseconds(m_Config.readTimeoutMs);
    for (;;) {
        if (link.RearmWakeUp())
            return false;
        const auto left = std::max(std::chrono::ceil<milliseconds>(deadline - Clock::now()), milliseconds(0));
        switch (m_Port->WaitForInput(left, link.WakeUp())) {
        case InputWait::Input:
            return true;
        case InputWait::TimedOut:
            KLOG(LogDebug, ThreadLabel, "Read timed out");
            return false;
        case InputWait::Woken:
            break; // looked at again above; a wake-up that came to nothing waits out the rest
        }
    }
}

// ---- sending --------------------------------------------------------------------------------

// 0 when the command went out; -3 when the line or the write failed, -4 or -5 when the message
// was refused. The message is gone either way.
int CSerialSession::SerialSendOutboundMsg(CServiceLink& link, std::unique_ptr<CCmdMsg> message)
{
    const WnmpBytes bytes = message->Bytes();
    if (Options().LogSentPackets) {
        KLOG(LogInfo, SendLabel, "Message from %s to %s:", message->Source().Text().c_str(),
             message->Destination().Text().c_str());
        KLOG_HEX(LogDebug, SendLabel, bytes.data(), bytes.size(), false);
    }
    if (int refused = CheckOutbound(*message); refused != 0)
        return refused;
    const std::vector<std::uint8_t> frame = EncodeTextFrame(bytes);
    if (Options().LogSentPackets && Options().LogRawPackets)
        KLOG_HEX(LogDebug, RawOutLabel, frame.data(), frame.size(), true);

    // One command is sent wholly in or out of continuous mode, however the flag changes meanwhile.
    const bool continuous = IsContinuous();
    if (!m_Config.pck && PrepareDirectLine(link, continuous) != 0)
        return -3;
    int result = 0;
    if (const std::error_code failure = WriteWhole(frame.data(), frame.size())) {
        KLOG(LogError, SendLabel, "WriteFile() failed!");
        LogReason(SendLabel, failure);
        result = -3;
    } else {
        link.CaptureText(CaptureDirection::Sent, message->Source(), message->Destination(), bytes,
                         CaptureLabel());
        link.EchoSent(*message);
    }
    if (!m_Config.pck && !continuous && DropRtsAfterCommand(link) != 0)
        result = -3;
    return result;
}

// 0, or the code of the check that drops the message: -5 for a foreign Comm ID, -4 for a header
// that does not match the message's length.
int CSerialSession::CheckOutbound(const CCmdMsg& message) const
{
    if (!(message.Source() == m_Config.host)) {
        KLOG(LogError, SendLabel, "Source Comm ID does not match current serial port");
        return -5;
    }
    if (!(message.Destination() == m_Config.card) && !message.Destination().HasBroadcastAddress()) {
        KLOG(LogError, SendLabel, "Dest Comm ID does not match card connected via current serial port");
        return -5;
    }
    if (!IsValidWnmpMessage(message.Bytes())) {
        KLOG(LogError, SendLabel, "Message length in header does not match actual length");
        return -4;
    }
    return 0;
}

// Direct method, before the write: the pause, RTS raised, CTS awaited, the break. 0, or -3 when
// the command cannot go out (the message is dropped).
int CSerialSession::PrepareDirectLine(CServiceLink& link, bool continuous)
{
    if (!continuous && !link.Sleep(CommandPause))
        return -3;
    if (!m_RtsAsserted) {
        KLOG(LogDebug, SendLabel, "Asserting RTS");
        if (!ApplyLineControl(&SerialLineSettings::rtsControl, SerialLineControl::Enabled, SendLabel,
                              "SetCommState() failed! [RTS Assert]"))
            return -3;
        m_RtsAsserted = true;
    }
    for (int poll = 1;; ++poll) {
        SerialModemStatus status;
        if (!m_Port->GetModemStatus(status)) {
            KLOG(LogError, SendLabel, "GetCommModemStatus() failed!");
            LogReason(SendLabel, m_Port->LastError());
            return -3;
        }
        if (status.cts)
            break;
        if (!link.Sleep(CtsPollPause))
            return -3;
        if (poll == CtsPolls) {
            KLOG(LogError, SendLabel, "CTS did not respond to asserted RTS!");
            return -3;
        }
    }
    // No wait for the outbound queue here: this thread is the only writer of commands, so none
    // can be under way, and waiting for the queue it alone empties would only hold this command
    // back for 5 s and then send it without its break.
    BreakLine([&link](milliseconds pause) { return link.Sleep(pause); });
    return 0;
}

int CSerialSession::DropRtsAfterCommand(CServiceLink& link)
{
    link.Sleep(RtsHoldTime(m_Config.baudRate));
    KLOG(LogDebug, SendLabel, "Deasserting RTS");
    if (!ApplyLineControl(&SerialLineSettings::rtsControl, SerialLineControl::Disabled, SendLabel,
                          "SetCommState() failed! [RTS Deassert]"))
        return -3;
    m_RtsAsserted = false;
    return 0;
}

// ---- used from either thread ----------------------------------------------------------------

std::error_code CSerialSession::WriteWhole(const std::uint8_t* bytes, std::size_t length)
{
    std::lock_guard lock(m_WriteMutex);
    const long written = m_Port->Write(bytes, length);
    if (written == static_cast<long>(length))
        return {};
    return written < 0 ? m_Port->LastError() : std::make_error_code(std::errc::timed_out);
}

bool CSerialSession::WaitForEmptyQueue(const SerialWaiter& waiter)
{
    for (int poll = 0; waiter.outboundCount() > 0; ++poll)
        if (poll == QueueDrainPolls || !waiter.sleep(QueueDrainPause))
            return false;
    return true;
}

int CSerialSession::SendBreak(const SerialWaiter& waiter)
{
    return WaitForEmptyQueue(waiter) ? BreakLine(waiter.sleep) : -2;
}

int CSerialSession::BreakLine(const std::function<bool(milliseconds)>& sleep)
{
    bool ctsSeen = false;
    for (int poll = 0; poll < BreakCtsPolls && !ctsSeen; ++poll) {
        SerialModemStatus status;
        ctsSeen = m_Port->GetModemStatus(status) && status.cts;
        if (!ctsSeen && !sleep(BreakCtsPause))
            break;
    }
    // Once set, the break is always cleared again, whatever happens meanwhile.
    m_Port->SetBreak(true);
    std::this_thread::sleep_for(BreakDuration);
    m_Port->Purge(SerialPurgeInput);
    m_Port->SetBreak(false);
    return ctsSeen ? 0 : -1;
}

} // namespace kolvra
