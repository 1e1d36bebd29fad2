#pragma once

// The SAR radio test: the card transmits on one frequency for a number of minutes. Started by
// one WNMP_SARTEST command whose payload is built here.

#include <array>
#include <cstdint>
#include <string_view>

namespace kolvra {

inline constexpr unsigned kSarTestFirstMhz = 2400; // frequency index 0
inline constexpr unsigned kSarTestFrequencies = 100; // 2400 to 2499 MHz
inline constexpr unsigned kSarTestMaxMinutes = 99;

struct SarTestChoice {
    std::uint8_t FrequencyIndex = 0; // test frequency: 2400 + index MHz
    std::uint8_t Duration = 1;       // minutes, 1 to 99; 0 when the user chose no list entry
    bool operator==(const SarTestChoice&) const = default;
};

// The test is protected by a fixed access code: true when typed is that code, exactly (the whole
// text, the same letter case).
bool SarAccessCodeAccepted(std::string_view typed);

// The two payload bytes of WNMP_SARTEST: frequency index, then duration.
std::array<std::uint8_t, 2> SarTestPayload(const SarTestChoice& choice);

} // namespace kolvra
