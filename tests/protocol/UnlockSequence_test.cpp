#include "protocol/UnlockSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kolvra {
namespace {

TEST(UnlockSequence, IsTheSameTenBytesOnEveryCall)
{
    const UnlockSequenceBytes first = UnlockSequence();
    EXPECT_EQ(first.size(), 10u);
    EXPECT_EQ(first, UnlockSequence());
}

// A receiver that does not know the sequence must drop it as one spurious line and be idle for
// the next command: it may not start a command or run-time message, nor end one early.
TEST(UnlockSequence, ReadsAsOneSpuriousLineToATextReceiver)
{
    const UnlockSequenceBytes bytes = UnlockSequence();
    EXPECT_NE(bytes.front(), 0x05);
    EXPECT_NE(bytes.front(), '#');
    EXPECT_EQ(bytes.back(), 0x0D);
    const auto body = std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1);
    for (int framing : {0x05, 0x0D, 0x0A, int('#')})
        EXPECT_EQ(std::count(body.begin(), body.end(), framing), 0) << "byte " << framing;
}

} // namespace
} // namespace kolvra
