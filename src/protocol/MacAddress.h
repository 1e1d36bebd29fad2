#pragma once

#include <array>
#include <cstdint>

namespace kolvra {

// A six-byte link-layer address in transmission order: a card's MAC in its records, the ends of
// a network frame, an adapter's permanent address and the address of a Comm ID.
using MacAddress = std::array<std::uint8_t, 6>;

} // namespace kolvra
