#pragma once

// The shape every kolvra-cli command shares: a name, a one-line summary, its operands and
// options for the usage text, and one function that runs it. Adding a command means writing
// that function and listing the command in CliCommands().

#include <cstddef>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace kolvra {

enum CliExitCode : int {
    CliExitSuccess = 0,
    CliExitFailure = 1, // the command ran and failed; a message went to standard error
    CliExitUsage = 2,   // the command line was wrong; a message went to standard error
};

struct CliOption {
    const char* name;      // "--port"
    const char* valueName; // "DEVICE" when the option takes a value, nullptr for a switch
    const char* help;
};

// A command line after parsing: operands in order, options by name (a switch maps to "").
struct CliArguments {
    std::vector<std::string> operands;
    std::map<std::string, std::string> options;

    bool Has(const std::string& name) const { return options.count(name) != 0; }
};

struct CliCommand {
    const char* name;
    const char* summary;
    const char* operandsUsage; // e.g. "FILE", "" when the command takes none
    std::size_t minOperands;
    std::size_t maxOperands;
    std::span<const CliOption> options;
    // Writes its results to out and its failure messages to err; returns a CliExitCode.
    int (*run)(const CliArguments& arguments, std::ostream& out, std::ostream& err);
};

// Every command of kolvra-cli, in the order of the usage text.
std::span<const CliCommand> CliCommands();

} // namespace kolvra
