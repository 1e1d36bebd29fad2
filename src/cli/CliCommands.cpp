/*
 * Lists the adder of each of the eleven kolvra-cli commands; the runner calls each adder with the
 * program and the shared context, so this array's order is the order of the usage text.
 */
#include "cli/CliCommand.h"

#include "cli/DiffCommand.h"
#include "cli/DiscoverCommand.h"
#include "cli/FeaturesCommand.h"
#include "cli/FirmwareCommand.h"
#include "cli/GetConfigCommand.h"
#include "cli/InfoCommand.h"
#include "cli/ResetCommand.h"
#include "cli/SarCommand.h"
#include "cli/SetConfigCommand.h"
#include "cli/StatsCommand.h"
#include "cli/SummaryCommand.h"

namespace kolvra {

std::span<const CliCommandAdder> CliCommands()
{
    // Static storage, so the span returned keeps pointing at live data after the call returns.
    static constexpr CliCommandAdder commands[] = {
        AddDiscoverCommand,
        AddGetConfigCommand,
        AddSetConfigCommand,
        AddDiffCommand,
        AddFeaturesCommand,
        AddSummaryCommand,
        AddStatsCommand,
        AddInfoCommand,
        AddResetCommand,
        AddFirmwareCommand,
        AddSarCommand,
    };
    return commands;
}

} // namespace kolvra
