#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// summary FILE --type T --firmware X.YY --mac MAC [--suppress-extended]: the configuration
// summary report of a saved file, byte for byte as the Summary window saves it.
// summary [--suppress-extended] [card options]: the same report of the configuration read from
// one card.
void AddSummaryCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
