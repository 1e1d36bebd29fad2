/*
 * Adds the "stats" subcommand for exactly one card. RunStats opens the session, puts the card into
 * the statistics state and reads one StatsRecord. StatsTable then turns the record into label and
 * value rows, printed as text or JSON.
 */
#include "cli/StatsCommand.h"

#include "cli/CardSession.h"
#include "cli/CliTable.h"

#include <cstdio>
#include <memory>

namespace kolvra {

namespace {

std::string CounterText(std::uint16_t value)
{
    // "0x" and four hex digits plus the terminator need 7 bytes; 300 becomes "0x012C", and no
    // 16-bit value needs more digits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(value));
    return text;
}

// The values in the order and the form of the statistics view: the counters in hexadecimal,
// and the access point's MAC address shown before the counter that follows it in the record.
CliTable StatsTable(const StatsRecord& stats)
{
    CliTable table{{"label", "value"}, {}};
    for (const StatsCounter& counter : StatsRecord::Counters()) {
        // The AP MAC row is placed by matching the counter's field offset with usApRssI, not by
        // its label.
        if (counter.Field.offset == Stats::usApRssI.offset)
            table.rows.push_back({"AP MAC", MacAddressText(stats.Get<Stats::ApMacAddr>())});
        table.rows.push_back({counter.Label, CounterText(stats.Counter(counter))});
    }
    return table;
}

int RunStats(const CardOptions& options, CliContext& context)
{
    CardSession session(options, context, "stats");
    std::vector<UnitKey> keys;
    if (const int opened = session.Open(keys); opened != CliExitSuccess)
        return opened;
    // A non-empty reason means the card could not be put into the statistics state; nothing more
    // is printed here.
    if (!session.Choose(keys.front(), &ControlStates::stats, "statistics").empty())
        return CliExitFailure;
    const std::optional<StatsRecord> stats = session.ReadStats(keys.front());
    // An empty result ends the command with failure and prints no table.
    if (!stats)
        return CliExitFailure;
    StatsTable(*stats).Print(options.Json, context.out);
    return CliExitSuccess;
}

} // namespace

void AddStatsCommand(CLI::App& program, CliContext& context)
{
    auto options = std::make_shared<CardOptions>();
    CLI::App* command = program.add_subcommand(
        "stats", "Read a card's statistics: label and value, tab-separated, as the statistics view shows them");
    AddCardOptions(*command, *options);
    command->callback([&context, command, options] {
        FinishCardOptions(*command, *options);
        // Checked at parse time, so a line naming several cards fails before any card is opened.
        RequireOneCard(*options, "stats");
        context.run = [&context, options] { return RunStats(*options, context); };
    });
}

} // namespace kolvra
