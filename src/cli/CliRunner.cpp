#include "cli/CliRunner.h"

#include <string>
#include <vector>

namespace kolvra {

namespace {

constexpr const char* kProgram = "kolvra-cli";

std::string UsageMessage(const CLI::App*, const CLI::Error& error)
{
    return std::string(kProgram) + ": " + error.what() + "\nTry '" + kProgram + " --help'.\n";
}

CLI::App& ProgramWith(CLI::App& program, std::span<const CliCommandAdder> commands, CliContext& context)
{
    program.require_subcommand(1);
    // A switch takes no value: "--suppress-extended=no" is a mistake, not a way to say no.
    program.option_defaults()->disable_flag_override();
    program.failure_message(UsageMessage);
    program.footer("Every command takes --help to show its own usage.\n"
                   "Exit status: 0 success, 1 failure (message on standard error), 2 wrong usage.\n");
    for (CliCommandAdder add : commands)
        add(program, context);
    return program;
}

bool KnownCommand(const CLI::App& program, const std::string& name)
{
    return !program.get_subcommands([&name](const CLI::App* command) { return command->check_name(name); }).empty();
}

// The name of the command that ran, for messages about it.
std::string ChosenCommand(const CLI::App& program)
{
    const auto chosen = program.get_subcommands();
    return chosen.empty() ? std::string(kProgram) : std::string(kProgram) + ' ' + chosen.front()->get_name();
}

} // namespace

int RunCli(std::span<const std::string> arguments, std::span<const CliCommandAdder> commands, std::ostream& out,
           std::ostream& err)
{
    CliContext context{out, err, {}};
    CLI::App program("Card operations of Kolvra from the command line.", kProgram);
    ProgramWith(program, commands, context);
    if (arguments.empty()) {
        err << program.help();
        return CliExitUsage;
    }
    const std::string& first = arguments.front();
    if (!first.starts_with('-') && !KnownCommand(program, first)) {
        err << kProgram << ": unknown command '" << first << "'\nTry '" << kProgram << " --help'.\n";
        return CliExitUsage;
    }
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        program.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << program.help();
        return CliExitSuccess;
    } catch (const CLI::ParseError& error) {
        err << UsageMessage(&program, error);
        return CliExitUsage;
    }
    const int exitCode = context.run ? context.run() : CliExitUsage;
    // Output that never arrives (a full disk, a closed pipe) is a failure, not a success.
    if (!out.flush() && exitCode == CliExitSuccess) {
        err << ChosenCommand(program) << ": cannot write to standard output\n";
        return CliExitFailure;
    }
    return exitCode;
}

} // namespace kolvra
