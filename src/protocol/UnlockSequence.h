#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kolvra {

inline constexpr std::size_t kUnlockSequenceLength = 10;
using UnlockSequenceBytes = std::array<std::uint8_t, kUnlockSequenceLength>;

// The ten bytes that make a Ruzud Uriviva unit open its serial port to configuration commands.
// The host writes them in one piece (CSerialIntf::SendUnlockSequence); the virtual card's
// Ruzud Uriviva mode waits for exactly these bytes.
//
// They start with ESC and end with CR and hold none of the framing characters 0x05, '#' and
// 0x0A, so a receiver that does not know them sees one spurious line, drops it at the CR and is
// idle again for the next command.
UnlockSequenceBytes UnlockSequence();

} // namespace kolvra
