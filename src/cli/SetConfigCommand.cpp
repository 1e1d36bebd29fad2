/*
 * Adds the "set-config" subcommand. RunSetConfig first reads the file alone, so a file that is no
 * configuration is refused before any card is asked. Each chosen card is then put into the
 * configuration state and written through the session's WriteConfig, with FillFromFile putting the
 * file's record into the edit. Only cards whose write succeeded are waited on, in one shared wait,
 * and any that stays silent has its result replaced. Every card ends as one row of a table, and
 * the exit code fails when any row is not "verified".
 */
#include "cli/SetConfigCommand.h"

#include "cli/CardSession.h"
#include "cli/CliTable.h"
#include "cli/SavedFileOperand.h"
#include "config/SavedConfigFile.h"

#include <algorithm>
#include <memory>
#include <string>

namespace kolvra {

namespace {

// Shown in the result column for a card whose Failure is empty.
constexpr const char* kVerified = "verified";

struct SetConfigArguments {
    std::string Path;
    bool Basic = false;
    CardOptions Options;
};

struct CardResult {
    UnitKey Key = 0;
    std::string Card;    // its MAC address
    std::string Failure; // empty: verified
};

// The file's record in place of the card's, by the rules of the dialog's Restore: "" when the
// file fits the card, otherwise why it does not.
std::string FillFromFile(const SetConfigArguments& arguments, CardConfigEdit& edit)
{
    // Set before RestoreConfigFile reads the file, so --basic decides which record is written to
    // an 11 Mbit card.
    edit.SuppressExtended = arguments.Basic;
    const SavedConfigResult result = RestoreConfigFile(arguments.Path, edit);
    if (result == SavedConfigResult::Ok)
        return {};
    return std::string("the file does not fit the card: ") + SavedConfigResultText(result);
}

CardResult ProgramCard(CardSession& session, UnitKey key, const SetConfigArguments& arguments)
{
    CardResult result{key, session.CardName(key), {}};
    // The write is tried only when Choose gave no reason; otherwise that reason becomes the card's
    // result and the card is not waited on.
    result.Failure = session.Choose(key, &ControlStates::config, "configuration");
    if (result.Failure.empty())
        result.Failure = session.WriteConfig(key, [&](CardConfigEdit& edit) { return FillFromFile(arguments, edit); });
    return result;
}

int RunSetConfig(const SetConfigArguments& arguments, CliContext& context)
{
    // A file that is no configuration at all is refused before any card is asked.
    CardConfigEdit alone;
    ConfigRecordKind kind{};
    if (!ReadSavedFileOperand("set-config", arguments.Path, context, alone, kind))
        return CliExitFailure;
    CardSession session(arguments.Options, context, "set-config");
    std::vector<UnitKey> keys;
    if (const int opened = session.Open(keys); opened != CliExitSuccess)
        return opened;
    std::vector<CardResult> results;
    std::vector<UnitKey> written;
    // Cards are programmed one after another; a failure on one does not stop the rest.
    for (UnitKey key : keys) {
        results.push_back(ProgramCard(session, key, arguments));
        if (results.back().Failure.empty())
            written.push_back(key);
    }
    // The cards restart together: the wait for them is shared.
    const std::vector<UnitKey> silent = session.WaitUntilListed(written);
    // Both texts begin with "verified", since only cards whose write succeeded were waited on.
    const char* notBack = session.Interrupted() ? "verified; stopped waiting for it to answer after its reset"
                                                : "verified, but did not answer discovery after its reset";
    // A card named by WaitUntilListed as silent has its verified result replaced by the text
    // above.
    for (CardResult& result : results)
        if (std::ranges::find(silent, result.Key) != silent.end())
            result.Failure = notBack;
    CliTable table{{"mac", "result"}, {}};
    for (const CardResult& result : results)
        table.rows.push_back({result.Card, result.Failure.empty() ? kVerified : result.Failure});
    table.Print(arguments.Options.Json, context.out);
    // Three cards with one silent still print three rows, but the command exits with failure.
    const bool allVerified = std::ranges::all_of(results, [](const CardResult& result) { return result.Failure.empty(); });
    return allVerified ? CliExitSuccess : CliExitFailure;
}

} // namespace

void AddSetConfigCommand(CLI::App& program, CliContext& context)
{
    auto arguments = std::make_shared<SetConfigArguments>();
    CLI::App* command = program.add_subcommand(
        "set-config", "Program each chosen card with a saved configuration file, verify and reset it, and wait until "
                      "it answers again: one line per card, its MAC and \"verified\" or why not");
    // The positional FILE, required in both forms of the command line.
    command->add_option("FILE", arguments->Path, "the saved configuration file to write")->required();
    command->add_flag("--basic", arguments->Basic,
                      "write the basic record even to an 11 Mbit card, as \"Suppress Extended Config\" does");
    AddCardOptions(*command, arguments->Options);
    command->callback([&context, command, arguments] {
        FinishCardOptions(*command, arguments->Options);
        context.run = [&context, arguments] { return RunSetConfig(*arguments, context); };
    });
}

} // namespace kolvra
