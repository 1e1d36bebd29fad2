/*
 * Registers reset. Its run opens a session on the chosen cards and resets each one. Unless
 * --no-wait is given, it then waits until they are listed again.
 */
#include "cli/ResetCommand.h"

#include "cli/CardSession.h"

#include <memory>

namespace kolvra {

namespace {

struct ResetArguments {
    bool NoWait = false;
    CardOptions Options;
};

int RunReset(const ResetArguments& arguments, CliContext& context)
{
    CardSession session(arguments.Options, context, "reset");
    std::vector<UnitKey> keys;
    if (const int opened = session.Open(keys); opened != CliExitSuccess)
        return opened;
    // Every reset is sent before any waiting, so the cards restart together rather than one after
    // another.
    for (UnitKey key : keys)
        session.Reset(key);
    if (arguments.NoWait)
        return CliExitSuccess;
    // A non-empty result from WaitUntilListed gives a failure exit; an empty one means every card
    // was listed again.
    return session.WaitUntilListed(keys).empty() ? CliExitSuccess : CliExitFailure;
}

} // namespace

void AddResetCommand(CLI::App& program, CliContext& context)
{
    auto arguments = std::make_shared<ResetArguments>();
    CLI::App* command = program.add_subcommand(
        "reset", "Reset each chosen card and wait until it answers discovery again");
    command->add_flag("--no-wait", arguments->NoWait, "do not wait for the cards to answer again");
    AddCardOptions(*command, arguments->Options);
    command->callback([&context, command, arguments] {
        FinishCardOptions(*command, arguments->Options);
        context.run = [&context, arguments] { return RunReset(*arguments, context); };
    });
}

} // namespace kolvra
