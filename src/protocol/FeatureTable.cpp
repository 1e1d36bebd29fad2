/*
 * Answers whether a card type's firmware release has a numbered feature, and prints the list of
 * features. Two fixed arrays, one per card type, give each feature a range text. On the first
 * query ParsedTable turns every text into numeric ranges once, and FeatureSupported looks up the
 * type, then the feature, then tests the version's number against its ranges. The printed list
 * comes from the same raw arrays, with the range texts as written except for their open ends.
 */
#include "protocol/FeatureTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace kolvra {

namespace {

struct FeatureEntry {
    int number;
    const char* name;
    bool listed; // shown in the printed list; unlisted features are only asked internally
    const char* rangeText;
};

struct CardTypeEntry {
    std::uint8_t cardType;
    const char* description;
    // Points at one of the constexpr feature arrays below.
    std::span<const FeatureEntry> features;
};

// A feature missing from a card's array, such as 14 here, is unsupported on that card at every
// version.
constexpr FeatureEntry kFhFeatures[] = {
    {1, "Supported by Kolvra", true, "All"},
    {2, "Statistics command", true, "1.02-4.44"},
    {3, "BOOTP", true, "1.02-"},
    {4, "DHCP", true, "4.40-"},
    {5, "Close if out of range", true, "4.69-"},
    {6, "Passthru command", true, "None"},
    {7, "Diversity = Sec. only", true, "None"},
    {8, "Flash brdcst ESS ID", true, "4.43-"},
    {9, "PSP mode 11", true, "1.02-"},
    {10, "Local firmware update", true, "-4.49, 4.59-"},
    {11, "Cross-subnet TFTP upd", true, "5.05-"},
    {12, "Device-specific info", false, "4.87-"},
    {13, "Extended config data", true, "None"},
    {15, "Expansion info", true, "None"},
    {16, "SAR Test function", true, "5.01"},
    {17, "DLP protocol", false, "1.02-4.86"},
    {18, "No DHCP Opt 77 sent", false, "-4.50"},
    {19, "DHCP Opt 11 bug", false, "4.40-4.80"},
    {20, "DHCP Remote IP bug(1)", false, "4.40-4.86, 4.90-5.00"},
};

constexpr FeatureEntry kDsFeatures[] = {
    {1, "Suported by Kolvra", true, "1.10-"},
    {2, "Statistics command", true, "None"},
    {3, "BOOTP", true, "All"},
    {4, "DHCP", true, "All"},
    {5, "Close if out of range", true, "All"},
    {6, "Passthru command", true, "1.12-"},
    {7, "Diversity = Sec. only", true, "All"},
    {8, "Flash brdcst ESS ID", true, "All"},
    {9, "PSP mode 11", true, "None"},
    {10, "Local firmware update", true, "1.12-"},
    {11, "Cross-subnet TFTP upd", true, "1.12-"},
    {12, "Device-specific info", false, "1.10-"},
    {13, "Extended config data", true, "All"},
    {14, "Preferred BSS AP ID", true, "None"},
    {15, "Expansion info", true, "1.12-"},
    {16, "SAR Test function", true, "1.11-"},
    {17, "DLP protocol", false, "-1.09"},
    {18, "No DHCP Opt 77 sent", false, "None"},
    {19, "DHCP Opt 11 bug", false, "None"},
    {20, "DHCP Remote IP bug(1)", false, "-1.11"},
};

constexpr std::array<CardTypeEntry, 2> kCardTypes = {{
    {kCardTypeFh, "Norvik OEM 1 & 2 mbit FH (802.11)", kFhFeatures},
    {kCardTypeDs, "Norvik OEM 11 mbit DS (802.11b)", kDsFeatures},
}};

constexpr int kLowestVersion = 0;
// Upper end of an open range such as "4.59-", and the cap at which readNumber stops reading
// digits.
constexpr int kHighestVersion = 9999; // 99.99

// Reads "major.minor" as major x 100 + minor. Each part is a decimal number after optional
// spaces; a part without digits counts 0. Digits beyond any real version are not taken, so a
// malformed text cannot overflow.
int ParseVersionNumber(std::string_view text)
{
    // Consumes what it reads from text, so the call for the minor starts where the major ended.
    auto readNumber = [&text]() {
        const std::size_t start = text.find_first_not_of(' ');
        text.remove_prefix(start == std::string_view::npos ? text.size() : start);
        int number = 0;
        // The cap stops once number reaches 9999, so at most five digits are read (99989 at
        // worst), far inside int.
        while (!text.empty() && text.front() >= '0' && text.front() <= '9' && number < kHighestVersion) {
            number = number * 10 + (text.front() - '0');
            text.remove_prefix(1);
        }
        return number;
    };
    const int major = readNumber();
    // The minor is taken as written: "4.59" gives 459 but "4.5" gives 405, so range ends must use
    // two-digit minors to compare correctly.
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return major * 100;
    text.remove_prefix(dot + 1);
    return major * 100 + readNumber();
}

VersionRange ParseRangePiece(std::string_view piece)
{
    // Example: " 4.59-" splits into " 4.59" and an empty high end, giving {459, 9999}; "5.01" has
    // no dash and gives {501, 501}.
    const std::size_t dash = piece.find('-');
    if (dash == std::string_view::npos) {
        const int only = ParseVersionNumber(piece);
        return {only, only};
    }
    const std::string_view low = piece.substr(0, dash);
    const std::string_view high = piece.substr(dash + 1);
    auto isBlank = [](std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; };
    return {isBlank(low) ? kLowestVersion : ParseVersionNumber(low),
            isBlank(high) ? kHighestVersion : ParseVersionNumber(high)};
}

struct ParsedFeature {
    int number;
    std::vector<VersionRange> ranges;
};

struct ParsedCardType {
    std::uint8_t cardType;
    std::vector<ParsedFeature> features;
};

std::vector<ParsedCardType> ParseTable()
{
    std::vector<ParsedCardType> parsed;
    for (const CardTypeEntry& type : kCardTypes) {
        // emplace_back returns the new element, so the features go straight into it.
        ParsedCardType& entry = parsed.emplace_back(ParsedCardType{type.cardType, {}});
        for (const FeatureEntry& feature : type.features)
            entry.features.push_back({feature.number, ParseVersionRanges(feature.rangeText)});
    }
    return parsed;
}

// Parsed on the first query, once: initialising a function-local static is thread-safe, so two
// threads asking first at the same moment both wait for the one parse.
const std::vector<ParsedCardType>& ParsedTable()
{
    static const std::vector<ParsedCardType> table = ParseTable();
    return table;
}

// "-4.49, 4.59-" is printed "Thru 4.49, 4.59+".
std::string PrintedRange(const char* rangeText)
{
    // Only a leading and a trailing dash are rewritten; a dash in the middle, as in "1.02-4.86",
    // stays.
    std::string printed = rangeText;
    if (printed.starts_with('-'))
        printed.replace(0, 1, "Thru ");
    if (printed.ends_with('-'))
        printed.back() = '+';
    return printed;
}

std::string BuildFeaturesListText()
{
    std::string text;
    for (const CardTypeEntry& type : kCardTypes) {
        text += type.description;
        text += "\r\n";
        for (const FeatureEntry& feature : type.features) {
            if (!feature.listed)
                continue;
            char name[32];
            // Cuts and pads each name to 21 characters so the ranges line up in one column.
            std::snprintf(name, sizeof name, "%-21.21s", feature.name);
            text += "   ";
            text += name;
            text += "   ";
            text += PrintedRange(feature.rangeText);
            text += "\r\n";
        }
        text += "\r\n";
    }
    // Each card type ends with an extra CR LF, and with two card types the text always holds those
    // two characters to remove.
    text.resize(text.size() - 2); // the list ends with its last feature line, not an empty line
    return text;
}

} // namespace

std::vector<VersionRange> ParseVersionRanges(std::string_view text)
{
    // Texts are compared whole; "None" yields no range, so the feature matches no version.
    if (text == "None")
        return {};
    if (text == "All")
        return {{kLowestVersion, kHighestVersion}};
    std::vector<VersionRange> ranges;
    while (true) {
        const std::size_t comma = text.find(',');
        // substr with npos takes the rest, so the last piece needs no special case; "-4.49, 4.59-"
        // gives {0, 449} and {459, 9999}, the space after the comma skipped by readNumber.
        ranges.push_back(ParseRangePiece(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return ranges;
        text.remove_prefix(comma + 1);
    }
}

bool FeatureSupported(std::uint8_t cardType, FirmwareVersion version, int feature)
{
    const auto& table = ParsedTable();
    const auto type = std::find_if(table.begin(), table.end(),
                                   [cardType](const ParsedCardType& entry) { return entry.cardType == cardType; });
    if (type == table.end())
        return false;
    const auto found = std::find_if(type->features.begin(), type->features.end(),
                                    [feature](const ParsedFeature& entry) { return entry.number == feature; });
    if (found == type->features.end())
        return false;
    // Example: FH firmware 4.86 is 486, inside feature 17's range {102, 486}, so the DLP protocol
    // applies; 4.87 falls outside it.
    const int number = version.Number();
    return std::any_of(found->ranges.begin(), found->ranges.end(),
                       [number](const VersionRange& range) { return range.Low <= number && number <= range.High; });
}

const std::string& FeaturesListText()
{
    // Like ParsedTable, built on first use only.
    static const std::string text = BuildFeaturesListText();
    return text;
}

} // namespace kolvra
