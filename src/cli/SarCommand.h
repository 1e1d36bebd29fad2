#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// kolvra-cli sar --frequency MHZ --minutes N [--access-code-file FILE] [card options]: starts
// the card's SAR radio test as the SAR Test button does, after the access code (typed on the
// terminal without echo, or the first line of FILE).
void AddSarCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
