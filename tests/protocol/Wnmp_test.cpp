/*
 * Checks the WNMP message helpers. Builders write a six-byte header of three big-endian 16-bit
 * fields (command, sequence, payload length) and then the payload. Readers take fields back out of
 * wire bytes that may be cut short. Extended messages use command 0xB2 and begin their payload
 * with a two-byte sub-command, which the length counts. Builders return the total size or
 * WnmpTooBig, readers clip to the bytes present, and WnmpTrafficText turns a message into a log
 * line tagged Send or Recv.
 */
#include "protocol/Wnmp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kolvra;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a byte view into an owned vector so gmock container matchers can compare it with an
// array.
Bytes ToVector(WnmpBytes bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

TEST(Wnmp, BuildsHeaderFieldsMostSignificantByteFirst)
{
    Bytes message;
    // An empty payload gives just the header: 0xA7 as 00 A7, sequence 1 as 00 01 and length 0 as
    // 00 00, six bytes in all.
    EXPECT_EQ(BuildWnmpMessage(WNMP_REQSTATUS, 1, {}, message), 6);
    EXPECT_THAT(message, ElementsAre(0x00, 0xA7, 0x00, 0x01, 0x00, 0x00));

    const Bytes payload = {0x11, 0x22, 0x33};
    // Sequence 0x1234 is stored high byte first as 12 34, and three payload bytes give length 00
    // 03 and a total of 6 + 3 = 9.
    EXPECT_EQ(BuildWnmpMessage(WNMP_SETCFG, 0x1234, payload, message), 9);
    EXPECT_THAT(message, ElementsAre(0x00, 0xA2, 0x12, 0x34, 0x00, 0x03, 0x11, 0x22, 0x33));
}

TEST(Wnmp, ExtendedCommandCountsItsSubCommandInThePayloadLength)
{
    Bytes message;
    // With no data the payload is only the sub-command 00 A0, so the header announces length 2 and
    // the message is 8 bytes.
    EXPECT_EQ(BuildWnmpExtMessage(EXT_WNMP_REQCFG, 0xFFFE, {}, message), 8);
    EXPECT_THAT(message, ElementsAre(0x00, 0xB2, 0xFF, 0xFE, 0x00, 0x02, 0x00, 0xA0));
    EXPECT_EQ(WnmpPayloadLength(message), 2);
    EXPECT_TRUE(IsWnmpExtMessage(message));
    EXPECT_EQ(WnmpSubCommand(message), EXT_WNMP_REQCFG);
    EXPECT_THAT(WnmpExtData(message), IsEmpty());

    const Bytes data = {0xAB, 0xCD};
    BuildWnmpExtMessage(EXT_WNMP_SETCFG, 7, data, message);
    // The buffer from the first build is reused and its contents replaced; two data bytes plus the
    // sub-command give payload length 4.
    EXPECT_THAT(message, ElementsAre(0x00, 0xB2, 0x00, 0x07, 0x00, 0x04, 0x00, 0xA2, 0xAB, 0xCD));
    EXPECT_THAT(ToVector(WnmpExtData(message)), ElementsAreArray(data));
}

TEST(Wnmp, RefusesMessagesBeyond2048Bytes)
{
    struct Case {
        bool extended;
        std::size_t dataSize;
        int expected;
    } cases[] = {
        {false, 2042, 2048}, {false, 2043, WnmpTooBig}, {false, 70000, WnmpTooBig},
        {true, 2040, 2048},  {true, 2041, WnmpTooBig},
    };
    // The limit traces as 6 header bytes + 2042 data = 2048 for a plain message, and 6 + 2
    // sub-command bytes + 2040 = 2048 for an extended one; one byte more is refused, as is 70000,
    // which does not fit the 16-bit length field.
    for (const Case& c : cases) {
        Bytes message = {0x99}; // a refusal must not leave old bytes behind
        Bytes data(c.dataSize, 0x42);
        int result = c.extended ? BuildWnmpExtMessage(EXT_WNMP_SETCFG, 1, data, message)
                                : BuildWnmpMessage(WNMP_FWDATA, 1, data, message);
        EXPECT_EQ(result, c.expected) << "extended " << c.extended << ", " << c.dataSize << " bytes";
        EXPECT_EQ(message.size(), c.expected > 0 ? std::size_t(c.expected) : 0u);
        if (c.expected > 0) {
            // A message built right at the limit must still pass the validity check.
            EXPECT_TRUE(IsValidWnmpMessage(message));
        }
    }
}

// Readers meet messages from the wire; none may read past the end.
TEST(Wnmp, ReadersStayInsideShortOrInconsistentMessages)
{
    struct Case {
        const char* name;
        Bytes message;
        bool valid;
        std::uint16_t command, payloadLength;
        std::size_t payloadPresent;
        bool extended;
        std::size_t extDataPresent;
    } cases[] = {
        {"empty", {}, false, 0, 0, 0, false, 0},
        {"half a header", {0x00, 0xA7, 0x00}, false, 0, 0, 0, false, 0},
        {"header only", {0x00, 0xA7, 0x00, 0x01, 0x00, 0x00}, true, 0xA7, 0, 0, false, 0},
        {"payload announced, missing", {0x00, 0xA1, 0x00, 0x01, 0x00, 0x80}, false, 0xA1, 128, 0, false, 0},
        {"padded beyond payload", {0x00, 0xA1, 0x00, 0x01, 0x00, 0x01, 0x55, 0x00, 0x00}, false, 0xA1, 1, 1, false, 0},
        {"EXT without sub-command", {0x00, 0xB2, 0x00, 0x01, 0x00, 0x00}, true, 0xB2, 0, 0, false, 0},
        {"EXT with half a sub-command", {0x00, 0xB2, 0x00, 0x01, 0x00, 0x02, 0x00}, false, 0xB2, 2, 1, false, 0},
        {"EXT data announced, missing", {0x00, 0xB2, 0x00, 0x01, 0x00, 0x10, 0x00, 0xA8, 0x01}, false, 0xB2, 16, 3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Validity needs the size to match the header exactly, 6 bytes plus the announced payload,
        // so both a missing payload and trailing padding fail; an extended message with no
        // sub-command at all is still valid, just not extended.
        EXPECT_EQ(IsValidWnmpMessage(c.message), c.valid);
        // Field readers give 0 when the header is cut short, and otherwise read the header even
        // when the bytes that follow disagree with it.
        EXPECT_EQ(WnmpCommand(c.message), c.command);
        EXPECT_EQ(WnmpPayloadLength(c.message), c.payloadLength);
        // The payload view is clipped to the bytes present: one byte when padding follows it,
        // three when 16 are announced but only three arrived.
        EXPECT_EQ(WnmpPayload(c.message).size(), c.payloadPresent);
        // A message counts as extended only when its command is 0xB2 and both sub-command bytes
        // are present.
        EXPECT_EQ(IsWnmpExtMessage(c.message), c.extended);
        EXPECT_EQ(WnmpExtData(c.message).size(), c.extDataPresent);
    }
}

TEST(Wnmp, AcceptedCommandCodes)
{
    for (std::uint16_t code = 0; code < 0x0200; ++code) {
        // Accepted codes run from 0xA0 through 0xB0, plus 0xB2 and 0xB3; 0xB1 is not accepted.
        bool expected = (code >= 0xA0 && code <= 0xB0) || code == 0xB2 || code == 0xB3;
        EXPECT_EQ(IsAcceptedWnmpCommand(code), expected) << std::hex << code;
    }
    // A nonzero high byte is refused even when the low byte alone would be accepted.
    EXPECT_FALSE(IsAcceptedWnmpCommand(0x01A0));
    EXPECT_FALSE(IsAcceptedWnmpCommand(0xFFB2));
}

TEST(Wnmp, RequestCodesAreTheOnesOnlyAHostSends)
{
    // Codes a host sends; every other code from 0x90 to 0xC0, including each reply code, must not
    // count as a request.
    const std::vector<std::uint16_t> requests = {0xA0, 0xA2, 0xA4, 0xA6, 0xA7, 0xA9, 0xAA, 0xAC, 0xAE, 0xB3};
    for (std::uint16_t code = 0x90; code <= 0xC0; ++code) {
        bool expected = std::find(requests.begin(), requests.end(), code) != requests.end();
        EXPECT_EQ(IsWnmpRequestCode(code), expected) << std::hex << code;
    }
}

TEST(Wnmp, TrafficTextNamesEachKnownCommandOnce)
{
    struct Case {
        Bytes message;
        const char* text;
    } cases[] = {
        {{0x00, 0xA0, 0, 1, 0, 0}, "Send WNMP_GETCFG (A0)"},
        {{0x00, 0xA1, 0, 1, 0, 0}, "Recv WNMP_SENDCFG (A1)"},
        {{0x00, 0xA6, 0, 1, 0, 0}, "Send WNMP_CLRSTATS (A6)"},
        {{0x00, 0xA8, 0, 1, 0, 0}, "Recv WNMP_SENDSTATUS (A8)"},
        {{0x00, 0xAB, 0, 0, 0, 5}, "Recv WNMP_INFO (AB)"},
        {{0x00, 0xAF, 0, 1, 0, 0}, "Recv WNMP_FWACK (AF)"},
        {{0x00, 0xB3, 0, 1, 0, 0}, "Send WNMP_SARTEST (B3)"},
        {{0x00, 0xB2, 0, 1, 0, 2, 0x00, 0xA0}, "Send EXT WNMP_REQCFG (B2 A0)"},
        {{0x00, 0xB2, 0, 1, 0, 2, 0x00, 0xA1}, "Recv EXT WNMP_SENDCFG (B2 A1)"},
        {{0x00, 0xB2, 0, 1, 0, 2, 0x00, 0xA2}, "Send EXT WNMP_SETCFG (B2 A2)"},
        {{0x00, 0xB2, 0, 1, 0, 2, 0x00, 0xA3}, "Recv EXT WNMP_SETCFGACK (B2 A3)"},
        {{0x00, 0xB2, 0, 1, 0, 2, 0x00, 0xA7}, "Send EXT WNMP_REQSTATUS (B2 A7)"},
        {{0x00, 0xB2, 0, 1, 0, 2, 0x00, 0xA8}, "Recv EXT WNMP_SENDSTATS (B2 A8)"},
        // No name: the dispatcher ignores these.
        {{0x00, 0xB0, 0, 1, 0, 0}, ""},
        {{0x01, 0xA0, 0, 1, 0, 0}, ""},
        {{0x00, 0xB2, 0, 1, 0, 2, 0x00, 0xA4}, ""},
        {{0x00, 0xB2, 0, 1, 0, 0}, ""},
        {{0x00, 0xA0}, ""},
    };
    // Known commands get a direction and their hex code, and extended ones add their sub-command.
    // The WNMP_INFO case announces 5 payload bytes it does not carry, so naming reads only the
    // header. Ignored codes, unknown sub-commands, a missing sub-command and a truncated header
    // give an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(WnmpTrafficText(c.message), c.text);
}

} // namespace
