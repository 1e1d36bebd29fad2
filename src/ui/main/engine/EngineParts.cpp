#include "ui/main/engine/CardOperations.h"
#include "ui/main/engine/Engine.h"
#include "ui/main/engine/FirmwareTransfer.h"

// Each part of the engine that lives in a file of its own is added here, once per engine.
// Keep one part per line, with a blank line between, so parts added in parallel merge cleanly.

namespace kolvra {

void AddEngineParts(Engine& engine)
{
    // Card operations (configuration, statistics, expansion information, SAR test).
    engine.AddPart(std::make_unique<CardOperations>(engine));

    // Firmware update (TFTP, local transfer, direct PCMCIA flash).
    engine.AddPart(std::make_unique<FirmwareTransfer>(engine));
}

} // namespace kolvra
