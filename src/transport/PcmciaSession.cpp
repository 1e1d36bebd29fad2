#include "transport/PcmciaSession.h"

#include "app/Log.h"
#include "app/Options.h"
#include "driver/PcmciaDriver.h"
#include "platform/PcmciaCardMap.h"
#include "protocol/TextFraming.h"
#include "protocol/TextReceiver.h"
#include "protocol/Wnmp.h"
#include "transport/BaseIntf.h"
#include "transport/ServiceLink.h"

#include <algorithm>

namespace kolvra {

using namespace pcmcia;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSendOperation = "PcmciaSendOutboundMsg";
const std::string kCaptureLabel = "PCMCIA";
constexpr const char* kSendRawOperation = "PcmciaSendOutboundMsg/OutboundRaw";
constexpr int kSendTimeoutSeconds = 2;

// Sleeps in short slices so that a stop order is noticed within one of them; false when the
// thread should leave.
bool Pause(CServiceLink& link, std::chrono::milliseconds duration)
{
    constexpr std::chrono::milliseconds kSlice{50};
    const auto end = Clock::now() + duration;
    while (link.IsRunning()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left <= 0ms)
            return true;
        link.Sleep(std::min(left, kSlice));
    }
    return false;
}

} // namespace

CPcmciaSession::CPcmciaSession(std::unique_ptr<CPcmciaDriver> driver,
                                           int readTimeoutSeconds, const CCommId& cardCommId)
    : m_Driver(std::move(driver)), m_ReadTimeoutSeconds(readTimeoutSeconds), m_CardCommId(cardCommId)
{
}

CPcmciaSession::~CPcmciaSession() = default;

void CPcmciaSession::Run(CServiceLink& link)
{
    if (!link.EnterRunning())
        return;
    CTextReceiver receiver(ThreadName(), Options().LogRawPackets);
    while (link.IsRunning()) {
        if (ReadUntilTimeOut(link, receiver)) {
            KLOG(LogDebug, ThreadName(), "Read timed out");
            receiver.DumpPartialMessage();
        }
        if (std::unique_ptr<CCmdMsg> message = link.TakeOutbound())
            SendOutboundMsg(link, std::move(message));
        receiver.Reset();
        RecoverCardInterface(link);
    }
    link.LeaveRunning();
}

// Reads until the read time-out passes with nothing to read (true), or until, between two
// messages, a command waits to be sent or the thread is to stop (false): a command never cuts
// into a message the card is sending.
bool CPcmciaSession::ReadUntilTimeOut(CServiceLink& link, CTextReceiver& receiver)
{
    bool calledAway = false;
    const CPcmciaDriver::WaitGuard keepWaiting = [&] {
        calledAway = receiver.State() == RxIdle && link.RearmWakeUp();
        return !calledAway && link.IsRunning();
    };
    for (;;) {
        const auto started = Clock::now();
        // Between messages the pauses of the poll end when the wake-up is raised; inside one
        // they do not, since a raised wake-up would turn them into a spin until the message ends.
        const CWakeEvent* wake = receiver.State() == RxIdle ? &link.WakeUp() : nullptr;
        int byte = m_Driver->ReceiveByte(m_ReadTimeoutSeconds, keepWaiting, wake);
        if (byte == CPcmciaDriver::kRingCorrupt) {
            // Counted as a read time-out, and waited out like one, so that a broken ring
            // cannot make the thread spin.
            KLOG(LogWarning, ThreadName(), "Card-to-host ring is corrupt");
            Pause(link, std::chrono::duration_cast<std::chrono::milliseconds>(
                            started + std::chrono::seconds(m_ReadTimeoutSeconds) - Clock::now()));
            return true;
        }
        // Any other failure counts as a read time-out; a card that never stops talking must not
        // keep a stop order waiting either.
        if (byte < 0 || !link.IsRunning())
            return !calledAway;
        WnmpBytes message = receiver.Receive(std::uint8_t(byte));
        if (!message.empty()) {
            const CCommId host = CBaseIntf::GetHostCommId();
            link.CaptureText(CaptureDirection::Received, m_CardCommId, host, message, kCaptureLabel);
            link.EnqueueInbound(m_CardCommId, host, message, {}, false);
        }
    }
}

int CPcmciaSession::CheckOutboundMsg(const CCmdMsg& message) const
{
    if (message.Source() != CBaseIntf::GetHostCommId()) {
        KLOG(LogError, kSendOperation, "Source Comm ID does not match current adapter (IMPOSSIBLE!)");
        return -5;
    }
    if (message.Destination() != m_CardCommId && !message.Destination().HasBroadcastAddress()) {
        KLOG(LogError, kSendOperation,
             "Dest Comm ID does not match card connected via current adapter (IMPOSSIBLE!)");
        return -5;
    }
    WnmpBytes bytes = message.Bytes();
    if (!HasWnmpHeader(bytes) || WnmpPayloadLength(bytes) + WnmpHeaderSize != bytes.size()) {
        KLOG(LogError, kSendOperation, "Message length in header does not match actual length");
        return -4;
    }
    return 0;
}

int CPcmciaSession::SendOutboundMsg(CServiceLink& link, std::unique_ptr<CCmdMsg> message)
{
    const ProcessOptions& options = Options();
    WnmpBytes bytes = message->Bytes();
    if (options.LogSentPackets) {
        KLOG(LogInfo, kSendOperation, "Message from %s to %s:", message->Source().Text().c_str(),
             message->Destination().Text().c_str());
        KLOG_HEX(LogDebug, kSendOperation, bytes.data(), bytes.size(), true);
    }
    if (int rc = CheckOutboundMsg(*message); rc != 0)
        return rc; // dropped; the window's operation runs into its own time-out
    std::vector<std::uint8_t> frame = EncodeTextFrame(bytes);
    if (options.LogSentPackets && options.LogRawPackets)
        KLOG_HEX(LogDebug, kSendRawOperation, frame.data(), frame.size(), true);
    const CPcmciaDriver::WaitGuard keepWaiting = [&link] { return link.IsRunning(); };
    m_Driver->TakeRequestFailure(); // a reason from an earlier request does not explain this one
    if (int rc = m_Driver->SendWNMPBlock(frame.data(), frame.size(), kSendTimeoutSeconds, keepWaiting);
        rc != 0) {
        KLOG(LogError, kSendOperation, "SendWNMPBlock() failed with code %d", rc);
        // The device's own reason follows, as the serial and network methods' reasons do.
        if (const std::error_code reason = m_Driver->TakeRequestFailure())
            KLOG(LogError, kSendOperation, "%s", reason.message().c_str());
        return -3;
    }
    link.CaptureText(CaptureDirection::Sent, message->Source(), message->Destination(), bytes,
                     kCaptureLabel);
    link.EchoSent(*message);
    return 0;
}

bool CPcmciaSession::StatusHas(int bits)
{
    int status = m_Driver->ReadReg(kRegStatus);
    return status >= 0 && (status & bits) == bits;
}

void CPcmciaSession::AskToReenable()
{
    m_Driver->WriteReg(kRegCommand, kCommandEnableInterface);
    int config = m_Driver->ReadReg(kRegConfig);
    if (config >= 0)
        m_Driver->WriteReg(kRegConfig, std::uint8_t(config | kConfigInterfaceEnable));
}

// A card whose firmware restarted (status bit 2) serves its rings again only after the host
// has reset its interface and enabled it anew. Each wait is bounded, and a stop order ends it.
void CPcmciaSession::RecoverCardInterface(CServiceLink& link)
{
    if (!StatusHas(kStatusInterfaceHalted))
        return;
    m_Driver->WriteReg(kRegCommand, kCommandResetInterface);
    if (!Pause(link, 400ms))
        return;
    auto deadline = Clock::now() + RecoveryWaitLimit;
    while (!StatusHas(kStatusInterfaceHalted)) {
        if (Clock::now() >= deadline) {
            KLOG(LogWarning, ThreadName(), "Card interface did not finish its reset");
            return;
        }
        if (!Pause(link, 50ms))
            return;
    }
    deadline = Clock::now() + RecoveryWaitLimit;
    for (;;) {
        AskToReenable();
        if (!Pause(link, 25ms) || StatusHas(kStatusReady))
            return;
        if (Clock::now() >= deadline) {
            KLOG(LogWarning, ThreadName(), "Card did not become ready after its interface reset");
            return;
        }
    }
}

} // namespace kolvra
