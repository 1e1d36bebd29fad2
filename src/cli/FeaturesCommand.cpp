/*
 * Registers the features subcommand, which writes the built-in features list with each CR LF
 * turned into '\n' and returns success.
 */
#include "cli/FeaturesCommand.h"

#include "cli/LineEnds.h"
#include "protocol/FeatureTable.h"

namespace kolvra {

void AddFeaturesCommand(CLI::App& program, CliContext& context)
{
    CLI::App* command =
        program.add_subcommand("features", "Print the OEM card features list (the firmware releases of each feature)");
    command->callback([&context] {
        context.run = [&context] {
            context.out << StreamLineEnds(FeaturesListText());
            return int(CliExitSuccess);
        };
    });
}

} // namespace kolvra
