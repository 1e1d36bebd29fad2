// libFuzzer target: the network frame parser fed arbitrary frames, and the frames built back.
#include "tests/fuzz/FuzzChecks.h"
#include "tests/fuzz/FuzzRun.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kolvra::fuzz::PointLogToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kolvra::fuzz::FuzzOneInput("NetFrame", kolvra::fuzz::CheckNetFrame, data, size);
}
