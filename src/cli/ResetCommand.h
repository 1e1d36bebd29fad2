#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// kolvra-cli reset [--no-wait] [card options]: resets each chosen card as Reset Card does and
// waits until every one answers discovery again (unless --no-wait); exit 1, naming the cards,
// when any did not.
void AddResetCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
