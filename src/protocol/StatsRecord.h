/*
 * Gives each field of the statistics record its byte offset and type, and sets the record's size,
 * which is the layout StatsRecord reads through FixedRecord. Counters are 2 bytes each and follow
 * one another with no gaps, except for the 6-byte MAC field that sits between the roaming counters
 * and the RSSI counter.
 */
#pragma once

// A card's statistics: 41 counters of 16 bits and the MAC address of its access point, 88 bytes.

#include "protocol/RecordField.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kolvra {

// 41 counters of 2 bytes plus a 6-byte MAC address: 82 + 6 = 88.
inline constexpr std::size_t kStatsRecordSize = 88;

namespace Stats {
// Offsets rise by 2 from 0 to 62 for the first 32 counters.
inline constexpr Word16Field usSecondsOfOperation{0};
inline constexpr Word16Field usPacketsReceived{2};
inline constexpr Word16Field usUnbufferablePackets{4};
inline constexpr Word16Field usPacketsTransmitted{6};
inline constexpr Word16Field usDiscardedPackets{8};
inline constexpr Word16Field usFramesReceived{10};
inline constexpr Word16Field usFramesTransmitted{12};
inline constexpr Word16Field usInterrupts{14};
inline constexpr Word16Field usInvalidPackets{16};
inline constexpr Word16Field usSerialCommErrors{18};
inline constexpr Word16Field usBufferOverflows{20};
inline constexpr Word16Field usOverrunErrors{22};
inline constexpr Word16Field usFramingErrors{24};
inline constexpr Word16Field usParityErrors{26};
inline constexpr Word16Field usBufferNotAvailable{28};
inline constexpr Word16Field usOpenCall{30};
inline constexpr Word16Field usOpenListen{32};
inline constexpr Word16Field usOpenOK{34};
inline constexpr Word16Field usOpenErr1{36};
inline constexpr Word16Field usWriteErr1{38};
inline constexpr Word16Field usClosed{40};
inline constexpr Word16Field usTimeout{42};
inline constexpr Word16Field usSerialXchar{44};
inline constexpr Word16Field usNumAp{46};
inline constexpr Word16Field ausRoam1{48};
inline constexpr Word16Field ausRoam2{50};
inline constexpr Word16Field ausRoam3{52};
inline constexpr Word16Field ausRoam4{54};
inline constexpr Word16Field ausRoam5{56};
inline constexpr Word16Field ausRoam6{58};
inline constexpr Word16Field ausRoam7{60};
inline constexpr Word16Field ausRoam8{62};
// The MAC field occupies bytes 64 to 69, so the next counter starts at 70.
inline constexpr MacField ApMacAddr{64};
inline constexpr Word16Field usApRssI{70};
inline constexpr Word16Field usSpare3{72};
inline constexpr Word16Field usSpare4{74};
inline constexpr Word16Field usMacTx{76};
inline constexpr Word16Field usMacRx{78};
inline constexpr Word16Field usTxRetry{80};
inline constexpr Word16Field usDupRx{82};
inline constexpr Word16Field usNumBufs{84};
// The last counter occupies bytes 86 and 87, which ends exactly at the record size of 88.
inline constexpr Word16Field usErrNoBuf{86};
} // namespace Stats

// A counter with the label it is shown under.
struct StatsCounter {
    // In the shown list, this points at a string literal, so it never needs freeing.
    const char* Label;
    Word16Field Field;
};

// Store, Get, Data and the compile-time bounds checks all come from FixedRecord, sized at 88
// bytes.
class StatsRecord : public FixedRecord<kStatsRecordSize> {
public:
    // All 41 counters in record order, for views that list them.
    static std::span<const StatsCounter> Counters();

    // The value of one of Counters().
    std::uint16_t Counter(const StatsCounter& counter) const;
};

} // namespace kolvra
