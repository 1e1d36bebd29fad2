#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// kolvra-cli set-config FILE [--basic] [card options]: programs each chosen card with the
// configuration of a saved file, as the Card Configuration dialog's Restore and "Program Card and
// Exit" do (read, refuse a file that does not fit the card, write, verify, reset), then waits
// until the cards answer discovery again. One line per card: its MAC address and "verified", or
// why not; exit 1 when any card failed.
void AddSetConfigCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
