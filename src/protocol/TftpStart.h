#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kolvra {

// The longest file name a TFTP start command carries (the dialog's edit takes no more).
inline constexpr std::size_t kTftpFileNameMax = 255;

// The payload of WNMP_TFTPSTART that tells a card to fetch its firmware from a TFTP server:
// the server's IPv4 address, first octet first, then the file name as given (no path
// conversion), then a 0. serverAddress holds the first octet in its top byte, as the address
// field of the dialog gives it. A longer name is cut to kTftpFileNameMax characters.
std::vector<std::uint8_t> TftpStartPayload(std::uint32_t serverAddress, std::string_view fileName);

} // namespace kolvra
