#pragma once

#include "protocol/FirmwareVersion.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kolvra {

// How the virtual card recognises its own firmware in an image loaded by a local update (the
// convention is ours; README describes it). The image ends with a 16-byte trailer:
//
//   offset  size  content
//   0       4     "KVFW"
//   4       1     firmware major version
//   5       1     firmware minor version (1.20 is 1 and 20)
//   6       2     0
//   8       4     the whole image's length in bytes, trailer included (little-endian)
//   12      4     CRC-32 (as zlib and gzip compute it) of every image byte before this field
//                 (little-endian)
//
// Whatever comes before the trailer is the firmware proper and may be anything.
inline constexpr std::size_t kVirtualFirmwareTrailerSize = 16;

enum class VirtualFirmwareCheck {
    Valid,
    NotFirmware,  // no trailer, or a CRC that does not match the bytes: damaged or foreign
    WrongLength,  // the trailer names another length than the bytes received: data lost or added
};

struct VirtualFirmwareVerdict {
    VirtualFirmwareCheck check = VirtualFirmwareCheck::NotFirmware;
    FirmwareVersion version; // valid images only
};

VirtualFirmwareVerdict CheckVirtualFirmware(std::span<const std::uint8_t> image);

// body followed by the trailer for version: an image the virtual card accepts.
std::vector<std::uint8_t> MakeVirtualFirmware(std::span<const std::uint8_t> body, FirmwareVersion version);

} // namespace kolvra
