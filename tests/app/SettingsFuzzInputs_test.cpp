// Replays the kept fuzz inputs of the settings files through the fuzz target's property check.
#include "tests/fuzz/FuzzReplay.h"
#include "tests/fuzz/SettingsChecks.h"

TEST(FuzzInputs, SettingsFilesKeepTheirPromises)
{
    kolvra::fuzz::ReplayKeptInputs("Settings", kolvra::fuzz::CheckSettingsFiles);
}
