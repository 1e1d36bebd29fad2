/*
 * Registers get-config. Its parse callback finishes the card options, applies RequireOneCard and
 * defers RunGetConfig to context.run. The run starts a session, discovers and chooses the cards,
 * then reads the configuration of the first chosen card. It either saves that configuration to
 * FILE or writes its bytes to standard output when FILE is "-".
 */
#include "cli/GetConfigCommand.h"

#include "cli/CardSession.h"
#include "config/SavedConfigFile.h"

#include <memory>
#include <string>

namespace kolvra {

namespace {

// Filled in by CLI11 while parsing and shared with the run lambda through a shared_ptr, so the
// values outlive AddGetConfigCommand.
struct GetConfigArguments {
    std::string Path;
    bool Basic = false;
    CardOptions Options;
};

// "-" stands for standard output, as where other programs write a file.
bool SaveOrPrint(const std::string& path, const CardConfigEdit& edit, CliContext& context, std::string& whyNot)
{
    if (path != "-") {
        const SavedConfigResult saved = SaveConfigFile(path, edit, &whyNot);
        // SaveConfigFile may fill whyNot itself. Only when it leaves whyNot empty does the result
        // code's text become the reason, so a specific reason is never overwritten.
        if (whyNot.empty())
            whyNot = SavedConfigResultText(saved);
        return saved == SavedConfigResult::Ok;
    }
    std::vector<std::uint8_t> bytes;
    const SavedConfigResult result = SavedConfigBytes(edit, bytes);
    if (result != SavedConfigResult::Ok) {
        whyNot = SavedConfigResultText(result);
        return false;
    }
    context.out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())).flush();
    // The bytes are written raw and flushed, so a write error shows in the stream's state. whyNot
    // is set beforehand, but it matters only when that state is bad and false is returned.
    whyNot = "standard output cannot be written";
    return bool(context.out);
}

int RunGetConfig(const GetConfigArguments& arguments, CliContext& context)
{
    CardSession session(arguments.Options, context, "get-config");
    session.SetInterruptNote("no file was saved");
    if (!session.Start() || !session.Discover())
        return CliExitFailure;
    std::vector<UnitKey> keys;
    if (const int chosen = session.ChooseCards(keys); chosen != CliExitSuccess)
        return chosen;
    std::optional<CardConfigEdit> edit = session.ReadConfig(keys.front());
    if (!edit)
        return CliExitFailure;
    // --basic changes only what is saved: the configuration is read in full first, and the flag
    // decides which record SaveOrPrint writes.
    edit->SuppressExtended = arguments.Basic;
    if (std::string whyNot; !SaveOrPrint(arguments.Path, *edit, context, whyNot)) {
        session.Prompts().Report("cannot save " + arguments.Path + ": " + whyNot);
        return CliExitFailure;
    }
    return CliExitSuccess;
}

} // namespace

void AddGetConfigCommand(CLI::App& program, CliContext& context)
{
    auto arguments = std::make_shared<GetConfigArguments>();
    CLI::App* command = program.add_subcommand(
        "get-config", "Read a card's configuration and save it as a configuration file, as the Card Configuration "
                      "dialog saves it");
    command->add_option("FILE", arguments->Path, "the configuration file to write; - writes it to standard output")->required();
    command->add_flag("--basic", arguments->Basic,
                      "save the basic record even from an 11 Mbit card, as \"Suppress Extended Config\" does");
    AddCardOptions(*command, arguments->Options);
    command->callback([&context, command, arguments] {
        FinishCardOptions(*command, arguments->Options);
        RequireOneCard(arguments->Options, "get-config");
        context.run = [&context, arguments] { return RunGetConfig(*arguments, context); };
    });
}

} // namespace kolvra
