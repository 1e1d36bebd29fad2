#include "transport/NetworkSession.h"

#include "app/Log.h"
#include "app/Options.h"
#include "protocol/Wnmp.h"
#include "transport/NetworkIntf.h"
#include "transport/ServiceLink.h"

#include <algorithm>

namespace kolvra {

namespace {

using namespace std::chrono_literals;

constexpr const char* ThreadOp = "NetServiceThread";
constexpr const char* InboundRawOp = "NetServiceThread/InboundRaw";
constexpr const char* SendOp = "NetSendOutboundMsg";
constexpr const char* OutboundRawOp = "NetSendOutboundMsg/OutboundRaw";

// After a failed receive the thread rests before it leaves, so a failing adapter is not hammered
// by a window that restarts the interface at once.
constexpr auto ReceiveFailurePause = 2000ms;

constexpr std::uintptr_t ReceiveFailed = 1;
constexpr std::uintptr_t CaptureBufferCorrupt = 2;

constexpr int SendFailed = -3;
constexpr int NothingToSend = 1;

} // namespace

CNetworkSession::CNetworkSession(std::unique_ptr<PacketAdapter> adapter, AdapterMedium medium)
    : m_Adapter(std::move(adapter)), m_Medium(medium)
{
}

void CNetworkSession::Run(CServiceLink& link)
{
    if (!link.EnterRunning())
        return;
    while (link.IsRunning()) {
        if (!ReceiveAndQueue(link))
            return; // the capture buffer failed its checks: the thread ends at once
        NetSendOutboundMsg(link);
    }
    link.LeaveRunning();
}

// False when the thread must end at once; a failed receive leaves through ThreadStopping.
bool CNetworkSession::ReceiveAndQueue(CServiceLink& link)
{
    const PacketBatch* batch = nullptr;
    // While a message waits to be sent the wake-up stays raised, so only the frames that are
    // ready are taken; otherwise the wait ends as soon as one is queued (or a stop is ordered).
    link.RearmWakeUp();
    if (!m_Adapter->ReceiveOrWake(batch, link.WakeUp())) {
        link.PostError(ReceiveFailed, 0);
        KLOG(LogError, ThreadOp, "WinPCAP PacketReceivePacket() failed");
        KLOG(LogError, ThreadOp, "%s", m_Adapter->LastError().text.c_str());
        link.SetState(ThreadStopping);
        link.Sleep(ReceiveFailurePause);
        return true;
    }
    if (const int check = BatchCheck(batch); check != 0) {
        link.PostError(CaptureBufferCorrupt, check);
        KLOG(LogError, ThreadOp,
             "WinPCAP system corrupted, exiting network service thread! <failed check #%d>", check);
        link.SetState(ThreadStopped);
        return false;
    }
    for (const PacketRecord& record : batch->records)
        QueueFrame(link, std::span(batch->bytes).subspan(record.offset, record.capturedLength));
    return true;
}

void CNetworkSession::QueueFrame(CServiceLink& link, std::span<const std::uint8_t> frame)
{
    const bool logRaw = Options().LogRawPackets;
    if (logRaw)
        KLOG_HEX(LogDebug, InboundRawOp, frame.data(), frame.size(), true);
    ReceivedFrame parsed;
    if (ParseNetFrame(m_Medium, frame, parsed) != FrameParse::Wnmp)
        return;
    link.CaptureFrame(CaptureDirection::Received, m_Medium, frame);
    if (logRaw)
        LogRoutingField(parsed, ThreadOp);
    CCommId source;
    source.SetNetwork(parsed.source, RoleCard);
    CCommId destination;
    destination.SetNetwork(parsed.destination, RoleHost);
    link.EnqueueInbound(source, destination, WithoutFramePadding(parsed.message), parsed.routingField,
                        false);
}

FrameLayout CNetworkSession::SendLayout() const
{
    if (m_Medium == AdapterMedium::TokenRing)
        return FrameLayout::TokenRing;
    return CNetworkIntf::UseStandardEthernet() ? FrameLayout::EthernetII : FrameLayout::Ieee8023Snap;
}

int CNetworkSession::NetSendOutboundMsg(CServiceLink& link)
{
    std::unique_ptr<CCmdMsg> message = link.TakeOutbound();
    if (!message)
        return NothingToSend;
    const bool logSent = Options().LogSentPackets;
    if (logSent) {
        KLOG(LogInfo, SendOp, "Message from %s to %s:", message->Source().Text().c_str(),
             message->Destination().Text().c_str());
        KLOG_HEX(LogDebug, SendOp, message->Bytes().data(), message->Bytes().size(), false);
    }
    int result = 0;
    const int length = BuildNetFrame(SendLayout(), message->Destination().Address(),
                                     message->Source().Address(), message->Bytes(), m_Frame);
    if (length == NetFrameTooBig) {
        KLOG(LogError, SendOp, "Message of %zu bytes does not fit in a %zu-byte frame; not sent",
             message->Bytes().size(), m_Frame.size());
        result = SendFailed;
    } else {
        if (logSent && Options().LogRawPackets)
            KLOG_HEX(LogDebug, OutboundRawOp, m_Frame.data(), std::size_t(length), true);
        if (!m_Adapter->Send(m_Frame.data(), std::size_t(length))) {
            KLOG(LogError, SendOp, "PacketSendPacket() failed!");
            KLOG(LogError, SendOp, "%s", m_Adapter->LastError().text.c_str());
            result = SendFailed;
        } else {
            link.CaptureFrame(CaptureDirection::Sent, m_Medium, std::span(m_Frame).first(std::size_t(length)));
        }
    }
    // Echoed either way: the window logs the command as sent and times out waiting for a reply.
    link.EchoSent(*message);
    return result;
}

} // namespace kolvra
