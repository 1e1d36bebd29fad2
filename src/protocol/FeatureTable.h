#pragma once

// Which card offers what: one fixed table of numbered features per card type, each with the
// firmware releases that support it. Every firmware-dependent choice in the program asks
// FeatureSupported instead of comparing versions in place.

#include "protocol/FirmwareVersion.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolvra {

// Card types as the status record reports them.
inline constexpr std::uint8_t kCardTypeFh = 0; // 1 and 2 megabit frequency-hopping card
inline constexpr std::uint8_t kCardTypeDs = 1; // 11 megabit direct-sequence card

enum FeatureNumber : int {
    FeatureSupportedByKolvra = 1, // the card can be configured at all
    FeatureStatistics = 2,
    FeatureBootp = 3,
    FeatureDhcp = 4,
    FeatureCloseOutOfRange = 5,
    FeaturePassthru = 6, // also gates the manager MAC address
    FeatureDiversitySecondary = 7,
    FeatureFlashBroadcastEssId = 8,
    FeaturePspMode11 = 9,
    FeatureLocalFirmwareUpdate = 10,
    FeatureCrossSubnetTftp = 11,
    FeatureDeviceSpecificInfo = 12,
    FeatureExtendedConfig = 13,
    FeaturePreferredBssAp = 14,
    FeatureExpansionInfo = 15,
    FeatureSarTest = 16,
    FeatureDlpProtocol = 17,
    FeatureNoDhcpOption77 = 18,
    FeatureDhcpOption11Bug = 19,
    FeatureDhcpRemoteIpBug = 20,
};

// Firmware version numbers low to high, both included.
struct VersionRange {
    int Low;
    int High;
    bool operator==(const VersionRange&) const = default;
};

// A range text as the table writes it: "All", "None", or comma-separated pieces "a-b", "a-",
// "-b" or "a", each end written major.minor with a two-digit minor ("4.59"); an empty low end
// is 0.00, an empty high end 99.99. The ranges keep the order of the text.
std::vector<VersionRange> ParseVersionRanges(std::string_view text);

// True when the table lists the feature for the card type and one of its ranges holds the
// version. Unknown card types and features are never supported.
bool FeatureSupported(std::uint8_t cardType, FirmwareVersion version, int feature);

// The printed "OEM Card Features List": per card type its description and its listed features
// with their release ranges, CR LF line ends. Built once; the text lives as long as the program.
const std::string& FeaturesListText();

} // namespace kolvra
