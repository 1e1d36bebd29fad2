/*
 * Checks the codes of BatchCheck: 0 for a sound batch, 1 for null, 2 for records without bytes, 3
 * for a record starting at or past the end, and 4 for a frame running past the end.
 */
#include "platform/PacketDriver.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

struct BatchCase {
    const char* what;
    std::size_t byteCount;
    std::vector<PacketRecord> records;
    int expectedCheck;
};

TEST(PacketBatchCheck, FindsTheFirstFailedCheck)
{
    // The first failing record decides the result: {10,100,100} fails 4 before {70,1,1} could fail
    // 3. An offset of 10 plus SIZE_MAX-5 must still give 4 rather than wrapping. The third field
    // is never held to the byte count, since 64 over 60 bytes passes.
    const BatchCase cases[] = {
        {"empty batch", 0, {}, 0},
        {"two sound frames", 100, {{0, 60, 60}, {60, 40, 40}}, 0},
        {"frame ending exactly at the end", 60, {{0, 60, 64}}, 0},
        {"records but no bytes", 0, {{0, 60, 60}}, 2},
        {"record starting at the end", 60, {{0, 60, 60}, {60, 1, 1}}, 3},
        {"record starting far beyond", 60, {{1000, 10, 10}}, 3},
        {"frame one byte too long", 60, {{10, 51, 51}}, 4},
        {"length that would wrap around", 60, {{10, SIZE_MAX - 5, 60}}, 4},
        {"record check before frame check", 60, {{10, 100, 100}, {70, 1, 1}}, 4},
    };
    for (const BatchCase& c : cases) {
        PacketBatch batch;
        batch.bytes.assign(c.byteCount, 0);
        batch.records = c.records;
        EXPECT_EQ(BatchCheck(&batch), c.expectedCheck) << c.what;
    }
    EXPECT_EQ(BatchCheck(nullptr), 1);
}

} // namespace
} // namespace kolvra
