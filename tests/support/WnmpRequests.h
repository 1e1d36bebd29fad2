#pragma once

#include "protocol/Wnmp.h"

#include <cstdint>
#include <vector>

namespace kolvra::test {

// Requests as a host builds them, for tests that talk to a (virtual) card.
inline std::vector<std::uint8_t> WnmpRequest(std::uint16_t command, std::uint16_t sequence,
                                             const std::vector<std::uint8_t>& payload = {})
{
    std::vector<std::uint8_t> message;
    BuildWnmpMessage(command, sequence, payload, message);
    return message;
}

inline std::vector<std::uint8_t> WnmpExtRequest(std::uint16_t subCommand, std::uint16_t sequence,
                                                const std::vector<std::uint8_t>& data = {})
{
    std::vector<std::uint8_t> message;
    BuildWnmpExtMessage(subCommand, sequence, data, message);
    return message;
}

} // namespace kolvra::test
