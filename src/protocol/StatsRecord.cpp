/*
 * Lists the 16-bit statistics counters in record order, each with the label it is displayed under.
 * A compile-time check proves every one of them lies inside the 88-byte record, and Counter reads
 * any one of them from the record bytes. The MAC field at offset 64 is not in the list, because
 * the list holds only Word16Field entries.
 */
#include "protocol/StatsRecord.h"

#include <algorithm>

namespace kolvra {

namespace {

using namespace Stats;

constexpr StatsCounter kCounters[] = {
    {"Seconds of Operation", usSecondsOfOperation},
    {"Packets Received", usPacketsReceived},
    {"Unbufferable Packets", usUnbufferablePackets},
    {"Packets Transmitted", usPacketsTransmitted},
    {"Discarded Packets", usDiscardedPackets},
    {"Frame RX Okay", usFramesReceived},
    {"Frame TX Okay", usFramesTransmitted},
    {"Interrupts", usInterrupts},
    {"Invalid Packet", usInvalidPackets},
    {"Serial Comm Error", usSerialCommErrors},
    {"Buffer Overflow", usBufferOverflows},
    {"Overrun Error", usOverrunErrors},
    {"Framing Error", usFramingErrors},
    {"Parity Error", usParityErrors},
    {"Buffer Not Available", usBufferNotAvailable},
    {"usOpenCall", usOpenCall},
    {"usOpenListen", usOpenListen},
    {"usOpenOK", usOpenOK},
    {"usOpenErr1", usOpenErr1},
    {"usWriteErr1", usWriteErr1},
    {"usClosed", usClosed},
    {"usTimeout", usTimeout},
    {"usSerialXchar", usSerialXchar},
    {"usNumAp", usNumAp},
    {"ausRoam1", ausRoam1},
    {"ausRoam2", ausRoam2},
    {"ausRoam3", ausRoam3},
    {"ausRoam4", ausRoam4},
    {"ausRoam5", ausRoam5},
    {"ausRoam6", ausRoam6},
    {"ausRoam7", ausRoam7},
    {"ausRoam8", ausRoam8},
    {"usApRssI", usApRssI},
    {"usSpare3", usSpare3},
    {"usSpare4", usSpare4},
    {"usMacTx", usMacTx},
    {"usMacRx", usMacRx},
    {"usTxRetry", usTxRetry},
    {"usDupRx", usDupRx},
    {"usNumBufs", usNumBufs},
    {"usErrNoBuf", usErrNoBuf},
};

// std::all_of is constexpr, so this check runs during compilation, and a counter offset past byte
// 86 stops the build.
static_assert(std::all_of(std::begin(kCounters), std::end(kCounters),
                          [](const StatsCounter& counter) {
                              return counter.Field.offset + counter.Field.width <= kStatsRecordSize;
                          }),
              "every counter lies inside the record");

} // namespace

// The span refers to a static array and stays valid for the whole program.
std::span<const StatsCounter> StatsRecord::Counters()
{
    return kCounters;
}

std::uint16_t StatsRecord::Counter(const StatsCounter& counter) const
{
    // Reads a little-endian word at the counter's offset; any StatsCounter works, not only the
    // ones from Counters().
    return ReadField(Data(), counter.Field);
}

} // namespace kolvra
