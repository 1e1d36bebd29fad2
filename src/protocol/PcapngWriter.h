#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kolvra {

// Writes a pcapng capture file (the format Wireshark and tshark open) as it goes: every packet
// goes to the kernel in one write as soon as it is given, so a program that dies leaves a file
// that opens up to its last packet. Not thread-safe; WnmpCapture serialises its callers.
class PcapngWriter {
public:
    // Link types of the interface descriptions (the pcap LINKTYPE_ numbers).
    enum class LinkType : std::uint16_t { Ethernet = 1, TokenRing = 6 };
    enum class Direction : std::uint32_t { Inbound = 1, Outbound = 2 }; // epb_flags bits 0-1

    struct Interface {
        LinkType linkType;
        std::string name;
    };

    PcapngWriter() = default;
    ~PcapngWriter();
    PcapngWriter(const PcapngWriter&) = delete;
    PcapngWriter& operator=(const PcapngWriter&) = delete;

    // Creates path, or empties the regular file there, and writes the section header and one
    // interface description per entry of interfaces (a packet names its interface by index).
    // A path that names anything but a regular file (a folder, a device, a pipe) is refused,
    // untouched. False with the reason in Error().
    bool Open(const std::string& path, std::span<const Interface> interfaces,
              const std::string& application);
    bool IsOpen() const { return m_Fd >= 0; }

    // One packet, with its time, its direction and a comment (none when empty). False with the
    // reason in Error() when the file could not take it; the file then holds every packet before.
    bool Write(std::size_t interfaceIndex, std::chrono::system_clock::time_point when,
               std::span<const std::uint8_t> frame, Direction direction, std::string_view comment);

    void Close();
    const std::string& Error() const { return m_Error; }

private:
    bool WriteBlock(const std::vector<std::uint8_t>& block);
    bool Fail(const std::string& what, int error);

    int m_Fd = -1;
    std::size_t m_InterfaceCount = 0;
    std::string m_Path;
    std::string m_Error;
};

} // namespace kolvra
