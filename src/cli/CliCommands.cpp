#include "cli/CliCommand.h"

#include "cli/FeaturesCommand.h"

namespace kolvra {

std::span<const CliCommand> CliCommands()
{
    static const CliCommand commands[] = {
        kFeaturesCommand,
    };
    return commands;
}

} // namespace kolvra
