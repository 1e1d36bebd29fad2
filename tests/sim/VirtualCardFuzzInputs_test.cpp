// Replays the kept fuzz inputs of the virtual card through the fuzz target's property check.
#include "tests/fuzz/FuzzReplay.h"
#include "tests/fuzz/VirtualCardChecks.h"

TEST(FuzzInputs, VirtualCardKeepsItsPromises)
{
    kolvra::fuzz::ReplayKeptInputs("VirtualCard", kolvra::fuzz::CheckVirtualCard);
}
