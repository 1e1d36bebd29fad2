#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

// Unsigned values stored least significant byte first, as the cards' records and the PCMCIA
// driver's requests and rings keep them.
namespace kolvra {

template <std::unsigned_integral T>
T LoadLittleEndian(const std::uint8_t* bytes)
{
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = T(value | T(bytes[i]) << (8 * i));
    return value;
}

template <std::unsigned_integral T>
void StoreLittleEndian(std::uint8_t* bytes, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = std::uint8_t(value >> (8 * i));
}

inline std::uint16_t LoadLe16(const std::uint8_t* bytes) { return LoadLittleEndian<std::uint16_t>(bytes); }
inline std::uint32_t LoadLe32(const std::uint8_t* bytes) { return LoadLittleEndian<std::uint32_t>(bytes); }
inline void StoreLe16(std::uint8_t* bytes, std::uint16_t value) { StoreLittleEndian(bytes, value); }
inline void StoreLe32(std::uint8_t* bytes, std::uint32_t value) { StoreLittleEndian(bytes, value); }

} // namespace kolvra
