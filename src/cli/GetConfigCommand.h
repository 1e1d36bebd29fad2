#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// kolvra-cli get-config FILE [--basic] [card options]: reads one card's configuration and
// writes it as a saved configuration file, as the Card Configuration dialog's Save does.
void AddGetConfigCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
