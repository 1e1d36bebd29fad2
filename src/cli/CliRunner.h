#pragma once

#include "cli/CliCommand.h"

#include <ostream>
#include <span>
#include <string>

namespace kolvra {

// Runs one kolvra-cli command line (the arguments after the program name) with the given
// commands. A wrong line prints what is wrong and a hint to standard error and gives
// CliExitUsage, and runs nothing; "--help" (alone or after a command, wherever it stands) prints
// the usage to out. A command whose output cannot be written fails with CliExitFailure.
int RunCli(std::span<const std::string> arguments, std::span<const CliCommandAdder> commands, std::ostream& out,
           std::ostream& err);

} // namespace kolvra
