/*
 * Serves virtual cards over one Ethernet interface opened through a packet driver. Open sets up a
 * promiscuous adapter and rejects links that are not Ethernet, and Start hands ServeOnce to the
 * carrier thread. Each step waits for a batch of frames or the wake-up. Under the mutex, Deliver
 * passes WNMP messages to the addressed stations and CollectDue turns what the cards have due into
 * frames. Those frames are sent and captured after the lock is released.
 */
#include "sim/NetworkCarrier.h"

#include "app/Log.h"
#include "app/TextUtil.h"
#include "sim/card/CardTrafficLog.h"

#include <algorithm>

namespace kolvra {

namespace {

const char* const kNetworkCarrierLabel = "CardNetworkCarrier";
const char* const kNetworkCaptureLabel = "Card side, network";
const MacAddress kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Short, so replies and run-time messages leave close to their due time (a request is answered
// as soon as it arrives; a change made through WithCard ends the wait at once).
constexpr int kReadTimeoutMs = 10;
// Ethernet frames are at least this long without their checksum; a card's network chip pads
// shorter ones with zeros, and a host must cope with the padding after the message.
constexpr std::size_t kMinEthernetFrame = 60;
// A corrupted reply is cut off inside its WNMP header.
constexpr std::size_t kCorruptMessageBytes = 3;

} // namespace

// peer starts as broadcast, so run-time messages sent before any request reach every host.
CNetworkCarrier::Station::Station(const VirtualCardSettings& settings, CVirtualCard::Time now)
    : card(settings, now), macText(MacText(settings.mac.data())), peer(kBroadcast)
{
}

CNetworkCarrier::CNetworkCarrier(const std::vector<VirtualCardSettings>& cards,
                                 std::shared_ptr<PacketDriver> driver)
    : m_Driver(std::move(driver))
{
    for (const VirtualCardSettings& settings : cards)
        m_Stations.emplace_back(settings, m_Clock.Now());
}

CNetworkCarrier::~CNetworkCarrier()
{
    Stop();
}

// Appends the adapter's last error, or the driver's when no adapter is open, and always returns
// false so callers can end with return Fail(...).
bool CNetworkCarrier::Fail(const std::string& what)
{
    m_Error = what;
    if (m_Adapter)
        m_Error += ": " + m_Adapter->LastError().text;
    else if (m_Driver)
        m_Error += ": " + m_Driver->LastError().text;
    KLOG(LogError, kNetworkCarrierLabel, "%s", m_Error.c_str());
    return false;
}

// Promiscuous, because the cards' addresses are not the interface's own.
bool CNetworkCarrier::Open(const std::string& interfaceName)
{
    m_InterfaceName = interfaceName;
    PacketOpenOptions options;
    options.promiscuous = true;
    options.readTimeoutMs = kReadTimeoutMs;
    // Without a driver there is no adapter, and Fail reports only the message.
    m_Adapter = m_Driver ? m_Driver->OpenAdapter(interfaceName, options) : nullptr;
    if (!m_Adapter)
        return Fail("cannot open network interface " + interfaceName);
    PacketLinkType linkType;
    if (!m_Adapter->GetLinkType(linkType))
        return Fail("cannot read the link type of " + interfaceName);
    if (linkType != PacketLinkType::Ethernet) {
        // Dropping the adapter makes Start refuse to run and makes Fail quote the driver's error
        // instead.
        m_Adapter.reset();
        return Fail("virtual cards are served on Ethernet interfaces only, not on " + interfaceName);
    }
    // The send buffer holds one frame of the largest size FrameFor builds.
    if (!m_Adapter->AllocateReceiveBuffer(256 * 1024) || !m_Adapter->AllocateSendBuffer(MaxNetFrameSize))
        return Fail("cannot set up the buffers of " + interfaceName);
    return true;
}

bool CNetworkCarrier::Start()
{
    if (!m_Adapter)
        return false;
    KLOG(LogInfo, kNetworkCarrierLabel, "Serving %zu card(s) on %s", m_Stations.size(), m_InterfaceName.c_str());
    // Also false when the service thread already runs.
    return m_Service.Start([this] { return ServeOnce(); });
}

void CNetworkCarrier::Stop()
{
    m_Service.Stop();
}

bool CNetworkCarrier::ServeOnce()
{
    const PacketBatch* batch = nullptr;
    // Lowered before the wait, so a WithCard change made from here on ends the wait at once
    // instead of being missed.
    m_Service.WakeUp().Lower();
    if (!m_Adapter->ReceiveOrWake(batch, m_Service.WakeUp()))
        return Fail("receive failed on " + m_InterfaceName);
    if (BatchCheck(batch) != 0)
        return Fail("capture buffer corrupt on " + m_InterfaceName);
    std::vector<std::vector<std::uint8_t>> frames;
    {
        // Delivery and collection share one time and one lock, so a reply already due by then
        // leaves in this same step. Sending happens after the unlock, so WithCard never waits on
        // the adapter.
        std::lock_guard lock(m_Mutex);
        const CVirtualCard::Time now = m_Clock.Now();
        for (const PacketRecord& record : batch->records)
            Deliver({batch->bytes.data() + record.offset, record.capturedLength}, now);
        CollectDue(now, frames);
    }
    for (const auto& frame : frames) {
        // A failed send ends the thread, and the frames after it in this step are dropped.
        if (!m_Adapter->Send(frame.data(), frame.size()))
            return Fail("send failed on " + m_InterfaceName);
        if (m_Capture)
            m_Capture->Frame(CaptureDirection::Sent, AdapterMedium::Ethernet, frame, kNetworkCaptureLabel);
    }
    return true;
}

void CNetworkCarrier::Deliver(std::span<const std::uint8_t> frame, CVirtualCard::Time now)
{
    ReceivedFrame received;
    // Frames the parser does not take as WNMP are ignored and not captured.
    if (ParseNetFrame(AdapterMedium::Ethernet, frame, received) != FrameParse::Wnmp)
        return;
    // Captured before the address check, so a WNMP frame that no card takes is recorded as well.
    if (m_Capture)
        m_Capture->Frame(CaptureDirection::Received, AdapterMedium::Ethernet, frame, kNetworkCaptureLabel);
    // The message follows the Ethernet II header directly, or the 802.3 header with LLC/SNAP.
    const std::size_t headerSize = std::size_t(received.message.data() - frame.data());
    // The message's offset in the frame tells the framing apart: exactly the Ethernet II header
    // size means Ethernet II, and anything else is taken as 802.3 with LLC/SNAP.
    const FrameLayout layout = headerSize == NetFrameHeaderSize(FrameLayout::EthernetII)
        ? FrameLayout::EthernetII
        : FrameLayout::Ieee8023Snap;
    const WnmpBytes message = WithoutFramePadding(received.message);
    const std::string source = MacText(received.source.data());
    // A broadcast reaches every station, and each one then answers that source in that layout; a
    // frame to one card's MAC reaches only that card.
    for (Station& station : m_Stations) {
        const MacAddress& own = station.card.Settings().mac;
        if (received.destination != own && received.destination != kBroadcast)
            continue;
        station.peer = received.source;
        station.layout = layout;
        LogCardTraffic(kNetworkCarrierLabel, "Recv", station.macText, message, source);
        station.card.Receive(message, now);
    }
}

void CNetworkCarrier::CollectDue(CVirtualCard::Time now, std::vector<std::vector<std::uint8_t>>& frames)
{
    for (Station& station : m_Stations) {
        for (const VirtualCardOutput& output : station.card.TakeDue(now)) {
            std::vector<std::uint8_t> frame = FrameFor(station, output);
            // An empty frame means the message did not fit, which FrameFor has logged; it is
            // dropped.
            if (!frame.empty())
                frames.push_back(std::move(frame));
        }
    }
}

std::vector<std::uint8_t> CNetworkCarrier::FrameFor(Station& station, const VirtualCardOutput& output)
{
    // Built in a buffer of the largest frame size; length is the number of bytes used, negative
    // when the message does not fit.
    std::vector<std::uint8_t> frame(MaxNetFrameSize);
    const int length = BuildNetFrame(station.layout, station.peer, station.card.Settings().mac,
                                     output.message, frame);
    if (length < 0) {
        KLOG(LogError, kNetworkCarrierLabel, "Card %s: reply of %zu bytes does not fit a frame", station.macText.c_str(),
             output.message.size());
        return {};
    }
    // Logged as the intended message even when the frame is corrupted below.
    LogCardTraffic(kNetworkCarrierLabel, "Send", station.macText, output.message, MacText(station.peer.data()));
    if (output.corruptFraming) {
        // Cuts the frame three bytes into the message and adds no padding, so it stays shorter
        // than the 60-byte minimum.
        frame.resize(NetFrameHeaderSize(station.layout) + kCorruptMessageBytes); // a runt, unpadded
        return frame;
    }
    // Pads with zeros up to 60 bytes: a 40-byte frame gains 20 zero bytes, while a 100-byte frame
    // is left as it is.
    frame.resize(std::max<std::size_t>(std::size_t(length), kMinEthernetFrame), 0);
    return frame;
}

} // namespace kolvra
