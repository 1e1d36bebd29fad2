/*
 * Checks that StreamLineEnds turns each CR LF pair into one LF, while lone CRs, bare LFs and empty
 * input stay as they are; in "\r\r\n" the first CR survives.
 */
#include "cli/LineEnds.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

TEST(StreamLineEnds, OnlyCrLfPairsBecomeNewlines)
{
    const struct {
        const char* crlf;
        const char* stream;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"\r\n\r\n", "\n\n"},
        {"no end", "no end"},
        {"lone\rcr", "lone\rcr"},
        {"ends in cr\r", "ends in cr\r"},
        {"lf\nstays", "lf\nstays"},
        {"\r\r\n", "\r\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamLineEnds(c.crlf), c.stream) << c.crlf;
}

} // namespace
} // namespace kolvra
