// kolvra-cli: command-line access to what the utility knows, for scripts and technicians without
// a desktop. See "kolvra-cli --help".

#include "cli/CliRunner.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return kolvra::RunCli(arguments, kolvra::CliCommands(), std::cout, std::cerr);
}
