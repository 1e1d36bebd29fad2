// libFuzzer target: the virtual card fed arbitrary commands. It is a test peer, but kolvra-cardsim
// serves it on real lines, where anything may arrive.
#include "tests/fuzz/FuzzRun.h"
#include "tests/fuzz/VirtualCardChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kolvra::fuzz::PointLogToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kolvra::fuzz::FuzzOneInput("VirtualCard", kolvra::fuzz::CheckVirtualCard, data, size);
}
