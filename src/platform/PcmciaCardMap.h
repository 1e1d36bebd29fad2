#pragma once

#include "protocol/LittleEndian.h"

#include <cstdint>

// What the PCMCIA card driver and the OEM card's firmware agree on: the driver's control
// requests, the card's byte registers and the places in card memory that both sides use.
// The host side (CPcmciaDriver) and the virtual device both rely on exactly these values.
namespace kolvra::pcmcia {

// Control request codes (device type 0x22, buffered transfer).
inline constexpr std::uint32_t kRequestCardQuery = 0x226020;   // in: u8 mode; out: u8 type
inline constexpr std::uint32_t kRequestReadReg = 0x226018;     // in: header; out: count bytes
inline constexpr std::uint32_t kRequestWriteReg = 0x22A01C;    // in: header + count bytes
inline constexpr std::uint32_t kRequestEnableFlash = 0x22A028; // no buffers
inline constexpr std::uint32_t kRequestFlashGeometry = 0x226024; // in: 8 reserved; out: 8
inline constexpr std::uint32_t kRequestEraseSector = 0x22E00C; // in: u32 card address
inline constexpr std::uint32_t kRequestProgramByte = 0x22A010; // in: u32 address, u8 value, 3 reserved

// Register request header: u8 register, u8 0, 2 reserved bytes, u32 count (little-endian).
inline constexpr std::uint32_t kRegHeaderSize = 8;
// A single-byte register write carries its value padded to a 32-bit field.
inline constexpr std::uint32_t kSingleRegWriteSize = 12;
inline constexpr std::uint32_t kGeometrySize = 8;    // u32 sector size, 2 reserved, s8 count, s8 type
inline constexpr std::uint32_t kProgramByteSize = 8; // u32 address, u8 value, 3 reserved

// Card query answers. Any other byte is a card type; these three are the known ones.
inline constexpr std::uint8_t kNoCardA = 0xFE;
inline constexpr std::uint8_t kNoCardB = 0xFF;
inline constexpr std::uint8_t kCardType20 = 0x20;
inline constexpr std::uint8_t kCardType31 = 0x31;
inline constexpr std::uint8_t kCardType61 = 0x61;

// Card registers.
inline constexpr int kRegStatus = 0;     // bit 5 card ready, bit 2 host interface halted
inline constexpr int kRegConfig = 1;     // bit 5 enables the host interface
inline constexpr int kRegPage = 2;       // window page, cards other than 0x31/0x61
inline constexpr int kRegCommand = 3;    // 4 resets the host interface, 3 prepares re-enabling
inline constexpr int kRegAddressLow = 4; // address bits 0-7
inline constexpr int kRegAddressHigh = 5; // address bits 8-14
inline constexpr int kRegData = 6;       // card memory at the window address, auto-increment
inline constexpr int kRegWidePage = 8;   // window page for cards 0x31 and 0x61
inline constexpr int kRegisterCount = 9;

inline constexpr std::uint8_t kStatusReady = 0x20;
inline constexpr std::uint8_t kStatusInterfaceHalted = 0x04;
inline constexpr std::uint8_t kConfigInterfaceEnable = 0x20;
inline constexpr std::uint8_t kCommandResetInterface = 4;
inline constexpr std::uint8_t kCommandEnableInterface = 3;

// Card memory: 1 MiB, RAM below 0x80000 and flash above; seen through a 32 KB window.
inline constexpr std::uint32_t kCardMemorySize = 0x100000;
inline constexpr std::uint32_t kFlashBase = 0x80000;
inline constexpr std::uint32_t kWindowSize = 0x8000;
inline constexpr std::uint32_t kMacAddress = 0xF0000;

// AMD-style flash command addresses as card addresses.
inline constexpr std::uint32_t kFlashUnlock1 = 0x85555;
inline constexpr std::uint32_t kFlashUnlock2 = 0x82AAA;
inline constexpr std::uint8_t kFlashReset = 0xF0;
inline constexpr std::uint8_t kFlashPollDone = 0x80;     // data polling: erased bit reads 1
inline constexpr std::uint8_t kFlashPollTimeLimit = 0x20; // the flash exceeded its time limit
inline constexpr std::uint8_t kFlashPollToggle = 0x40;

// The two byte rings: each described by four little-endian u16 fields (start, size, write
// index, read index). The host writes the host-to-card ring and reads the card-to-host ring.
inline constexpr std::uint32_t kHostToCardRing = 0x200;
inline constexpr std::uint32_t kCardToHostRing = 0x208;
inline constexpr std::uint32_t kRingStartField = 0;
inline constexpr std::uint32_t kRingSizeField = 2;
inline constexpr std::uint32_t kRingWriteField = 4;
inline constexpr std::uint32_t kRingReadField = 6;
inline constexpr std::uint32_t kRingDescriptorSize = 8;

// One ring as its descriptor states it.
struct RingDescriptor {
    std::uint16_t start, size, write, read;

    // Usable only with a power-of-two size and both indices inside it; anything else would make
    // either side read or write outside the ring's storage.
    bool Intact() const { return size != 0 && (size & (size - 1)) == 0 && write < size && read < size; }
    std::uint16_t Next(std::uint16_t index) const { return std::uint16_t((index + 1) & (size - 1)); }
    bool Empty() const { return write == read; }
    bool Full() const { return Next(write) == read; }
};

// The descriptor's kRingDescriptorSize bytes as they lie in card memory.
inline RingDescriptor DecodeRing(const std::uint8_t* fields)
{
    return {LoadLe16(fields + kRingStartField), LoadLe16(fields + kRingSizeField),
            LoadLe16(fields + kRingWriteField), LoadLe16(fields + kRingReadField)};
}
inline void EncodeRing(const RingDescriptor& ring, std::uint8_t* fields)
{
    StoreLe16(fields + kRingStartField, ring.start);
    StoreLe16(fields + kRingSizeField, ring.size);
    StoreLe16(fields + kRingWriteField, ring.write);
    StoreLe16(fields + kRingReadField, ring.read);
}
// Set to 1 by the host once the host-to-card ring has drained, before it writes a new block.
inline constexpr std::uint32_t kHostFlag = 0x21A;

} // namespace kolvra::pcmcia
