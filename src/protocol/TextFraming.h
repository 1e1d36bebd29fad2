#pragma once

// The text carriage of WNMP on a serial line and on the PCMCIA card channel: a command is 0x05,
// its bytes as upper-case hexadecimal text, 0x0D; a card's run-time message is the seven bytes
// "#00dd", one further byte and 0x0A. No escaping: hex text never contains a control character.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kolvra {

inline constexpr std::uint8_t TextCommandStart = 0x05;
inline constexpr std::uint8_t TextCommandEnd = 0x0D;
inline constexpr std::uint8_t TextRunTimeStart = '#';
inline constexpr std::uint8_t TextRunTimeEnd = 0x0A;
inline constexpr std::size_t RunTimeTextSize = 7;

// Length of the text frame of a message of messageLength bytes: 2 * messageLength + 2.
std::size_t TextFrameSize(std::size_t messageLength);

// Writes the frame of message into out and returns its length; returns 0 and writes nothing
// when out is smaller than TextFrameSize(message.size()).
std::size_t EncodeTextFrame(std::span<const std::uint8_t> message, std::span<std::uint8_t> out);
std::vector<std::uint8_t> EncodeTextFrame(std::span<const std::uint8_t> message);

// A card's run-time message with the code (0 to 99, shown as "#00dd") and the byte that precedes
// the final 0x0A (cards send 0x0D there).
std::array<std::uint8_t, RunTimeTextSize> EncodeRunTimeText(unsigned code,
                                                            std::uint8_t trailer = TextCommandEnd);

} // namespace kolvra
