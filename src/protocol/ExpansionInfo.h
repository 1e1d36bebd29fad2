#pragma once

// Expansion information: the list of 48-byte entries a card sends about its firmware blocks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kolvra {

inline constexpr std::size_t kExpansionEntrySize = 48;

struct ExpansionEntry {
    std::string BlockName; // up to 24 characters; never empty in a parsed list
    std::uint16_t Segment = 0;
    std::uint16_t Length = 0; // in 16-byte units
    std::string Version;      // up to 20 characters

    std::string SegmentText() const; // "%04X"
    std::string LengthText() const;  // the length in bytes, "%05X"

    bool operator==(const ExpansionEntry&) const = default;
};

// The entries of received expansion information. The list ends at an entry whose first byte is
// 0 or at the end of the data; a last entry cut short by the end of the data is not taken.
std::vector<ExpansionEntry> ParseExpansionInfo(const std::uint8_t* data, std::size_t length);

// Appends one entry in its 48-byte form (texts cut to their fields and padded with NUL bytes).
void AppendExpansionEntry(std::vector<std::uint8_t>& data, const ExpansionEntry& entry);

} // namespace kolvra
