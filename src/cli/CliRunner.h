#pragma once

#include "cli/CliCommand.h"

#include <ostream>
#include <span>
#include <string>

namespace kolvra {

// Runs one kolvra-cli command line (the arguments after the program name) against the given
// commands. Usage mistakes print a message and a hint to standard error and give CliExitUsage;
// "--help" (alone or after a command) prints the usage to out. A command whose output cannot be
// written fails with CliExitFailure.
int RunCli(std::span<const std::string> arguments, std::span<const CliCommand> commands, std::ostream& out,
           std::ostream& err);

} // namespace kolvra
