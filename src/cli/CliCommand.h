#pragma once

// The shape every kolvra-cli command shares. A command adds itself to the program as a
// subcommand (name, summary, operands and options, each with its help and its checks) and, when
// it is the one chosen and the whole line is accepted, gives the work to run. Adding a command
// means writing its adder and listing it in CliCommands().

#include <CLI/CLI.hpp>

#include <functional>
#include <ostream>
#include <span>

namespace kolvra {

enum CliExitCode : int {
    CliExitSuccess = 0,
    CliExitFailure = 1, // the command ran and failed; a message went to standard error
    CliExitUsage = 2,   // the command line was wrong; a message went to standard error
};

// What a run of kolvra-cli shares with the chosen command.
struct CliContext {
    std::ostream& out; // results
    std::ostream& err; // failure messages, "kolvra-cli COMMAND: ..."
    // Set by the chosen command once its options are parsed; returns a CliExitCode.
    std::function<int()> run;
};

using CliCommandAdder = void (*)(CLI::App& program, CliContext& context);

// Every command of kolvra-cli, in the order of the usage text.
std::span<const CliCommandAdder> CliCommands();

} // namespace kolvra
