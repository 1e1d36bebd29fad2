/*
 * Reads and writes the 48-byte entries of expansion information through the field descriptors
 * below, and formats an entry's segment and length as hex text. ParseExpansionInfo walks the data
 * in whole entries and AppendExpansionEntry grows a byte vector by one entry, both through the
 * same descriptors, so the two directions share one layout.
 */
#include "protocol/ExpansionInfo.h"

#include "protocol/RecordField.h"

#include <cstdio>

namespace kolvra {

namespace {

constexpr TextField kBlockName{0, 24, TextFill::PadWithNul};
constexpr Word16Field kSegment{24};
constexpr Word16Field kLength{26};
constexpr TextField kVersion{28, 20, TextFill::PadWithNul};

// The four fields fill the 48 bytes exactly: 24 + 2 + 2 + 20.
static_assert(kVersion.offset + kVersion.width == kExpansionEntrySize);

constexpr unsigned kLengthUnit = 16;

std::string HexText(const char* format, unsigned value)
{
    char text[12];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string ExpansionEntry::SegmentText() const
{
    return HexText("%04X", Segment);
}

std::string ExpansionEntry::LengthText() const
{
    // Length counts 16-byte units, so a Length of 0x1000 prints as "10000"; the largest, 0xFFFF,
    // gives 0xFFFF0, still five digits.
    return HexText("%05X", unsigned(Length) * kLengthUnit);
}

std::vector<ExpansionEntry> ParseExpansionInfo(const std::uint8_t* data, std::size_t length)
{
    std::vector<ExpansionEntry> entries;
    if (data == nullptr)
        return entries;
    // Offset grows only while a whole entry remains, so length - offset cannot wrap below zero;
    // 100 bytes give at most two entries and the last 4 bytes are skipped.
    for (std::size_t offset = 0; length - offset >= kExpansionEntrySize; offset += kExpansionEntrySize) {
        const std::uint8_t* entry = data + offset;
        if (entry[0] == 0)
            break;
        entries.push_back({ReadField(entry, kBlockName), ReadField(entry, kSegment), ReadField(entry, kLength),
                           ReadField(entry, kVersion)});
    }
    return entries;
}

void AppendExpansionEntry(std::vector<std::uint8_t>& data, const ExpansionEntry& entry)
{
    const std::size_t start = data.size();
    data.resize(start + kExpansionEntrySize);
    std::uint8_t* bytes = data.data() + start;
    WriteField(bytes, kBlockName, entry.BlockName);
    WriteField(bytes, kSegment, entry.Segment);
    WriteField(bytes, kLength, entry.Length);
    WriteField(bytes, kVersion, entry.Version);
}

} // namespace kolvra
