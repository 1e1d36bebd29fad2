// libFuzzer target: any bytes as the settings files, read through every typed accessor and
// written one key at a time.
#include "tests/fuzz/FuzzRun.h"
#include "tests/fuzz/SettingsChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kolvra::fuzz::PointLogToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return kolvra::fuzz::FuzzOneInput("Settings", kolvra::fuzz::CheckSettingsFiles, data, size);
}
