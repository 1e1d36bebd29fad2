/*
 * Writes WNMP traffic to a pcapng file through PcapngWriter with two interfaces. Frame passes
 * network frames on unchanged, while Message first wraps a text-carried message in an Ethernet II
 * header. Both end in Write, which timestamps and comments each packet under the mutex and stops
 * writing after the first failure.
 */
#include "protocol/WnmpCapture.h"

#include "app/Log.h"

#include <array>

namespace kolvra {

namespace {

constexpr const char* LogLabel = "WnmpCapture";

// Interface descriptions in the order of AdapterMedium.
const std::array<PcapngWriter::Interface, 2> CaptureInterfaces = {{
    {PcapngWriter::LinkType::Ethernet, "WNMP on Ethernet, serial and PCMCIA"},
    {PcapngWriter::LinkType::TokenRing, "WNMP on Token Ring"},
}};

// Index into CaptureInterfaces: Token Ring is interface 1, and every other medium shares interface
// 0.
std::size_t InterfaceOf(AdapterMedium medium)
{
    return medium == AdapterMedium::TokenRing ? 1 : 0;
}

std::string Comment(std::string_view mediumLabel, CaptureDirection direction)
{
    return std::string(mediumLabel) + (direction == CaptureDirection::Sent ? ", sent" : ", received");
}

} // namespace

// An empty clock falls back to system_clock::now, so callers pass one only to fix timestamps.
WnmpCapture::WnmpCapture(std::string path, Clock clock)
    : m_Path(std::move(path)), m_Clock(clock ? std::move(clock) : Clock(&std::chrono::system_clock::now))
{
}

std::shared_ptr<WnmpCapture> WnmpCapture::Open(const std::string& path, std::string& error, Clock clock)
{
    // Built with new because the constructor is private; on a failed open the object is dropped
    // and only error tells why.
    std::shared_ptr<WnmpCapture> capture(new WnmpCapture(path, std::move(clock)));
    if (!capture->m_File.Open(path, CaptureInterfaces, "Kolvra")) {
        error = capture->m_File.Error();
        return nullptr;
    }
    return capture;
}

void WnmpCapture::Frame(CaptureDirection direction, AdapterMedium medium,
                        std::span<const std::uint8_t> frame, std::string_view mediumLabel)
{
    Write(medium, frame, direction, mediumLabel);
}

void WnmpCapture::Message(CaptureDirection direction, const MacAddress& destination,
                          const MacAddress& source, WnmpBytes message, std::string_view mediumLabel)
{
    // Not cut to MaxNetFrameSize: a text message is not bound by the network's frame buffer.
    std::vector<std::uint8_t> frame(NetFrameHeaderSize(FrameLayout::EthernetII) + message.size());
    // Destination at bytes 0 to 5, source at 6 to 11, the WNMP EtherType at 12 and 13, the message
    // from 14.
    std::copy(destination.begin(), destination.end(), frame.begin());
    std::copy(source.begin(), source.end(), frame.begin() + 6);
    frame[12] = WnmpEtherType[0];
    frame[13] = WnmpEtherType[1];
    std::copy(message.begin(), message.end(), frame.begin() + 14);
    Write(AdapterMedium::Ethernet, frame, direction, mediumLabel);
}

void WnmpCapture::Write(AdapterMedium medium, std::span<const std::uint8_t> frame,
                        CaptureDirection direction, std::string_view mediumLabel)
{
    const auto flag = direction == CaptureDirection::Sent ? PcapngWriter::Direction::Outbound
                                                          : PcapngWriter::Direction::Inbound;
    std::lock_guard lock(m_Lock);
    if (m_Failed)
        return;
    // The clock is read under the lock, so timestamps follow write order; after m_Failed is set,
    // later packets return above without another log line.
    if (!m_File.Write(InterfaceOf(medium), m_Clock(), frame, flag, Comment(mediumLabel, direction))) {
        m_Failed = true;
        KLOG(LogError, LogLabel, "Capture stopped: %s", m_File.Error().c_str());
    }
}

} // namespace kolvra
