// Replays the kept fuzz inputs of the engine's dispatch through the fuzz target's property check.
#include "tests/fuzz/EngineDispatchChecks.h"
#include "tests/fuzz/FuzzReplay.h"

TEST(FuzzInputs, EngineDispatchKeepsItsPromises)
{
    kolvra::fuzz::ReplayKeptInputs("EngineDispatch", kolvra::fuzz::CheckEngineDispatch);
}
