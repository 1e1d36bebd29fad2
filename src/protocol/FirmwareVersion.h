#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kolvra {

// A card's firmware release as the card reports it: major, then minor (4.86 is 4 and 86).
struct FirmwareVersion {
    std::uint8_t Major = 0;
    std::uint8_t Minor = 0;

    // The number that release ranges are written in: major x 100 + minor (4.86 is 486).
    int Number() const { return Major * 100 + Minor; }

    // 0.00 means the version could not be read at discovery.
    bool Known() const { return Major != 0 || Minor != 0; }

    // "%d.%.2d": 4.86, 1.09
    std::string Text() const
    {
        char text[8];
        std::snprintf(text, sizeof text, "%d.%.2d", Major, Minor);
        return text;
    }

    bool operator==(const FirmwareVersion&) const = default;
};

} // namespace kolvra
