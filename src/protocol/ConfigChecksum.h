#pragma once

// The checks that travel with configuration records: the checksum byte appended to every record
// written to a card or a file, and the comparison that verifies a write.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kolvra {

// The sum of the bytes modulo 256; 0 for no bytes.
std::uint8_t ConfigChecksum(const std::uint8_t* bytes, std::size_t length);

// True when two basic configuration records (the first 128 bytes of each) hold the same
// configuration: the unit name and the ESS ID count only up to their first NUL, and bytes 45 to
// 60 (the manager MAC address and the 10 reserved bytes after it) are left out of the
// comparison. Only the basic part is compared, also after an extended write. A record shorter
// than 128 bytes never matches.
bool SameBasicConfig(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

} // namespace kolvra
