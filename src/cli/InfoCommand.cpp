/*
 * Registers info. On the one chosen card, it checks that ControlStates::info allows expansion
 * information, then reads the expansion information bytes. It parses them into entries and prints
 * one row per entry, as tab-separated text or JSON.
 */
#include "cli/InfoCommand.h"

#include "cli/CardSession.h"
#include "cli/CliTable.h"
#include "protocol/ExpansionInfo.h"

#include <memory>

namespace kolvra {

namespace {

CliTable EntriesTable(const std::vector<std::uint8_t>& info)
{
    // The column names double as the JSON keys. Bytes that parse to no entries give a table with
    // no rows.
    CliTable table{{"block", "segment", "length", "version"}, {}};
    for (const ExpansionEntry& entry : ParseExpansionInfo(info.data(), info.size()))
        table.rows.push_back({entry.BlockName, entry.SegmentText(), entry.LengthText(), entry.Version});
    return table;
}

int RunInfo(const CardOptions& options, CliContext& context)
{
    CardSession session(options, context, "info");
    std::vector<UnitKey> keys;
    // Open's non-success code is returned unchanged, so a usage code and a failure code stay
    // distinct.
    if (const int opened = session.Open(keys); opened != CliExitSuccess)
        return opened;
    // A non-empty result from Choose means the card may not do this, and the command fails.
    if (!session.Choose(keys.front(), &ControlStates::info, "expansion information").empty())
        return CliExitFailure;
    const std::optional<std::vector<std::uint8_t>> info = session.ReadExpansionInfo(keys.front());
    if (!info)
        return CliExitFailure;
    EntriesTable(*info).Print(options.Json, context.out);
    return CliExitSuccess;
}

} // namespace

void AddInfoCommand(CLI::App& program, CliContext& context)
{
    auto options = std::make_shared<CardOptions>();
    CLI::App* command = program.add_subcommand(
        "info", "Read a card's expansion information: block name, segment, length and version of each entry, "
                "tab-separated");
    AddCardOptions(*command, *options);
    command->callback([&context, command, options] {
        FinishCardOptions(*command, *options);
        RequireOneCard(*options, "info");
        context.run = [&context, options] { return RunInfo(*options, context); };
    });
}

} // namespace kolvra
