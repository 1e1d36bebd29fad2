#pragma once

#include "protocol/MacAddress.h"
#include "protocol/NetFrame.h"
#include "protocol/PcapngWriter.h"
#include "protocol/Wnmp.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kolvra {

enum class CaptureDirection { Received, Sent };

// The WNMP messages of a session, as a pcapng file for Wireshark. Network messages are kept as
// the frames that went over the wire; a message carried as text (serial line, PCMCIA card
// channel) is kept in an Ethernet II frame of type 0x88B5 between its ends' addresses, so one
// dissector reads every method. Each packet's comment names the medium and the direction.
//
// One object serves every interface of a program run and may be called from any thread. A
// file that fails to take a packet is logged once and written no further; the session goes on.
class WnmpCapture {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Null, with the reason in error, when path cannot be written (see PcapngWriter::Open).
    static std::shared_ptr<WnmpCapture> Open(const std::string& path, std::string& error,
                                             Clock clock = {});

    // A frame as it was sent or received on an Ethernet or Token Ring adapter.
    void Frame(CaptureDirection direction, AdapterMedium medium, std::span<const std::uint8_t> frame,
               std::string_view mediumLabel);
    // A message carried as text, between the made-up addresses of its ends.
    void Message(CaptureDirection direction, const MacAddress& destination, const MacAddress& source,
                 WnmpBytes message, std::string_view mediumLabel);

    const std::string& Path() const { return m_Path; }

private:
    WnmpCapture(std::string path, Clock clock);
    void Write(AdapterMedium medium, std::span<const std::uint8_t> frame, CaptureDirection direction,
               std::string_view mediumLabel);

    const std::string m_Path;
    const Clock m_Clock;
    std::mutex m_Lock;
    PcapngWriter m_File;
    bool m_Failed = false;
};

} // namespace kolvra
