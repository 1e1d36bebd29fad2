#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

    // The whole text "MAJOR.MINOR" with a two-digit minor ("4.86", "1.09"), as releases are
    // written; false for anything else.
    static bool Parse(std::string_view text, FirmwareVersion& version)
    {
        const std::size_t dot = text.find('.');
        unsigned major = 0;
        unsigned minor = 0;
        if (dot == std::string_view::npos || dot == 0 || dot > 3 || text.size() - dot - 1 != 2 ||
            !WholeNumber(text.substr(0, dot), major) || !WholeNumber(text.substr(dot + 1), minor) || major > 255)
            return false;
        version = {std::uint8_t(major), std::uint8_t(minor)};
        return true;
    }

    bool operator==(const FirmwareVersion&) const = default;

private:
    static bool WholeNumber(std::string_view digits, unsigned& value)
    {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc{} && end == digits.data() + digits.size() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    }
};

} // namespace kolvra
