/*
 * Builds the TFTP start payload: the address's four bytes from the top byte down, the name cut to
 * kTftpFileNameMax, then a zero.
 */
#include "protocol/TftpStart.h"

namespace kolvra {

std::vector<std::uint8_t> TftpStartPayload(std::uint32_t serverAddress, std::string_view fileName)
{
    fileName = fileName.substr(0, kTftpFileNameMax);
    std::vector<std::uint8_t> payload;
    payload.reserve(4 + fileName.size() + 1);
    // 0x0A000001 gives 0A 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8)
        payload.push_back(std::uint8_t(serverAddress >> shift));
    payload.insert(payload.end(), fileName.begin(), fileName.end());
    payload.push_back(0);
    return payload;
}

} // namespace kolvra
