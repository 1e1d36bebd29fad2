#pragma once

// kolvra-cli run in the test's own process, with what it wrote to its two streams.

#include "cli/CliCommand.h"
#include "cli/CliRunner.h"

#include <sstream>
#include <string>
#include <vector>

namespace kolvra::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline CliResult RunCliInProcess(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    CliResult result;
    result.exitCode = RunCli(arguments, CliCommands(), out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Arguments followed by more arguments.
inline std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

} // namespace kolvra::test
