// libFuzzer target: arbitrary inbound messages dispatched through the main window's engine, with
// or without a card operation waiting for its reply.
#include "tests/fuzz/EngineDispatchChecks.h"
#include "tests/fuzz/FuzzRun.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kolvra::fuzz::PointLogToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kolvra::fuzz::FuzzOneInput("EngineDispatch", kolvra::fuzz::CheckEngineDispatch, data, size);
}
