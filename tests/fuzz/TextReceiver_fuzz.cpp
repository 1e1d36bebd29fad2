// libFuzzer target: the text receiver fed arbitrary byte streams.
#include "tests/fuzz/FuzzChecks.h"
#include "tests/fuzz/FuzzRun.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kolvra::fuzz::PointLogToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kolvra::fuzz::FuzzOneInput("TextReceiver", kolvra::fuzz::CheckTextReceiver, data, size);
}
