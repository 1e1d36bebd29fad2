// Replays the kept fuzz inputs of the protocol's targets through the same property checks as the
// fuzz targets.
#include "tests/fuzz/FuzzChecks.h"
#include "tests/fuzz/FuzzReplay.h"

namespace {

TEST(FuzzInputs, TextReceiverKeepsItsPromises)
{
    kolvra::fuzz::ReplayKeptInputs("TextReceiver", kolvra::fuzz::CheckTextReceiver);
}

TEST(FuzzInputs, NetFrameKeepsItsPromises)
{
    kolvra::fuzz::ReplayKeptInputs("NetFrame", kolvra::fuzz::CheckNetFrame);
}

TEST(FuzzInputs, RecordReadersKeepTheirPromises)
{
    kolvra::fuzz::ReplayKeptInputs("Records", kolvra::fuzz::CheckRecordReaders);
}

} // namespace
