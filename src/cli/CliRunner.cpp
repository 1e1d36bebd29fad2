#include "cli/CliRunner.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace kolvra {

namespace {

constexpr const char* kProgram = "kolvra-cli";
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kShortHelpOption = "-h";

bool IsHelp(std::string_view argument)
{
    return argument == kHelpOption || argument == kShortHelpOption;
}

void PrintOptionLine(std::ostream& out, const std::string& left, const char* help)
{
    char line[160];
    std::snprintf(line, sizeof line, "  %-22s %s\n", left.c_str(), help);
    out << line;
}

void PrintProgramUsage(std::ostream& out, std::span<const CliCommand> commands)
{
    out << "Usage: " << kProgram << " COMMAND [OPTIONS] [OPERANDS]\n\nCommands:\n";
    for (const CliCommand& command : commands)
        PrintOptionLine(out, command.name, command.summary);
    out << "\nEvery command takes --help to show its own usage.\n"
        << "Exit status: 0 success, 1 failure (message on standard error), 2 wrong usage.\n";
}

void PrintCommandUsage(std::ostream& out, const CliCommand& command)
{
    out << "Usage: " << kProgram << ' ' << command.name << " [OPTIONS]";
    if (*command.operandsUsage)
        out << ' ' << command.operandsUsage;
    out << "\n\n" << command.summary << "\n\nOptions:\n";
    for (const CliOption& option : command.options) {
        std::string left = option.name;
        if (option.valueName)
            left += std::string(" ") + option.valueName;
        PrintOptionLine(out, left, option.help);
    }
    PrintOptionLine(out, std::string(kHelpOption), "show this usage and exit");
}

int UsageError(std::ostream& err, const std::string& where, const std::string& message)
{
    err << where << ": " << message << "\nTry '" << kProgram << " --help'.\n";
    return CliExitUsage;
}

const CliOption* FindOption(const CliCommand& command, std::string_view name)
{
    const auto found = std::find_if(command.options.begin(), command.options.end(),
                                    [name](const CliOption& option) { return name == option.name; });
    return found == command.options.end() ? nullptr : &*found;
}

// Options are "--name", "--name VALUE" or "--name=VALUE", anywhere among the operands; after
// "--" everything is an operand. "--help" and "-h" are known to every command. Returns
// CliExitSuccess, or CliExitUsage after printing what is wrong.
int ParseCommandLine(const CliCommand& command, std::span<const std::string> arguments, CliArguments& parsed,
                     std::ostream& err)
{
    const std::string where = std::string(kProgram) + ' ' + command.name;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || !argument.starts_with('-') || argument == "-") {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (IsHelp(argument)) {
            parsed.options[std::string(kHelpOption)] = "";
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const CliOption* option = FindOption(command, name);
        if (option == nullptr)
            return UsageError(err, where, "unknown option '" + name + "'");
        if (option->valueName == nullptr) {
            if (equals != std::string::npos)
                return UsageError(err, where, "option '" + name + "' takes no value");
            parsed.options[name] = "";
        } else if (equals != std::string::npos) {
            parsed.options[name] = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            parsed.options[name] = arguments[++i];
        } else {
            return UsageError(err, where, "option '" + name + "' needs a value " + option->valueName);
        }
    }
    return CliExitSuccess;
}

int RunCommand(const CliCommand& command, std::span<const std::string> arguments, std::ostream& out,
               std::ostream& err)
{
    CliArguments parsed;
    if (ParseCommandLine(command, arguments, parsed, err) != CliExitSuccess)
        return CliExitUsage;
    if (parsed.Has(std::string(kHelpOption))) {
        PrintCommandUsage(out, command);
        return CliExitSuccess;
    }
    if (parsed.operands.size() < command.minOperands || parsed.operands.size() > command.maxOperands)
        return UsageError(err, std::string(kProgram) + ' ' + command.name, "wrong number of operands");
    const int exitCode = command.run(parsed, out, err);
    // Output that never arrives (a full disk, a closed pipe) is a failure, not a success.
    if (!out.flush() && exitCode == CliExitSuccess) {
        err << kProgram << ' ' << command.name << ": cannot write to standard output\n";
        return CliExitFailure;
    }
    return exitCode;
}

} // namespace

int RunCli(std::span<const std::string> arguments, std::span<const CliCommand> commands, std::ostream& out,
           std::ostream& err)
{
    if (arguments.empty()) {
        PrintProgramUsage(err, commands);
        return CliExitUsage;
    }
    if (IsHelp(arguments.front())) {
        PrintProgramUsage(out, commands);
        return CliExitSuccess;
    }
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const CliCommand& c) { return arguments.front() == c.name; });
    if (command == commands.end())
        return UsageError(err, kProgram, "unknown command '" + arguments.front() + "'");
    return RunCommand(*command, arguments.subspan(1), out, err);
}

} // namespace kolvra
