// libFuzzer target: Restore from File of a saved configuration file, for every kind of card being
// edited, through a real file and on the bytes; what is accepted saves back the same and reports.
#include "tests/fuzz/FuzzRun.h"
#include "tests/fuzz/SavedConfigFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kolvra::fuzz::PointLogToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kolvra::fuzz::FuzzOneInput("SavedConfig", kolvra::fuzz::CheckSavedConfigRestore, data, size);
}
