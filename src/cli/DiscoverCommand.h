#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// kolvra-cli discover [card options]: the cards that answer, one line each (MAC address, IP
// address, card name, card type, software and firmware version texts, tab-separated), or a JSON
// array of objects with those fields.
void AddDiscoverCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
