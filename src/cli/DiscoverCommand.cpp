/*
 * Registers the discover subcommand. Its parse callback finishes the card options and leaves
 * RunDiscover in context.run. When run, it starts a card session, runs discovery and narrows the
 * result to any cards named with --card. It then prints one row per card. The header names and
 * each row's cells both come from kFields, so columns and JSON keys stay in one order.
 */
#include "cli/DiscoverCommand.h"

#include "cli/CardSession.h"
#include "cli/CliTable.h"

#include <algorithm>
#include <memory>

namespace kolvra {

namespace {

// The fields of one card, in the order of a line and with their JSON names.
struct CardField {
    const char* jsonName;
    std::string (*text)(const CUnit& unit);
};

// Column indexes the text row that CardList builds for the card, so these cells read exactly as
// the card list shows them.
template <int Column>
std::string ColumnText(const CUnit& unit)
{
    return CardList::RowOf(unit).columns[Column];
}

std::string MacText(const CUnit& unit)
{
    return MacAddressText(unit.m_Status.Get<Status::CardMacAddr>());
}

// This order is both the order of the header names and the order of each row's cells. One added
// entry adds a text column and a JSON key together.
constexpr CardField kFields[] = {
    {"mac", MacText},
    {"ip", ColumnText<CardRow::Ip>},
    {"name", ColumnText<CardRow::Name>},
    {"type", ColumnText<CardRow::Type>},
    {"software", ColumnText<CardRow::Software>},
    {"firmware", ColumnText<CardRow::Firmware>},
};

CliTable CardsTable(const std::vector<const CUnit*>& cards)
{
    CliTable table;
    for (const CardField& field : kFields)
        table.names.push_back(field.jsonName);
    for (const CUnit* unit : cards) {
        std::vector<std::string>& row = table.rows.emplace_back();
        for (const CardField& field : kFields)
            row.push_back(field.text(*unit));
    }
    return table;
}

int RunDiscover(const CardOptions& options, CliContext& context)
{
    CardSession session(options, context, "discover");
    if (!session.Start())
        return CliExitFailure;
    if (!session.Discover()) {
        // A script reading JSON gets the empty list, beside the exit status and the reason.
        if (options.Json && session.Cards().empty() && !session.Interrupted())
            CardsTable({}).Print(true, context.out);
        return CliExitFailure;
    }
    std::vector<const CUnit*> cards = session.Cards();
    if (!options.Cards.empty()) {
        // Only the named cards, and a failure naming any that did not answer.
        std::vector<UnitKey> keys;
        if (const int chosen = session.ChooseCards(keys); chosen != CliExitSuccess)
            return chosen;
        // A discovered card stays only if ChooseCards put its key into keys. The survivors keep
        // discovery's order, not the order the cards were named in.
        std::erase_if(cards, [&](const CUnit* unit) { return std::ranges::find(keys, unit->Key()) == keys.end(); });
    }
    CardsTable(cards).Print(options.Json, context.out);
    return CliExitSuccess;
}

} // namespace

void AddDiscoverCommand(CLI::App& program, CliContext& context)
{
    auto options = std::make_shared<CardOptions>();
    CLI::App* command = program.add_subcommand(
        "discover", "List the cards that answer discovery: MAC, IP, name, type, software and firmware, tab-separated");
    AddCardOptions(*command, *options);
    // Options are finished and checked while parsing, so a usage error is thrown before anything
    // runs. The run lambda shares ownership of the options through the shared_ptr, so they outlive
    // this function.
    command->callback([&context, command, options] {
        FinishCardOptions(*command, *options);
        context.run = [&context, options] { return RunDiscover(*options, context); };
    });
}

} // namespace kolvra
