/*
 * Tests the code that wraps a message in a network frame for sending and finds it again on
 * receipt. BuildNetFrame writes the destination, the source, the 0x88B5 type and the message into
 * a caller's buffer in one of three layouts: Ethernet II, 802.3 with a SNAP header, or Token Ring.
 * It returns the frame length or NetFrameTooBig. ParseNetFrame reads a received frame for the
 * adapter's medium into a ReceivedFrame whose message and routing field are spans into the input,
 * and returns Wnmp, OtherType or Truncated. WithoutFramePadding trims what follows a message, and
 * LogRoutingField logs a Token Ring routing field only when one is present.
 */
#include "protocol/NetFrame.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kolvra;
using kolvra::test::LogCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

using Bytes = std::vector<std::uint8_t>;

const MacAddress Broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const MacAddress Host = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacAddress Card = {0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56};
// Card with the bit order of each byte reversed: 0x02 (00000010) becomes 0x40 (01000000) and 0xC1
// becomes 0x83, while 0x5A reads the same both ways.
const MacAddress CardReversed = {0x40, 0x5A, 0x83, 0x48, 0x2C, 0x6A};
const Bytes DiscoveryQuery = {0x00, 0xA7, 0x00, 0x01, 0x00, 0x00};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Mac(const MacAddress& address)
{
    return Bytes(address.begin(), address.end());
}

// The SNAP bytes that come before the type in 802.3 and Token Ring frames.
const Bytes Snap = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
const Bytes WnmpType = {0x88, 0xB5};

Bytes Build(FrameLayout layout, const MacAddress& destination, const MacAddress& source, const Bytes& message)
{
    std::array<std::uint8_t, MaxNetFrameSize> buffer{};
    int length = BuildNetFrame(layout, destination, source, message, buffer);
    // A refused frame gives an empty vector, which no expected frame equals.
    return length < 0 ? Bytes{} : Bytes(buffer.begin(), buffer.begin() + length);
}

Bytes ToVector(std::span<const std::uint8_t> bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

TEST(NetFrame, DiscoveryQueryInEachLayoutByteForByte)
{
    EXPECT_THAT(Build(FrameLayout::EthernetII, Broadcast, Host, DiscoveryQuery),
                ElementsAreArray(Concat({Mac(Broadcast), Mac(Host), WnmpType, DiscoveryQuery})));
    // Length 0x000E counts 6 SNAP bytes, 2 type bytes and the 6-byte message.
    EXPECT_THAT(Build(FrameLayout::Ieee8023Snap, Broadcast, Host, DiscoveryQuery),
                ElementsAreArray(Concat({Mac(Broadcast), Mac(Host), {0x00, 0x0E}, Snap, WnmpType, DiscoveryQuery})));
    // Token Ring: destination bit-reversed, source as the adapter reports it, no routing field.
    EXPECT_THAT(Build(FrameLayout::TokenRing, Card, Host, DiscoveryQuery),
                ElementsAreArray(Concat({{0x10, 0x40}, Mac(CardReversed), Mac(Host), Snap, WnmpType, DiscoveryQuery})));
}

TEST(NetFrame, RefusesAMessageThatDoesNotFitRatherThanCuttingIt)
{
    // Ethernet II adds 14 header bytes, so 2034 + 14 = 2048 is the largest accepted frame and 2035
    // is one byte over. The 22-byte SNAP and Token Ring headers leave room for 2026. A 6-byte
    // message needs 14 + 6 = 20 bytes, so a 19-byte buffer is refused.
    struct Case {
        FrameLayout layout;
        std::size_t messageSize;
        std::size_t bufferSize;
        int expected;
    } cases[] = {
        {FrameLayout::EthernetII, 2034, 2048, 2048},   {FrameLayout::EthernetII, 2035, 2048, NetFrameTooBig},
        {FrameLayout::Ieee8023Snap, 2026, 2048, 2048}, {FrameLayout::Ieee8023Snap, 2027, 2048, NetFrameTooBig},
        {FrameLayout::TokenRing, 2026, 2048, 2048},    {FrameLayout::TokenRing, 2027, 2048, NetFrameTooBig},
        // The limit holds even when the caller's buffer is larger, and a smaller buffer is respected.
        {FrameLayout::EthernetII, 2035, 4096, NetFrameTooBig}, {FrameLayout::EthernetII, 6, 19, NetFrameTooBig},
        {FrameLayout::EthernetII, 6, 20, 20},
    };
    for (const Case& c : cases) {
        // The 0xEE fill shows whether a refused call wrote anything.
        Bytes buffer(c.bufferSize, 0xEE);
        Bytes message(c.messageSize, 0x42);
        EXPECT_EQ(BuildNetFrame(c.layout, Card, Host, message, buffer), c.expected)
            << int(c.layout) << " " << c.messageSize << " into " << c.bufferSize;
        if (c.expected < 0) {
            EXPECT_THAT(buffer, ElementsAreArray(Bytes(c.bufferSize, 0xEE))) << "written although refused";
        }
    }
}

TEST(NetFrame, EightOhTwoThreeLengthCountsSnapHeaderAndType)
{
    Bytes frame = Build(FrameLayout::Ieee8023Snap, Card, Host, Bytes(300, 0x01));
    // The 22-byte header plus the 300-byte message gives 322.
    ASSERT_THAT(frame, SizeIs(322));
    // The length field is big-endian: 308 is 0x0134.
    EXPECT_EQ(frame[12], 0x01);
    EXPECT_EQ(frame[13], 0x34); // 300 + 8
}

struct ParseCase {
    const char* name;
    AdapterMedium medium;
    Bytes frame;
    FrameParse result;
    MacAddress destination, source;
    Bytes message;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetFrameParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NetFrameParse, FindsAddressesAndMessage)
{
    const ParseCase& c = GetParam();
    // An exactly sized copy, so reading past the end would show under AddressSanitizer.
    Bytes frame = c.frame;
    ReceivedFrame parsed;
    ASSERT_EQ(ParseNetFrame(c.medium, frame, parsed), c.result);
    // The other results promise nothing about the parsed fields, so nothing more is checked.
    if (c.result != FrameParse::Wnmp)
        return;
    EXPECT_EQ(parsed.destination, c.destination);
    EXPECT_EQ(parsed.source, c.source);
    EXPECT_THAT(ToVector(parsed.message), ElementsAreArray(c.message));
    // None of the table's frames carries a routing field.
    EXPECT_FALSE(parsed.hasRoutingField);
}

const Bytes EthernetIIQuery = Concat({Mac(Broadcast), Mac(Card), WnmpType, DiscoveryQuery});
const Bytes SnapQuery = Concat({Mac(Broadcast), Mac(Card), {0x00, 0x0E}, Snap, WnmpType, DiscoveryQuery});
// A frame as the card sends it to the host: the destination is Host as is, and the source is the
// card's address bit-reversed.
const Bytes TokenRingQuery = Concat({{0x10, 0x40}, Mac(Host), Mac(CardReversed), Snap, WnmpType, DiscoveryQuery});

// HeaderOnly has just the 14 header bytes and gives Wnmp with an empty message. SnapWithoutType
// has 21 bytes: its SNAP header is complete but only one type byte is present. It is Truncated
// rather than read as type 0x000E.
INSTANTIATE_TEST_SUITE_P(
    Table, NetFrameParse,
    ::testing::Values(
        ParseCase{"EthernetII", AdapterMedium::Ethernet, EthernetIIQuery, FrameParse::Wnmp, Broadcast, Card, DiscoveryQuery},
        ParseCase{"Ieee8023Snap", AdapterMedium::Ethernet, SnapQuery, FrameParse::Wnmp, Broadcast, Card, DiscoveryQuery},
        // Minimum-size padding stays with the message; the header's length tells what is real.
        ParseCase{"PaddedToSixtyBytes", AdapterMedium::Ethernet, Concat({EthernetIIQuery, Bytes(40, 0)}),
                  FrameParse::Wnmp, Broadcast, Card, Concat({DiscoveryQuery, Bytes(40, 0)})},
        ParseCase{"HeaderOnly", AdapterMedium::Ethernet, Concat({Mac(Broadcast), Mac(Card), WnmpType}),
                  FrameParse::Wnmp, Broadcast, Card, {}},
        ParseCase{"OtherType", AdapterMedium::Ethernet, Concat({Mac(Broadcast), Mac(Card), {0x08, 0x00}, DiscoveryQuery}),
                  FrameParse::OtherType, {}, {}, {}},
        // Only the SNAP bytes make a frame 802.3: with one of them wrong, the length at 12 is
        // read as a type.
        ParseCase{"LengthWithoutSnapIsEthernetII", AdapterMedium::Ethernet,
                  Concat({Mac(Broadcast), Mac(Card), {0x00, 0x0E}, {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x01}, WnmpType, DiscoveryQuery}),
                  FrameParse::OtherType, {}, {}, {}},
        ParseCase{"SnapWithOtherType", AdapterMedium::Ethernet,
                  Concat({Mac(Broadcast), Mac(Card), {0x00, 0x0E}, Snap, {0x08, 0x06}, DiscoveryQuery}),
                  FrameParse::OtherType, {}, {}, {}},
        ParseCase{"ShorterThanEthernetHeader", AdapterMedium::Ethernet, Bytes(EthernetIIQuery.begin(), EthernetIIQuery.begin() + 13),
                  FrameParse::Truncated, {}, {}, {}},
        ParseCase{"SnapWithoutType", AdapterMedium::Ethernet, Bytes(SnapQuery.begin(), SnapQuery.begin() + 21),
                  FrameParse::Truncated, {}, {}, {}},
        ParseCase{"Empty", AdapterMedium::Ethernet, {}, FrameParse::Truncated, {}, {}, {}},
        // Token Ring: the source comes back bit-reversed, the destination as it was on the wire.
        ParseCase{"TokenRing", AdapterMedium::TokenRing, TokenRingQuery, FrameParse::Wnmp, Host, Card, DiscoveryQuery},
        ParseCase{"TokenRingOtherType", AdapterMedium::TokenRing,
                  Concat({{0x10, 0x40}, Mac(Host), Mac(CardReversed), Snap, {0x08, 0x00}, DiscoveryQuery}),
                  FrameParse::OtherType, {}, {}, {}},
        ParseCase{"TokenRingShorterThanHeader", AdapterMedium::TokenRing, Bytes(TokenRingQuery.begin(), TokenRingQuery.begin() + 21),
                  FrameParse::Truncated, {}, {}, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Source with bit 7 set, then a routing field whose first byte holds the broadcast indicator
// (top three bits) and the field length (low five bits).
Bytes TokenRingWithRoutingField(const Bytes& routingField)
{
    Bytes source = Mac(CardReversed);
    // Bit 7 of the source marks that a routing field follows: 0x40 becomes 0xC0.
    source[0] |= 0x80;
    return Concat({{0x10, 0x40}, Mac(Host), source, routingField, Snap, WnmpType, DiscoveryQuery});
}

TEST(NetFrame, TokenRingRoutingFieldMovesTheMessage)
{
    // 0x82 is 100 00010, so the broadcast indicator is 4 and the length is 2; the message starts
    // at 2 + 6 + 6 + 2 + 6 + 2 = 24.
    Bytes frame = TokenRingWithRoutingField({0x82, 0x70});
    ReceivedFrame parsed;
    ASSERT_EQ(ParseNetFrame(AdapterMedium::TokenRing, frame, parsed), FrameParse::Wnmp);
    // Compared by pointer: the message must be a span into the frame, not a copy.
    EXPECT_EQ(parsed.message.data(), frame.data() + 24);
    EXPECT_THAT(ToVector(parsed.message), ElementsAreArray(DiscoveryQuery));
    // 0xC0 with bit 7 cleared is 0x40, which reverses to 0x02.
    EXPECT_EQ(parsed.source, Card) << "routing bit cleared before the bits are reversed";
    EXPECT_TRUE(parsed.hasRoutingField);
    EXPECT_THAT(ToVector(parsed.routingField), ElementsAre(0x82, 0x70));
    EXPECT_EQ(parsed.broadcastIndicator, 4);

    Bytes longest(31, 0x00);
    // 0x1F is the largest five-bit length, a 31-byte field.
    longest[0] = 0x1F;
    Bytes longestFrame = TokenRingWithRoutingField(longest);
    ASSERT_EQ(ParseNetFrame(AdapterMedium::TokenRing, longestFrame, parsed), FrameParse::Wnmp);
    EXPECT_THAT(parsed.routingField, SizeIs(31));
    EXPECT_THAT(ToVector(parsed.message), ElementsAreArray(DiscoveryQuery));
}

TEST(NetFrame, RoutingFieldLongerThanTheFrameIsTruncated)
{
    // The field claims 30 bytes; the frame ends before the type would.
    Bytes frame = TokenRingWithRoutingField({0x1E, 0x70});
    // With a 30-byte field, the type would end at 14 + 30 + 6 + 2 = 52 bytes; 51 are kept.
    frame.resize(14 + 30 + 7);
    ReceivedFrame parsed;
    EXPECT_EQ(ParseNetFrame(AdapterMedium::TokenRing, frame, parsed), FrameParse::Truncated);
}

// Every prefix of every layout, each in an exactly sized buffer: never a read past the end,
// and a prefix shorter than the headers is never taken for a message.
TEST(NetFrame, EveryPrefixParsesWithoutReadingPastItsEnd)
{
    struct Case {
        AdapterMedium medium;
        Bytes frame;
        // Bytes before the message: 28 for the last case is 22 plus the 6-byte field that 0x86
        // declares.
        std::size_t headerSize;
    } cases[] = {
        {AdapterMedium::Ethernet, EthernetIIQuery, 14},
        {AdapterMedium::Ethernet, SnapQuery, 22},
        {AdapterMedium::TokenRing, TokenRingQuery, 22},
        {AdapterMedium::TokenRing, TokenRingWithRoutingField({0x86, 0x70, 0x11, 0x22, 0x33, 0x44}), 28},
    };
    for (const Case& c : cases) {
        for (std::size_t length = 0; length <= c.frame.size(); ++length) {
            auto prefix = std::make_unique<std::uint8_t[]>(length);
            std::copy_n(c.frame.begin(), length, prefix.get());
            ReceivedFrame parsed;
            FrameParse result = ParseNetFrame(c.medium, {prefix.get(), length}, parsed);
            // Wnmp comes back exactly when the whole header is present; any shorter prefix gives
            // another result.
            EXPECT_EQ(result == FrameParse::Wnmp, length >= c.headerSize) << "length " << length;
            if (result == FrameParse::Wnmp) {
                // Everything after the header is the message; no padding is cut at this step.
                EXPECT_EQ(parsed.message.size(), length - c.headerSize);
            }
        }
    }
}

TEST(NetFrame, BuiltEthernetFramesParseBack)
{
    Bytes message = {0x00, 0xA1, 0x12, 0x34, 0x00, 0x02, 0xAA, 0x55};
    // Only the Ethernet layouts are used: Token Ring building reverses the destination while
    // parsing reverses the source, so its addresses would not come back equal.
    for (FrameLayout layout : {FrameLayout::EthernetII, FrameLayout::Ieee8023Snap}) {
        Bytes frame = Build(layout, Card, Host, message);
        ReceivedFrame parsed;
        ASSERT_EQ(ParseNetFrame(AdapterMedium::Ethernet, frame, parsed), FrameParse::Wnmp);
        EXPECT_EQ(parsed.destination, Card);
        EXPECT_EQ(parsed.source, Host);
        EXPECT_THAT(ToVector(parsed.message), ElementsAreArray(message));
    }
}

TEST(NetFrame, PaddingAfterTheMessageIsCutAndNothingElse)
{
    const Bytes message = {0x00, 0xA1, 0x12, 0x34, 0x00, 0x02, 0xAA, 0x55};
    struct Case {
        const char* what;
        Bytes received;
        std::size_t kept;
    } cases[] = {
        {"padded to the shortest Ethernet frame", Concat({message, Bytes(38, 0)}), message.size()},
        {"exactly as long as its header says", message, message.size()},
        {"shorter than its header says", {0x00, 0xA1, 0x12, 0x34, 0x00, 0x09, 0xAA}, 7},
        {"shorter than a header", {0x00, 0xA1, 0x12}, 3},
        {"nothing", {}, 0},
    };
    // The message's own header decides how much is kept. When that header claims more than
    // arrived, as 0x0009 does here, all received bytes stay, and input too short for a header is
    // returned whole.
    for (const Case& c : cases)
        EXPECT_EQ(WithoutFramePadding(c.received).size(), c.kept) << c.what;
}

TEST(NetFrame, RoutingFieldIsLoggedOnlyWhenThereIsOne)
{
    LogCapture log;
    ReceivedFrame parsed;
    const Bytes ethernet = Build(FrameLayout::EthernetII, Card, Host, DiscoveryQuery);
    ASSERT_EQ(ParseNetFrame(AdapterMedium::Ethernet, ethernet, parsed), FrameParse::Wnmp);
    // An Ethernet frame has no routing field, so nothing may be logged under the name.
    LogRoutingField(parsed, "NetServiceThread");
    EXPECT_THAT(log.Messages("NetServiceThread"), IsEmpty());

    const Bytes frame = TokenRingWithRoutingField({0x82, 0x70});
    ASSERT_EQ(ParseNetFrame(AdapterMedium::TokenRing, frame, parsed), FrameParse::Wnmp);
    LogRoutingField(parsed, "NetServiceThread");
    std::vector<std::string> lines = log.Messages("NetServiceThread");
    ASSERT_THAT(lines, SizeIs(2));
    // The first line gives the broadcast indicator and length decoded from 0x82; the second line
    // is a hex dump of the field from offset 0000.
    EXPECT_EQ(lines[0], "I RIF present - BI = 0x04, Length = 0x02");
    EXPECT_THAT(lines[1], HasSubstr("0000: 82 70"));
}

} // namespace
