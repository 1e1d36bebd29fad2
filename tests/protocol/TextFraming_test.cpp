/*
 * Checks how a binary message is framed as text. Each frame is 0x05, then two upper-case hex
 * digits per byte with the high nibble first, then 0x0D. One form writes into a caller's buffer
 * only when the whole frame fits. A run-time value is encoded as a separate seven-byte text.
 */
#include "protocol/TextFraming.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kolvra;
using ::testing::ElementsAreArray;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns expected text into bytes so it can be compared with the encoder's output.
Bytes B(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(TextFraming, DiscoveryQueryIsFourteenBytes)
{
    const Bytes query = {0x00, 0xA7, 0x00, 0x01, 0x00, 0x00};
    // Six message bytes become twelve hex characters, plus the start and end bytes, for fourteen
    // in all.
    EXPECT_THAT(EncodeTextFrame(query), ElementsAreArray(B("\x05" "00A700010000\r")));
}

TEST(TextFraming, EveryByteBecomesTwoUpperCaseDigitsHighNibbleFirst)
{
    struct Case {
        Bytes message;
        std::string text;
    } cases[] = {
        {{}, "\x05\r"},
        {{0x0F, 0xF0}, "\x05" "0FF0\r"},
        {{0x9A, 0xBC, 0xDE, 0x12}, "\x05" "9ABCDE12\r"},
        // Control characters in the data never appear as such in the text.
        {{0x05, 0x0D, 0x0A, 0x23}, "\x05" "050D0A23\r"},
    };
    for (const Case& c : cases)
        EXPECT_THAT(EncodeTextFrame(c.message), ElementsAreArray(B(c.text)));
}

TEST(TextFraming, WritesIntoACallerBufferOnlyWhenTheFrameFits)
{
    const Bytes message = {0x00, 0xA9, 0x00, 0x02, 0x00, 0x00};
    // The size is 1 + 2 × 6 + 1 = 14 for a six-byte message.
    ASSERT_EQ(TextFrameSize(message.size()), 14u);

    Bytes exact(14, 0xEE);
    EXPECT_EQ(EncodeTextFrame(message, exact), 14u);
    EXPECT_THAT(exact, ElementsAreArray(B("\x05" "00A900020000\r")));

    // One byte short: the call returns 0 and leaves every byte of the buffer at 0xEE.
    Bytes small(13, 0xEE);
    EXPECT_EQ(EncodeTextFrame(message, small), 0u);
    EXPECT_THAT(small, ElementsAreArray(Bytes(13, 0xEE)));
}

TEST(TextFraming, RunTimeTextIsSevenBytes)
{
    // The text is '#', four zero-padded digits, a trailer byte ('\r' unless one is given) and
    // '\n'.
    EXPECT_THAT(EncodeRunTimeText(12), ElementsAreArray(B("#0012\r\n")));
    EXPECT_THAT(EncodeRunTimeText(1, '3'), ElementsAreArray(B("#00013\n")));
    EXPECT_THAT(EncodeRunTimeText(28), ElementsAreArray(B("#0028\r\n")));
}

} // namespace
