#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// kolvra-cli stats [card options]: one card's statistics, one line per value (label and value
// separated by a tab, as the statistics view shows them), or a JSON array of {label, value}.
void AddStatsCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
