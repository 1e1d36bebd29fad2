/*
 * Checks CTextReceiver, which is fed bytes one at a time or in blocks and rebuilds complete
 * messages. Commands arrive as 0x05, hex text and 0x0D and come out as binary messages. Run-time
 * messages arrive as '#', four digits, one trailer byte and 0x0A and come out with a fixed header
 * in front. Bad or stray input moves the receiver to RxDiscard until the next end character, with
 * one debug log line under the receiver's label giving the reason. Raw dumps under the label plus
 * "/InboundRaw" happen only when the receiver is built to make them.
 */
#include "protocol/TextReceiver.h"

#include "support/LogCapture.h"
#include "app/Options.h"
#include "protocol/TextFraming.h"
#include "protocol/Wnmp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kolvra;
using kolvra::test::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Log label the receiver is built with; Verdicts and the raw-dump lookups find its lines by it.
const char* const Label = "SerialServiceThread";

Bytes B(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// 0x05, hex text, 0x0D.
std::string Command(const std::string& hex)
{
    return "\x05" + hex + "\r";
}

// Feeds the whole input through the callback form of Receive and collects every completed message
// in order.
std::vector<Bytes> ReceiveAll(CTextReceiver& receiver, const std::string& input)
{
    std::vector<Bytes> messages;
    Bytes bytes = B(input);
    receiver.Receive(bytes, [&](WnmpBytes message) { messages.emplace_back(message.begin(), message.end()); });
    return messages;
}

// Only the receiver's own verdicts, without the start/end lines every message produces.
std::vector<std::string> Verdicts(const LogCapture& log)
{
    // Drops the start and end lines by their wording, so only reject and discard lines remain.
    std::vector<std::string> verdicts;
    for (const std::string& line : log.Messages(Label))
        if (line.find("character read; start") == std::string::npos &&
            line.find("; end of incoming") == std::string::npos)
            verdicts.push_back(line);
    return verdicts;
}

const Bytes DiscoveryQuery = {0x00, 0xA7, 0x00, 0x01, 0x00, 0x00};

struct ReceiveCase {
    const char* name;
    std::string input;
    std::vector<Bytes> messages;
    std::vector<std::string> verdicts; // log lines other than start and end of a message
};

void PrintTo(const ReceiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextReceiverCases : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(TextReceiverCases, HandsOnOrRejectsWithItsLogLine)
{
    const ReceiveCase& c = GetParam();
    LogCapture log;
    // A fresh receiver per case. Every input ends on a message boundary, so afterwards the
    // receiver must be idle and hold nothing.
    CTextReceiver receiver(Label);

    EXPECT_THAT(ReceiveAll(receiver, c.input), ElementsAreArray(c.messages));
    EXPECT_THAT(Verdicts(log), ElementsAreArray(c.verdicts));
    EXPECT_EQ(receiver.State(), RxIdle);
    EXPECT_THAT(receiver.PartialMessage(), IsEmpty());
}

// "#0012\r\n" comes out as a six-byte header followed by the first six text bytes, up to the 0x0D;
// the closing 0x0A is not kept.
const Bytes RunTime12 = {0x00, 0xAB, 0x00, 0x00, 0x00, 0x05, '#', '0', '0', '1', '2', 0x0D};

// Codes up to B0 and B2 are taken; B1, C1 and lower-case codes are rejected. C1 is rejected when
// its fourth hex character arrives, and the discard runs to the next 0x0D, swallowing the inner
// command. Fewer than twelve hex characters is too short, and an odd count is malformed. For
// commands, header bytes 4 and 5 give the payload length: 00 03 for 01 FF 7E. Run-time text needs
// exactly seven bytes, a leading '0' and four digits; any trailer byte is accepted. In discard,
// neither 0x05 nor '#' starts a message.
INSTANTIATE_TEST_SUITE_P(
    Table, TextReceiverCases,
    ::testing::Values(
        ReceiveCase{"DiscoveryQuery", Command("00A700010000"), {DiscoveryQuery}, {}},
        ReceiveCase{"WithPayload", Command("00A10007000301FF7E"),
                    {{0x00, 0xA1, 0x00, 0x07, 0x00, 0x03, 0x01, 0xFF, 0x7E}}, {}},
        ReceiveCase{"HighestPlainCodeB0", Command("00B000010000"), {{0x00, 0xB0, 0x00, 0x01, 0x00, 0x00}}, {}},
        ReceiveCase{"ExtWithoutData", Command("00B2000900020" "0A0"),
                    {{0x00, 0xB2, 0x00, 0x09, 0x00, 0x02, 0x00, 0xA0}}, {}},
        // Everything after the rejected code up to the next end character is ignored, even a
        // complete command inside it; the command after the end character is taken.
        ReceiveCase{"CodeC1RejectedAtItsFourthCharacter",
                    "\x05" "00C10001" + Command("00A700010000") + Command("00A700020000"),
                    {{0x00, 0xA7, 0x00, 0x02, 0x00, 0x00}},
                    {"D Invalid WNMP command code; rejecting message"}},
        ReceiveCase{"CodeB1Rejected", Command("00B100010000"), {},
                    {"D Invalid WNMP command code; rejecting message"}},
        ReceiveCase{"LowerCaseCodeRejected", Command("00a700010000"), {},
                    {"D Invalid WNMP command code; rejecting message"}},
        ReceiveCase{"ElevenHexCharactersTooShort", Command("00A70001000"), {},
                    {"D Command too short; rejected"}},
        ReceiveCase{"FourHexCharactersTooShort", Command("00A7"), {}, {"D Command too short; rejected"}},
        ReceiveCase{"EndRightAfterStartTooShort", Command(""), {}, {"D Command too short; rejected"}},
        ReceiveCase{"ThirteenHexCharactersMalformed", Command("00A700010000F"), {},
                    {"D Malformed command received; rejected"}},
        ReceiveCase{"LowerCasePayloadMalformed", Command("00A1000100010a"), {},
                    {"D Malformed command received; rejected"}},
        // A start character inside a command is data, not a new start.
        ReceiveCase{"StartCharacterInsideIsData", "\x05" "00A7000" + Command("00A700010000"), {},
                    {"D Malformed command received; rejected"}},
        ReceiveCase{"PayloadLongerThanHeaderSays", Command("00A1000100010000"), {},
                    {"D Invalid command; length in header does not match actual length"}},
        ReceiveCase{"PayloadShorterThanHeaderSays", Command("00A1000100030000"), {},
                    {"D Invalid command; length in header does not match actual length"}},
        ReceiveCase{"RunTimeMessage", "#0012\r\n", {RunTime12}, {}},
        ReceiveCase{"RunTimeAnyTrailerByte", "#00283\n",
                    {{0x00, 0xAB, 0x00, 0x00, 0x00, 0x05, '#', '0', '0', '2', '8', '3'}}, {}},
        ReceiveCase{"RunTimeFirstDigitNotZero", "#1012\r\n", {}, {"D Malformed run-time message received"}},
        ReceiveCase{"RunTimeSixBytes", "#012\r\n", {}, {"D Malformed run-time message received"}},
        ReceiveCase{"RunTimeEightBytes", "#00123\r\n", {}, {"D Malformed run-time message received"}},
        ReceiveCase{"RunTimeLetterDigit", "#001A\r\n", {}, {"D Malformed run-time message received"}},
        // A 0x0D ends a command, never a run-time message; a 0x0A in a command is data.
        ReceiveCase{"CommandNotEndedByLineFeed", "\x05" "00A700010000\n" "\r", {},
                    {"D Malformed command received; rejected"}},
        ReceiveCase{"EndCharactersBetweenMessagesIgnored", "\r\n\r" + Command("00A700010000") + "\n\n#0012\r\n",
                    {DiscoveryQuery, RunTime12}, {}},
        ReceiveCase{"SpuriousDataDiscardedToEndCharacter",
                    "noise\x05" "00A7" "\n" + Command("00A700010000"), {DiscoveryQuery},
                    {"D Spurious incoming data received"}},
        ReceiveCase{"SpuriousDataEndedByCarriageReturn", "x" + Command("00A700010000") + Command("00A700010000"),
                    {DiscoveryQuery}, {"D Spurious incoming data received"}}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

// The exact order of the four debug lines for one command followed by one run-time message.
TEST(TextReceiver, LogsStartAndEndOfEachMessageAtDebugLevel)
{
    LogCapture log;
    CTextReceiver receiver(Label);
    ReceiveAll(receiver, Command("00A700010000") + "#0001\r\n");

    EXPECT_THAT(log.Messages(Label),
                ElementsAre("D 0x05 character read; start of incoming command",
                            "D 0x0D character received; end of incoming command",
                            "D '#' character read; start of incoming run-time message",
                            "D 0x0A received; end of incoming run-time message"));
}

TEST(TextReceiver, RejectsAnUnknownCommandCodeWhenItsFourthCharacterArrives)
{
    CTextReceiver receiver(Label);
    // After 0x05 and "00C" the code is not complete yet, so the receiver is still collecting.
    for (char c : std::string("\x05" "00C"))
        receiver.Receive(std::uint8_t(c));
    EXPECT_EQ(receiver.State(), RxCommand);

    // The fourth hex character completes code C1. The receiver rejects it, moves to discard and
    // drops the bytes it held.
    receiver.Receive('1');
    EXPECT_EQ(receiver.State(), RxDiscard);
    EXPECT_THAT(receiver.PartialMessage(), IsEmpty());
}

TEST(TextReceiver, ReturnsTheMessageFromTheByteThatCompletesIt)
{
    CTextReceiver receiver(Label);
    std::string text = Command("00A700010000");
    // Every byte before the closing 0x0D returns an empty message.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        EXPECT_THAT(receiver.Receive(std::uint8_t(text[i])), IsEmpty()) << "byte " << i;

    WnmpBytes message = receiver.Receive(std::uint8_t(text.back()));
    EXPECT_THAT(Bytes(message.begin(), message.end()), ElementsAreArray(DiscoveryQuery));
}

TEST(TextReceiver, ResetDropsThePartialMessage)
{
    LogCapture log;
    CTextReceiver receiver(Label);
    ReceiveAll(receiver, "\x05" "00A70001");
    // Nine bytes held: the 0x05 and eight hex characters as received, not yet decoded.
    EXPECT_EQ(receiver.PartialMessage().size(), 9u);

    receiver.Reset();
    EXPECT_EQ(receiver.State(), RxIdle);
    EXPECT_THAT(receiver.PartialMessage(), IsEmpty());
    // The rest of the interrupted command is now stray data.
    EXPECT_THAT(ReceiveAll(receiver, "0000\r" + Command("00A700010000")), ElementsAre(DiscoveryQuery));
    EXPECT_THAT(Verdicts(log), ElementsAre("D Spurious incoming data received"));
}

TEST(TextReceiver, RoundTripsEncodedMessagesUpToTheLargest)
{
    CTextReceiver receiver("VirtualCard");
    // One receiver serves all four sizes, so it must return to idle after each message. A
    // 2041-byte payload with the six-byte header gives the 2047-byte largest message. The payload
    // pattern i × 7 + 3 wraps around, so many byte values appear.
    for (std::size_t payloadSize : {std::size_t(0), std::size_t(1), std::size_t(255), std::size_t(2041)}) {
        Bytes payload(payloadSize);
        for (std::size_t i = 0; i < payloadSize; ++i)
            payload[i] = std::uint8_t(i * 7 + 3);
        Bytes message;
        ASSERT_GT(BuildWnmpMessage(WNMP_SETCFG, std::uint16_t(payloadSize), payload, message), 0);
        Bytes frame = EncodeTextFrame(message);

        std::vector<Bytes> received;
        receiver.Receive(frame, [&](WnmpBytes m) { received.emplace_back(m.begin(), m.end()); });
        EXPECT_THAT(received, ElementsAre(message)) << "payload " << payloadSize;
    }
}

// A message may fill the 4096-byte buffer, its end character included (0x05, 4094 hex
// characters, 0x0D: a 2047-byte message). One character more can never complete: the message is
// dropped and everything up to the next end character ignored.
TEST(TextReceiver, DropsAMessageThatWouldOverrunTheBuffer)
{
    Bytes largest;
    ASSERT_GT(BuildWnmpMessage(WNMP_SETCFG, 1, Bytes(2041, 0x5A), largest), 0);
    Bytes fits = EncodeTextFrame(largest);
    // The largest message's frame is exactly BufferSize bytes: 1 + 4094 + 1 = 4096.
    ASSERT_EQ(fits.size(), CTextReceiver::BufferSize);

    LogCapture log;
    CTextReceiver receiver(Label);
    std::vector<Bytes> received;
    auto sink = [&](WnmpBytes m) { received.emplace_back(m.begin(), m.end()); };
    receiver.Receive(fits, sink);
    ASSERT_THAT(received, ElementsAre(largest));

    // The closing 0x0D is replaced by one more hex byte and then 0x0D, making 4097 bytes, one past
    // the buffer.
    Bytes tooLong(fits.begin(), fits.end() - 1);
    tooLong.insert(tooLong.end(), {'0', '0', TextCommandEnd});
    receiver.Receive(tooLong, sink);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_THAT(Verdicts(log),
                ElementsAre("D Incoming data exceeds the receive buffer; discarding up to the next end character"));
    EXPECT_EQ(receiver.State(), RxIdle);

    // After the overrun the next command is decoded normally.
    receiver.Receive(B(Command("00A700010000")), sink);
    EXPECT_THAT(received.back(), ElementsAreArray(DiscoveryQuery));
}

TEST(TextReceiver, NeverHoldsMoreThanItsBufferFromARunawayLine)
{
    CTextReceiver receiver(Label);
    // After either a command start or '#', a runaway line never grows the held bytes to
    // BufferSize. The receiver switches to discard, and the run-time end character ends the
    // discard.
    for (std::string start : {"\x05" "00A7", "#"}) {
        ReceiveAll(receiver, start);
        for (int i = 0; i < 3 * int(CTextReceiver::BufferSize); ++i) {
            receiver.Receive('7');
            ASSERT_LT(receiver.PartialMessage().size(), CTextReceiver::BufferSize);
        }
        EXPECT_EQ(receiver.State(), RxDiscard);
        receiver.Receive(TextRunTimeEnd);
        EXPECT_THAT(ReceiveAll(receiver, "#0001\r\n"), Not(IsEmpty())) << "after start " << int(start[0]);
    }
}

TEST(RawLogging, DumpsEveryCompletedMessageUnderTheInboundRawLabel)
{
    LogCapture log;
    // The second constructor argument turns raw dumps on for this receiver.
    CTextReceiver receiver(Label, true);
    ReceiveAll(receiver, Command("00A7") + "#0012\r\n");

    // Each completed message is dumped as spaced lower-case hex, including the rejected short
    // command "\x05 00A7 \r".
    std::vector<std::string> raw = log.Messages(std::string(Label) + "/InboundRaw");
    // Header line, then one row per message: the rejected command is dumped too.
    EXPECT_THAT(raw, Contains(::testing::HasSubstr("05 30 30 41 37 0d")));
    EXPECT_THAT(raw, Contains(::testing::HasSubstr("23 30 30 31 32 0d 0a")));
}

TEST(RawLogging, DumpsAPartialMessageOnRequestOnly)
{
    LogCapture log;
    CTextReceiver receiver(Label, true);
    // Returns false while nothing is held; once part of a message is held, it dumps those bytes
    // and returns true.
    EXPECT_FALSE(receiver.DumpPartialMessage()) << "nothing received yet";

    ReceiveAll(receiver, "\x05" "00A7");
    EXPECT_TRUE(receiver.DumpPartialMessage());
    EXPECT_THAT(log.Messages(std::string(Label) + "/InboundRaw"),
                Contains(::testing::HasSubstr("05 30 30 41 37")));
}

// The owner decides: the process-wide switch does not reach a receiver built without raw dumps.
TEST(RawLogging, OffUnlessTheOwnerAsksWhateverTheProcessOptions)
{
    LogCapture log;
    // The process-wide switch is set back before the checks below, so a failed expectation cannot
    // leave it on for later tests.
    Options().LogRawPackets = true;
    CTextReceiver receiver(Label);
    ReceiveAll(receiver, Command("00A7") + "#0012\r\n" + "\x05" "00A7");
    const bool dumped = receiver.DumpPartialMessage();
    Options().LogRawPackets = false;

    EXPECT_FALSE(dumped);
    EXPECT_THAT(log.Messages(std::string(Label) + "/InboundRaw"), IsEmpty());
}

} // namespace
