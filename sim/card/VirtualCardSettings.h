#pragma once

#include "protocol/MacAddress.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace kolvra {

// Who a virtual card is: what its status record reports and what its configuration starts with.
struct VirtualCardSettings {
    std::uint8_t type = 1; // 0: 1/2 Mbit FH card, 1: 11 Mbit DS card
    std::uint8_t firmwareMajor = 1;
    std::uint8_t firmwareMinor = 12;
    MacAddress mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x01};
    std::array<std::uint8_t, 4> ip = {10, 0, 0, 101}; // first octet first
    std::string name = "SIMCARD";                     // unit name, at most 15 characters kept
};

// The firmware releases a card of each type gets unless told otherwise: releases that offer the
// operations the utility drives on that type (statistics on the FH card; extended configuration,
// expansion information and the SAR test on the DS card).
VirtualCardSettings DefaultVirtualCardSettings(std::uint8_t type);

// How long a card takes for what it does on its own, on the carrier's clock. The defaults are
// what a real card takes; tests shorten them.
struct VirtualCardTiming {
    std::chrono::milliseconds restartQuiet{1000};   // after a reset: deaf, then "#0001"
    std::chrono::milliseconds associateDelay{500};  // from "#0001" to "#0002"
    std::chrono::milliseconds tftpTransfer{1500};   // fetching an image from a TFTP server
    std::chrono::milliseconds flashWrite{2000};     // writing a received image into flash
    std::chrono::milliseconds sarTestMinute{60000}; // one minute of a SAR test
};

// Faults a test switches on to see how the host copes with a misbehaving card. Counts apply to
// the next replies (answers to requests; run-time messages are not replies) and run down.
struct VirtualCardFaults {
    int dropReplies = 0;                     // replies that are never sent
    std::chrono::milliseconds replyDelay{0}; // added to every reply while set
    int alteredConfigAcks = 0;               // acknowledgements carrying a different configuration
    int corruptFramings = 0;                 // replies the carrier sends with broken framing
    int wrongLengths = 0;                    // replies whose header announces one payload byte more
    bool answerOnlyDiscovery = false;        // listed by discovery, then silent to every other request
    // Local updates whose image passes the card's checks but cannot be written: the card
    // acknowledges the last block, is busy for the flash write, then reports "#0026" and goes on
    // with its old firmware.
    int flashWriteFailures = 0;
};

} // namespace kolvra
