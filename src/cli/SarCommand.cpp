/*
 * Adds the "sar" subcommand. Parsing fills a shared SarArguments, and the callback refuses more
 * than one card before setting context.run to RunSar. RunSar checks the access code before any
 * card is opened, then opens the session and has the card chosen for the SAR test control. It then
 * lends a ChosenSarTest to the engine as its SarTestPrompt, so CardOperations::OnSarTest runs the
 * button's path without asking anyone. Whether that prompt's ShowNotice was reached decides
 * between "not started", an interrupt reported with what the card is now doing, and success.
 */
#include "cli/SarCommand.h"

#include "cli/AccessCodeInput.h"
#include "cli/CardSession.h"
#include "protocol/SarTest.h"
#include "ui/main/engine/CardOperationDialogs.h"
#include "ui/main/engine/CardOperations.h"

#include <memory>

namespace kolvra {

namespace {

// Filled by the options in AddSarCommand, whose range checks keep Mhz and Minutes within the
// test's limits before RunSar narrows them to std::uint8_t.
struct SarArguments {
    unsigned Mhz = 0;
    unsigned Minutes = 0;
    // Empty means the access code is asked on the terminal.
    std::string CodeFile;
    CardOptions Options;
};

// The "SAR Test" dialog answered with the command line's choice; its notice is only noted.
class ChosenSarTest : public SarTestPrompt {
public:
    explicit ChosenSarTest(SarTestChoice choice) : m_Choice(choice) {}

    std::optional<SarTestChoice> AskSarTest() override { return m_Choice; }
    std::unique_ptr<Notice> ShowNotice(const std::string&) override
    {
        // Reaching ShowNotice is taken as the sign that the engine sent the test command; the
        // notice text is dropped and an empty Notice handed back.
        m_bStarted = true;
        return std::make_unique<Notice>();
    }
    // The engine sent the command and showed its notice.
    bool Started() const { return m_bStarted; }

private:
    // The frequency index and minutes, returned unchanged each time the engine asks.
    const SarTestChoice m_Choice;
    bool m_bStarted = false;
};

// The access code, from the file or the terminal; false after the reason went to standard error.
bool AccessCodeAccepted(const SarArguments& arguments, CardSession& session)
{
    std::string code;
    std::string error;
    // With no file named, the terminal prompt watches the session's interrupt descriptor, so a
    // signal can end the wait for the code.
    const AccessCodeRead read = arguments.CodeFile.empty() ? AskAccessCode(session.InterruptFd(), code, error)
                                                           : ReadAccessCodeFile(arguments.CodeFile, code, error);
    if (read == AccessCodeRead::Interrupted) {
        session.Interrupted(); // takes the signal, which the message names
        session.ReportInterrupted("no card was asked");
        return false;
    }
    if (read == AccessCodeRead::Failed) {
        session.Prompts().Report(error);
        return false;
    }
    // The code is checked locally, so a wrong one ends the command before any card is opened.
    if (!SarAccessCodeAccepted(code)) {
        session.Prompts().Report("Invalid Password");
        return false;
    }
    return true;
}

// Minutes of 1 give "... for 1 minute"; 3 give "... for 3 minutes".
std::string TestText(const SarArguments& arguments)
{
    return std::to_string(arguments.Mhz) + " MHz for " + std::to_string(arguments.Minutes) +
           (arguments.Minutes == 1 ? " minute" : " minutes");
}

int RunSar(const SarArguments& arguments, CliContext& context)
{
    CardSession session(arguments.Options, context, "sar");
    if (!AccessCodeAccepted(arguments, session))
        return CliExitFailure;
    std::vector<UnitKey> keys;
    if (const int opened = session.Open(keys); opened != CliExitSuccess)
        return opened;
    Engine& engine = session.TheEngine();
    // The callback allowed at most one card, so the first key is the card tested.
    const UnitKey key = keys.front();
    const std::string card = session.CardName(key); // the network method takes the card off the list
    session.Prompts().SetSubject(card);
    // A non-empty reason means the card could not be put into the SAR test state; nothing more is
    // printed here.
    if (!session.Choose(key, &ControlStates::sarTest, "the SAR test").empty())
        return CliExitFailure;
    // The dialog's choice counts frequencies from kSarTestFirstMhz: --frequency kSarTestFirstMhz +
    // 3 gives index 3.
    ChosenSarTest prompt({std::uint8_t(arguments.Mhz - kSarTestFirstMhz), std::uint8_t(arguments.Minutes)});
    session.Prompts().Dialogs().Set<SarTestPrompt>(&prompt);
    // Counted first so the generic message below is added only when the engine reported no failure
    // of its own.
    const int failuresBefore = session.Prompts().Failures();
    engine.Part<CardOperations>()->OnSarTest();
    // Cleared before any return, since the prompt lives on this function's stack.
    session.Prompts().Dialogs().Set<SarTestPrompt>(nullptr);
    if (!prompt.Started()) {
        if (session.Prompts().Failures() == failuresBefore)
            session.Prompts().Report("the SAR test was not started");
        return CliExitFailure;
    }
    // The command already went out, so an interrupt now cannot undo it; the message says what the
    // card is doing instead of "no card was asked".
    if (session.Interrupted()) {
        session.ReportInterrupted("the SAR test had already been started: the card transmits at " + TestText(arguments) +
                                  ", then starts again");
        return CliExitFailure;
    }
    context.out << card << "\tSAR Test initiated\t" << TestText(arguments) << '\n';
    return CliExitSuccess;
}

} // namespace

void AddSarCommand(CLI::App& program, CliContext& context)
{
    // Shared because both the callback and the run closure hold it after this function returns.
    auto arguments = std::make_shared<SarArguments>();
    CLI::App* command = program.add_subcommand(
        "sar", "Start a card's SAR radio test: it transmits on one frequency for a number of minutes, then starts "
               "again. The access code is asked on the terminal, never taken from the command line");
    command->add_option("--frequency", arguments->Mhz, "test frequency in MHz")
        ->required()
        ->check(CLI::Range(kSarTestFirstMhz, kSarTestFirstMhz + kSarTestFrequencies - 1));
    command->add_option("--minutes", arguments->Minutes, "how long the card transmits")
        ->required()
        ->check(CLI::Range(1u, kSarTestMaxMinutes));
    command->add_option("--access-code-file", arguments->CodeFile,
                        "read the access code from the first line of FILE instead of asking on the terminal")
        ->type_name("FILE");
    AddCardOptions(*command, arguments->Options);
    command->callback([&context, command, arguments] {
        FinishCardOptions(*command, arguments->Options);
        // Checked at parse time, so --all or a second --card stops the command before any card is
        // opened.
        if (arguments->Options.All || arguments->Options.Cards.size() > 1)
            throw CLI::ValidationError("--card", "sar tests one card: name at most one");
        context.run = [&context, arguments] { return RunSar(*arguments, context); };
    });
}

} // namespace kolvra
