#include "cli/CliCommand.h"

#include "cli/DiffCommand.h"
#include "cli/DiscoverCommand.h"
#include "cli/FeaturesCommand.h"
#include "cli/GetConfigCommand.h"
#include "cli/SummaryCommand.h"

namespace kolvra {

std::span<const CliCommandAdder> CliCommands()
{
    static constexpr CliCommandAdder commands[] = {
        AddDiscoverCommand,
        AddGetConfigCommand,
        AddDiffCommand,
        AddFeaturesCommand,
        AddSummaryCommand,
    };
    return commands;
}

} // namespace kolvra
