/*
 * Checks the statistics record. Its counters are little-endian 16-bit words at fixed offsets, and
 * a six-byte access point address sits at offsets 64 to 69. The published counter list names every
 * word outside that address exactly once. Input shorter than the full record is refused and leaves
 * the record as it was.
 */
#include "protocol/StatsRecord.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kolvra {
namespace {

TEST(StatsRecord, CountersAreLittleEndianWordsAtTheirOffsets)
{
    std::vector<std::uint8_t> bytes(kStatsRecordSize, 0);
    bytes[46] = 0x03; // usNumAp
    bytes[0] = 0x34;  // seconds of operation 0x1234
    bytes[1] = 0x12;
    bytes[86] = 0xFF; // usErrNoBuf, the last counter
    bytes[87] = 0xEE;
    const std::uint8_t ap[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::copy(std::begin(ap), std::end(ap), bytes.begin() + 64);

    StatsRecord stats;
    // Store reports how many bytes it took, 88 for a full record; the reads below assume it
    // succeeded.
    ASSERT_EQ(stats.Store(bytes.data(), bytes.size()), 88);
    EXPECT_EQ(stats.Get<Stats::usNumAp>(), 0x0003);
    EXPECT_EQ(stats.Get<Stats::usSecondsOfOperation>(), 0x1234);
    EXPECT_EQ(stats.Get<Stats::usErrNoBuf>(), 0xEEFF);
    EXPECT_EQ(MacAddressText(stats.Get<Stats::ApMacAddr>()), "00:11:22:33:44:55");
    // This counter's bytes stay zero in the buffer, so it reads as zero.
    EXPECT_EQ(stats.Get<Stats::usApRssI>(), 0);
}

TEST(StatsRecord, CounterListCoversEveryWordButTheApAddressOnce)
{
    const auto counters = StatsRecord::Counters();
    ASSERT_EQ(counters.size(), 41u);
    std::set<std::size_t> offsets;
    for (const StatsCounter& counter : counters) {
        // Every counter must start on an even offset and lie outside the address bytes 64 to 69.
        EXPECT_EQ(counter.Field.offset % 2, 0u) << counter.Label;
        EXPECT_FALSE(counter.Field.offset >= 64 && counter.Field.offset < 70) << counter.Label;
        offsets.insert(counter.Field.offset);
    }
    // 41 distinct offsets for 41 counters means no two counters share a word, and the highest, 86,
    // is the last word of the 88 bytes.
    EXPECT_EQ(offsets.size(), 41u);
    EXPECT_EQ(*offsets.rbegin(), 86u);

    std::vector<std::uint8_t> bytes(kStatsRecordSize, 0);
    bytes[46] = 0x03;
    StatsRecord stats;
    stats.Store(bytes.data(), bytes.size());
    for (const StatsCounter& counter : counters)
        EXPECT_EQ(stats.Counter(counter), std::string(counter.Label) == "usNumAp" ? 3 : 0) << counter.Label;
    EXPECT_STREQ(counters.front().Label, "Seconds of Operation");
    EXPECT_STREQ(counters[14].Label, "Buffer Not Available");
}

TEST(StatsRecord, ShortStatisticsAreRefused)
{
    // 87 bytes is one short of a full record; the 0x11 fill would show up in the record if any of
    // it were copied.
    std::vector<std::uint8_t> bytes(87, 0x11);
    StatsRecord stats;
    EXPECT_EQ(stats.Store(bytes.data(), bytes.size()), kRecordTruncated);
    EXPECT_EQ(stats, StatsRecord{});
}

} // namespace
} // namespace kolvra
