#include "cli/SummaryCommand.h"

#include "cli/CardOptions.h"
#include "cli/SavedFileOperand.h"
#include "config/ConfigSummary.h"
#include "config/SavedConfigFile.h"

#include <memory>
#include <string>

namespace kolvra {

namespace {

struct SummaryArguments {
    std::string Path;
    int CardType = 0;
    std::string Firmware;
    std::string Mac;
    CardConfigEdit Card; // the identity given on the command line; the record comes from the file
};

int RunSummary(SummaryArguments& arguments, CliContext& context)
{
    CardConfigEdit& edit = arguments.Card;
    ConfigRecordKind kind{};
    if (!ReadSavedFileOperand("summary", arguments.Path, context, edit, kind))
        return CliExitFailure;
    // The report reads the record the card being described would hold.
    if (kind != SavedConfigKindOf(edit).Record) {
        context.err << "kolvra-cli summary: " << arguments.Path << " holds the "
                    << (kind == ConfigRecordKind::Basic ? "basic" : "extended") << " record, but a "
                    << (edit.CardType == kCardTypeDs ? "11 Mbit" : "1/2 Mbit") << " card"
                    << (edit.SuppressExtended ? " with --suppress-extended" : "") << " holds the "
                    << (kind == ConfigRecordKind::Basic ? "extended" : "basic") << " one\n";
        return CliExitFailure;
    }
    context.out << ConfigSummaryText(edit, SummaryOriginNow());
    return CliExitSuccess;
}

CLI::Validator FirmwareRelease()
{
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
        "summary", "Print the configuration summary report of a saved configuration file, as the Summary window "
                   "saves it");
    command->add_option("FILE", arguments->Path, "a saved configuration file")->required();
    command->add_option("--type", arguments->CardType, "card type: 0 for 1/2 Mbit FH cards, 1 for 11 Mbit DS cards")
        ->required()
        ->check(CLI::IsMember({0, 1}));
    command->add_option("--firmware", arguments->Firmware, "the card's firmware release, e.g. 1.12")
        ->required()
        ->check(FirmwareRelease());
    command->add_option("--mac", arguments->Mac, "the card's MAC address")->required()->check(MacAddressValidator());
    command->add_flag("--suppress-extended", arguments->Card.SuppressExtended,
                      "describe the basic record of an 11 Mbit card, as \"Suppress Extended Config\" does");
    command->callback([&context, arguments] {
        arguments->Card.CardType = std::uint8_t(arguments->CardType);
        FirmwareVersion::Parse(arguments->Firmware, arguments->Card.Version);
        MacAddressParse(arguments->Mac, arguments->Card.Mac);
        context.run = [&context, arguments] { return RunSummary(*arguments, context); };
    });
}

} // namespace kolvra
