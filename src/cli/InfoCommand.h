#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// kolvra-cli info [card options]: one card's expansion information, one line per entry (block
// name, segment, length, version, tab-separated, as the expansion information view lists them),
// or a JSON array of {block, segment, length, version}.
void AddInfoCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
