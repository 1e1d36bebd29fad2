/*
 * Tests the feature table. FeatureSupported answers whether a card type at a firmware version has
 * a numbered feature. ParseVersionRanges turns range texts such as "4.40-4.86, 4.90-5.00" into
 * numeric low-high pairs, and FeaturesListText prints the table for both card types. The support
 * cases sit on each side of range ends and gaps; unknown card types and out-of-range feature
 * numbers all answer false. Both the parsed table and the printed text are made on first use and
 * shared, so the last test reaches them from several threads at once.
 */
#include "protocol/FeatureTable.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace kolvra {
namespace {

struct SupportCase {
    int cardType;
    FirmwareVersion version;
    int feature;
    bool supported;
};

std::string CaseName(const SupportCase& c)
{
    // gtest names may hold only letters, digits and underscores, so a negative feature is spelled
    // out: feature -1 becomes "FeatureMinus1".
    const std::string feature = c.feature < 0 ? "Minus" + std::to_string(-c.feature) : std::to_string(c.feature);
    return "Type" + std::to_string(c.cardType) + "_V" + std::to_string(c.version.Number()) + "_Feature" + feature;
}

void PrintTo(const SupportCase& c, std::ostream* os)
{
    *os << CaseName(c);
}

class Support : public ::testing::TestWithParam<SupportCase> {};

TEST_P(Support, AnswersAtReleaseBoundaries)
{
    const SupportCase& c = GetParam();
    // The card type is narrowed to uint8_t, the type FeatureSupported takes, so 0xFF arrives
    // unchanged.
    EXPECT_EQ(FeatureSupported(std::uint8_t(c.cardType), c.version, c.feature), c.supported);
}

// Each boundary is tried from both sides, for example 4.44 inside "1.02-4.44" and 4.45 outside it.
// Version {0, 0} and {99, 99} fall in the open ends of "-4.49, 4.59-".
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Support,
    ::testing::Values(
        // Statistics end with 4.44; flashing the broadcast ESS ID starts with 4.43.
        SupportCase{0, {4, 44}, FeatureStatistics, true}, SupportCase{0, {4, 45}, FeatureStatistics, false},
        SupportCase{0, {4, 43}, FeatureFlashBroadcastEssId, true},
        SupportCase{0, {4, 42}, FeatureFlashBroadcastEssId, false},
        // Local firmware update: "-4.49, 4.59-".
        SupportCase{0, {0, 0}, FeatureLocalFirmwareUpdate, true},
        SupportCase{0, {4, 49}, FeatureLocalFirmwareUpdate, true},
        SupportCase{0, {4, 50}, FeatureLocalFirmwareUpdate, false},
        SupportCase{0, {4, 58}, FeatureLocalFirmwareUpdate, false},
        SupportCase{0, {4, 59}, FeatureLocalFirmwareUpdate, true},
        SupportCase{0, {99, 99}, FeatureLocalFirmwareUpdate, true},
        // SAR test on the FH card only in 5.01.
        SupportCase{0, {5, 0}, FeatureSarTest, false}, SupportCase{0, {5, 1}, FeatureSarTest, true},
        SupportCase{0, {5, 2}, FeatureSarTest, false},
        // Preferred BSS AP: no entry for type 0, "None" for type 1.
        SupportCase{0, {5, 1}, FeaturePreferredBssAp, false}, SupportCase{1, {1, 12}, FeaturePreferredBssAp, false},
        // The DS card can be configured from 1.10 on.
        SupportCase{1, {1, 9}, FeatureSupportedByKolvra, false},
        SupportCase{1, {1, 10}, FeatureSupportedByKolvra, true},
        SupportCase{1, {0, 0}, FeatureExtendedConfig, true}, SupportCase{0, {5, 5}, FeatureExtendedConfig, false},
        // Two ranges with a gap: "4.40-4.86, 4.90-5.00".
        SupportCase{0, {4, 86}, FeatureDhcpRemoteIpBug, true}, SupportCase{0, {4, 87}, FeatureDhcpRemoteIpBug, false},
        SupportCase{0, {4, 90}, FeatureDhcpRemoteIpBug, true}, SupportCase{0, {5, 1}, FeatureDhcpRemoteIpBug, false},
        SupportCase{1, {1, 11}, FeatureDhcpRemoteIpBug, true}, SupportCase{1, {1, 12}, FeatureDhcpRemoteIpBug, false},
        // Unknown card types, the end-of-list type and unknown feature numbers.
        SupportCase{2, {1, 12}, FeatureSupportedByKolvra, false},
        SupportCase{2, {4, 86}, FeatureBootp, false},
        SupportCase{0xFF, {1, 12}, FeatureSupportedByKolvra, false},
        SupportCase{0, {4, 86}, 0, false}, SupportCase{0, {4, 86}, 21, false},
        SupportCase{1, {1, 12}, -1, false}),
    [](const auto& info) { return CaseName(info.param); });

struct RangeCase {
    const char* text;
    std::vector<VersionRange> ranges;
};

void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class RangeText : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeText, ParsesToOrderedPairs)
{
    // Pairs stay in the order of the text, not sorted by version.
    EXPECT_EQ(ParseVersionRanges(GetParam().text), GetParam().ranges);
}

// Versions become major * 100 + minor: "1.02" is 102, "12.5" is 1205 because the minor part is
// read as a whole number, and "7" is 700. An open start is 0 and an open end is 9999; "All" is 0
// to 9999, "None" gives no pair, and one version gives an equal pair. Unreadable digits count as
// 0, so "x.y-" spans everything.
INSTANTIATE_TEST_SUITE_P(
    Texts, RangeText,
    ::testing::Values(RangeCase{"All", {{0, 9999}}}, RangeCase{"None", {}},
                      RangeCase{"1.02-4.44", {{102, 444}}}, RangeCase{"1.02-", {{102, 9999}}},
                      RangeCase{"-1.09", {{0, 109}}}, RangeCase{"5.01", {{501, 501}}},
                      RangeCase{"-4.49, 4.59-", {{0, 449}, {459, 9999}}},
                      RangeCase{"4.40-4.86, 4.90-5.00", {{440, 486}, {490, 500}}},
                      RangeCase{"4.90-5.00,4.40-4.86", {{490, 500}, {440, 486}}},
                      RangeCase{"12.5", {{1205, 1205}}}, RangeCase{"7", {{700, 700}}},
                      RangeCase{"x.y-", {{0, 9999}}}));

TEST(RangeText, OverlongNumbersDoNotOverflow)
{
    // Both parts have twenty digits; the low end must still come out above 9999 rather than wrap,
    // and the open end still gives 9999.
    const auto ranges = ParseVersionRanges("99999999999999999999.99999999999999999999-");
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_GT(ranges[0].Low, 9999);
    EXPECT_EQ(ranges[0].High, 9999);
}

// Printed ranges are spelled differently from parsed ones: "1.02-" prints as "1.02+" and "-4.49"
// as "Thru 4.49". The FH block has no Preferred BSS AP line because type 0 has no entry for it,
// and the DHCP remote IP entry tested above appears in neither block.
TEST(FeaturesListText, PrintsListedFeaturesOfBothCardTypes)
{
    // Names padded to 21 characters: every range starts in column 27.
    const std::vector<std::string> lines = {
        "Norvik OEM 1 & 2 mbit FH (802.11)",
        "   Supported by Kolvra     All",
        "   Statistics command      1.02-4.44",
        "   BOOTP                   1.02+",
        "   DHCP                    4.40+",
        "   Close if out of range   4.69+",
        "   Passthru command        None",
        "   Diversity = Sec. only   None",
        "   Flash brdcst ESS ID     4.43+",
        "   PSP mode 11             1.02+",
        "   Local firmware update   Thru 4.49, 4.59+",
        "   Cross-subnet TFTP upd   5.05+",
        "   Extended config data    None",
        "   Expansion info          None",
        "   SAR Test function       5.01",
        "",
        "Norvik OEM 11 mbit DS (802.11b)",
        "   Suported by Kolvra      1.10+",
        "   Statistics command      None",
        "   BOOTP                   All",
        "   DHCP                    All",
        "   Close if out of range   All",
        "   Passthru command        1.12+",
        "   Diversity = Sec. only   All",
        "   Flash brdcst ESS ID     All",
        "   PSP mode 11             None",
        "   Local firmware update   1.12+",
        "   Cross-subnet TFTP upd   1.12+",
        "   Extended config data    All",
        "   Preferred BSS AP ID     None",
        "   Expansion info          1.12+",
        "   SAR Test function       1.11+",
    };
    // Every line ends in CRLF, including the blank line between the blocks and the last line.
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\r\n";

    EXPECT_EQ(FeaturesListText(), expected);
    EXPECT_EQ(&FeaturesListText(), &FeaturesListText()); // one text, kept
    EXPECT_LT(FeaturesListText().size(), 4096u);
}

// Both the parse and the printed list are made on first use; threads that get there at the same
// moment must all see the finished table (run under ThreadSanitizer to see a race).
TEST(FeatureTableFirstUse, ConcurrentFirstQueriesAgree)
{
    constexpr int kThreads = 8;
    // Each thread counts the latch down once and waits, so no query starts until all eight are
    // ready, which makes the first-use calls overlap.
    std::latch start(kThreads);
    // Answers start at -1, so a thread that never stored its answer fails the check instead of
    // passing as a false answer.
    std::vector<int> answers(kThreads, -1);
    std::vector<const std::string*> texts(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // FH at 4.59 is inside "4.59+", so every answer must be 1; a thread that read a
            // half-built table could see 0 instead.
            answers[i] = FeatureSupported(kCardTypeFh, {4, 59}, FeatureLocalFirmwareUpdate) ? 1 : 0;
            texts[i] = &FeaturesListText();
        });
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(answers[i], 1);
        // Every thread must get the address of the same text object.
        EXPECT_EQ(texts[i], texts[0]);
    }
    EXPECT_FALSE(texts[0]->empty());
}

} // namespace
} // namespace kolvra
