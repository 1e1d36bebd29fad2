/*
 * Builds and checks the trailer that marks an image as firmware for the virtual card, using the
 * layout in VirtualFirmware.h. MakeVirtualFirmware appends the trailer, holding the image's length
 * and a CRC-32 over the body and the first 12 trailer bytes. CheckVirtualFirmware tests the magic,
 * then the length, then the CRC, so a well-formed image of the wrong size is reported as
 * WrongLength rather than NotFirmware.
 */
#include "sim/card/VirtualFirmware.h"

#include "protocol/LittleEndian.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace kolvra {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'K', 'V', 'F', 'W'};
// Offsets are counted from the trailer's first byte; bytes 6 and 7 stay zero.
constexpr std::size_t kMajorAt = 4;
constexpr std::size_t kMinorAt = 5;
constexpr std::size_t kLengthAt = 8;
constexpr std::size_t kCrcAt = 12;

std::uint32_t Crc32(std::span<const std::uint8_t> bytes)
{
    // Images are at most 512 KiB, well inside zlib's length type.
    return std::uint32_t(crc32(crc32(0, nullptr, 0), bytes.data(), uInt(bytes.size())));
}

} // namespace

VirtualFirmwareVerdict CheckVirtualFirmware(std::span<const std::uint8_t> image)
{
    if (image.size() < kVirtualFirmwareTrailerSize)
        return {};
    const std::uint8_t* trailer = image.data() + image.size() - kVirtualFirmwareTrailerSize;
    if (!std::equal(kMagic.begin(), kMagic.end(), trailer))
        return {};
    // The count before the bytes: data lost or added on the way is a wrong length.
    if (LoadLe32(trailer + kLengthAt) != image.size())
        return {VirtualFirmwareCheck::WrongLength, {}};
    // Example: a 100-byte body gives a 116-byte image, and the CRC covers its first 112 bytes, up
    // to the CRC field itself.
    std::size_t covered = image.size() - kVirtualFirmwareTrailerSize + kCrcAt;
    if (Crc32(image.first(covered)) != LoadLe32(trailer + kCrcAt))
        return {};
    return {VirtualFirmwareCheck::Valid, {trailer[kMajorAt], trailer[kMinorAt]}};
}

std::vector<std::uint8_t> MakeVirtualFirmware(std::span<const std::uint8_t> body, FirmwareVersion version)
{
    std::vector<std::uint8_t> image(body.begin(), body.end());
    std::uint8_t trailer[kVirtualFirmwareTrailerSize] = {};
    std::copy(kMagic.begin(), kMagic.end(), trailer);
    trailer[kMajorAt] = version.Major;
    trailer[kMinorAt] = version.Minor;
    // The stored length counts the trailer, so it equals image.size() once all 16 trailer bytes
    // are appended.
    StoreLe32(trailer + kLengthAt, std::uint32_t(image.size() + kVirtualFirmwareTrailerSize));
    // Only the first 12 trailer bytes go in before the CRC is computed, because the CRC covers
    // them too.
    image.insert(image.end(), trailer, trailer + kCrcAt);
    std::uint8_t crc[4];
    StoreLe32(crc, Crc32(image));
    image.insert(image.end(), crc, crc + 4);
    return image;
}

} // namespace kolvra
