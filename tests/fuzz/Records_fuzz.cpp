// libFuzzer target: the readers of the records that cards send (status, configuration basic and
// extended, statistics, expansion information).
#include "tests/fuzz/FuzzChecks.h"
#include "tests/fuzz/FuzzRun.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kolvra::fuzz::PointLogToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kolvra::fuzz::FuzzOneInput("Records", kolvra::fuzz::CheckRecordReaders, data, size);
}
