/*
 * Adds the "summary" subcommand, whose mode is decided by whether FILE was given. CheckSummaryLine
 * runs in the parse callback. Without FILE it refuses the identity options and requires one card;
 * with FILE it refuses card options, requires all three identity options and copies them into
 * arguments.Card. At run time RunCardSummary reads the configuration from the card. RunFileSummary
 * reads the file into arguments.Card and refuses a record of the wrong kind for that card. Both
 * print through PrintSummary.
 */
#include "cli/SummaryCommand.h"

#include "cli/CardSession.h"
#include "cli/SavedFileOperand.h"
#include "config/ConfigSummary.h"
#include "config/SavedConfigFile.h"

#include <array>
#include <memory>
#include <string>

namespace kolvra {

namespace {

// The options that FILE requires and that reading a card refuses.
constexpr std::array kIdentityOptions = {"--type", "--firmware", "--mac"};

struct SummaryArguments {
    std::string Path; // empty: the card's configuration is read
    // Kept as int so CLI::IsMember({0, 1}) can check it; narrowed into Card.CardType after the
    // check.
    int CardType = 0;
    std::string Firmware;
    std::string Mac;
    CardConfigEdit Card; // the identity given on the command line; the record comes from the file
    CardOptions Options;
};

// The report as the Summary window saves it, for a saved file and for a card alike.
int PrintSummary(const CardConfigEdit& edit, CliContext& context)
{
    // The header carries the local time of this run, so two runs differ there even for the same
    // record.
    context.out << ConfigSummaryText(edit, SummaryOriginNow());
    return CliExitSuccess;
}

int RunCardSummary(const SummaryArguments& arguments, CliContext& context)
{
    CardSession session(arguments.Options, context, "summary");
    std::vector<UnitKey> keys;
    if (const int opened = session.Open(keys); opened != CliExitSuccess)
        return opened;
    if (!session.Choose(keys.front(), &ControlStates::config, "configuration").empty())
        return CliExitFailure;
    std::optional<CardConfigEdit> edit = session.ReadConfig(keys.front());
    if (!edit)
        return CliExitFailure;
    // The flag is bound into arguments.Card, so it is copied onto the edit read from the card
    // before printing.
    edit->SuppressExtended = arguments.Card.SuppressExtended;
    return PrintSummary(*edit, context);
}

int RunFileSummary(SummaryArguments& arguments, CliContext& context)
{
    // The file is read into arguments.Card itself, where CheckSummaryLine already put the identity
    // from the command line.
    CardConfigEdit& edit = arguments.Card;
    ConfigRecordKind kind{};
    if (!ReadSavedFileOperand("summary", arguments.Path, context, edit, kind))
        return CliExitFailure;
    // The report reads the record the card being described would hold.
    if (kind != SavedConfigKindOf(edit).Record) {
        // A basic file given with --type 1 and no --suppress-extended reads "holds the basic
        // record, but a 11 Mbit card holds the extended one"; the second kind named is always the
        // other one.
        context.err << "kolvra-cli summary: " << arguments.Path << " holds the "
                    << (kind == ConfigRecordKind::Basic ? "basic" : "extended") << " record, but a "
                    << (edit.CardType == kCardTypeDs ? "11 Mbit" : "1/2 Mbit") << " card"
                    << (edit.SuppressExtended ? " with --suppress-extended" : "") << " holds the "
                    << (kind == ConfigRecordKind::Basic ? "extended" : "basic") << " one\n";
        return CliExitFailure;
    }
    return PrintSummary(edit, context);
}

// FILE with the identity of its card, or the card options: which one the line gives decides.
void CheckSummaryLine(const CLI::App& command, SummaryArguments& arguments)
{
    // No FILE selects card mode.
    if (arguments.Path.empty()) {
        for (const char* option : kIdentityOptions)
            if (command.count(option) != 0)
                throw CLI::ValidationError(option, "describes the card of a FILE; a card that is read describes itself");
        FinishCardOptions(command, arguments.Options);
        RequireOneCard(arguments.Options, "summary");
        // Refused because the report is plain text in the saved window's form, with no table to
        // print as JSON.
        if (arguments.Options.Json)
            throw CLI::ValidationError("--json", "summary prints the report as the Summary window saves it");
        return;
    }
    // With FILE, any card option is refused.
    if (AnyCardOption(command))
        throw CLI::ValidationError("FILE", "summary describes a FILE or reads a card, not both");
    for (const char* option : kIdentityOptions)
        if (command.count(option) == 0)
            throw CLI::RequiredError(std::string(option) + " is required with FILE", CLI::ExitCodes::RequiredError);
    // Only 0 or 1 reach this point, since the --type check ran at parse time.
    arguments.Card.CardType = std::uint8_t(arguments.CardType);
    // Parse's results are not checked here; the validators of --firmware and --mac already
    // accepted the same text.
    FirmwareVersion::Parse(arguments.Firmware, arguments.Card.Version);
    MacAddressParse(arguments.Mac, arguments.Card.Mac);
}

CLI::Validator FirmwareRelease()
{
    // CLI11 accepts a value when the validator returns an empty string; "X.YY" is the type name
    // shown in help.
    return CLI::Validator(
        [](std::string& text) {
            FirmwareVersion version;
            return FirmwareVersion::Parse(text, version) ? std::string() : "not a release MAJOR.MINOR like 4.86";
        },
        "X.YY");
}

} // namespace

void AddSummaryCommand(CLI::App& program, CliContext& context)
{
    auto arguments = std::make_shared<SummaryArguments>();
    CLI::App* command = program.add_subcommand(
        "summary", "Print the configuration summary report, as the Summary window saves it, of a saved "
                   "configuration file (with --type, --firmware and --mac) or, without FILE, of a card's "
                   "configuration (with the card options)");
    command->add_option("FILE", arguments->Path, "a saved configuration file; without it a card is read");
    command->add_option("--type", arguments->CardType, "FILE's card type: 0 for 1/2 Mbit FH cards, 1 for 11 Mbit DS cards")
        ->check(CLI::IsMember({0, 1}));
    command->add_option("--firmware", arguments->Firmware, "FILE's card firmware release, e.g. 1.12")
        ->check(FirmwareRelease());
    command->add_option("--mac", arguments->Mac, "FILE's card MAC address")->check(MacAddressValidator());
    // Bound straight into arguments.Card, so the flag reaches both the file mode and the card
    // mode.
    command->add_flag("--suppress-extended", arguments->Card.SuppressExtended,
                      "describe the basic record of an 11 Mbit card, as \"Suppress Extended Config\" does");
    AddCardOptions(*command, arguments->Options);
    command->callback([&context, command, arguments] {
        CheckSummaryLine(*command, *arguments);
        context.run = [&context, arguments] {
            // Path is tested again at run time to pick the same mode that CheckSummaryLine
            // checked.
            return arguments->Path.empty() ? RunCardSummary(*arguments, context) : RunFileSummary(*arguments, context);
        };
    });
}

} // namespace kolvra
