/*
 * Adds the diff command, which compares two saved configuration files field by field. It prints
 * one tab-separated line per difference and gives diff(1)'s exit codes.
 */
#include "cli/DiffCommand.h"

#include "cli/SavedFileOperand.h"
#include "config/ConfigDifference.h"

#include <array>
#include <memory>
#include <string>

namespace kolvra {

namespace {

// As diff(1): 1 says the files differ, so a file that cannot be compared is trouble.
constexpr int kDiffTrouble = 2;

int RunDiff(const std::array<std::string, 2>& paths, CliContext& context)
{
    std::array<CardConfigEdit, 2> files;
    std::array<ConfigRecordKind, 2> kinds{};
    // The first file that cannot be read ends the command with 2, before anything is compared.
    for (int i = 0; i < 2; ++i)
        if (!ReadSavedFileOperand("diff", paths[i], context, files[i], kinds[i]))
            return kDiffTrouble;
    const auto differences = ConfigDifferences(files[0].Record, kinds[0], files[1].Record, kinds[1]);
    for (const ConfigDifference& difference : differences)
        context.out << difference.Field << '\t' << difference.First << '\t' << difference.Second << '\n';
    // Equal files give 0 and differing files give 1, so 1 here is not a failure of the command.
    return differences.empty() ? CliExitSuccess : CliExitFailure;
}

} // namespace

void AddDiffCommand(CLI::App& program, CliContext& context)
{
    // Shared, because CLI11 writes the operands into this array during parsing, long after this
    // function has returned; the lambdas keep it alive.
    auto paths = std::make_shared<std::array<std::string, 2>>();
    CLI::App* command = program.add_subcommand(
        "diff", "Print the fields in which two saved configurations differ: name, value in FILE1, value in "
                "FILE2, separated by tabs (exit 0 when equal, 1 when they differ, 2 when a file cannot be "
                "read as a saved configuration)");
    command->add_option("FILE1", (*paths)[0], "a saved configuration file")->required();
    command->add_option("FILE2", (*paths)[1], "another saved configuration file")->required();
    // The callback runs only when diff is the chosen command and its line was accepted. It leaves
    // the work in context.run, which the runner then calls.
    command->callback([&context, paths] { context.run = [&context, paths] { return RunDiff(*paths, context); }; });
}

} // namespace kolvra
