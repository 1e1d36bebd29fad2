#pragma once

// The status record a card sends in answer to a status request: 71 bytes that identify the card
// at discovery (type, addresses, version texts, name).

#include "protocol/FirmwareVersion.h"
#include "protocol/RecordField.h"

#include <cstddef>
#include <cstdint>

namespace kolvra {

inline constexpr std::size_t kStatusRecordSize = 71;

namespace Status {
inline constexpr ByteField CardType{1};
inline constexpr MacField CardMacAddr{2};
inline constexpr Ipv4Field CardIpAddr{8};
inline constexpr TextField FirmwareVersionText{12, 16, TextFill::PadWithNul};
// Holds the release as "major.minor" from its 8th character on, e.g. "Version 4.86".
inline constexpr TextField SoftwareVersionText{28, 16, TextFill::PadWithNul};
inline constexpr TextField CardName{44, 16, TextFill::PadWithNul};
inline constexpr ByteField Marker{64}; // 0 makes the card list mark the card with "*"
} // namespace Status

class StatusRecord : public FixedRecord<kStatusRecordSize> {
public:
    // Reads the two decimal numbers "%d.%d" that start 8 characters into the software version
    // text. A number that cannot be read, or does not fit a byte, leaves its part of version as
    // it was. Returns how many numbers were taken (0, 1 or 2).
    int ReadVersion(FirmwareVersion& version) const;

    // Writes the software version text "Version %d.%.2d", which ReadVersion reads back.
    void SetSoftwareVersion(FirmwareVersion version);
};

// True when a card's new status says nothing new: the same IPv4 address, marker byte and the
// three texts (each up to its NUL). Other bytes may differ.
bool SameStatusParameters(const StatusRecord& a, const StatusRecord& b);

} // namespace kolvra
