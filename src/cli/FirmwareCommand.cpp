#include "cli/FirmwareCommand.h"

#include "cli/CardSession.h"
#include "cli/CliFirmwareDialogs.h"
#include "protocol/TftpStart.h"
#include "ui/main/engine/FirmwareTransfer.h"
#include "ui/main/engine/InterfaceMethods.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

namespace kolvra {

namespace {

using namespace std::chrono_literals;

// Safety nets on top of the engine's own time-outs, which end every transfer by themselves.
constexpr int kLongestBlockWaitMs = 5000; // the engine's wait for the last block's acknowledgement
constexpr auto kDirectUpdateLimit = 600s;
constexpr auto kCancelLimit = 10s;
constexpr auto kSentLimit = 5s;

struct FirmwareArguments {
    std::vector<std::string> Tftp; // SERVER FILE
    std::string Local;
    std::string Direct;
    bool Yes = false;
    CardOptions Options;
    CliFirmwareDialogs::Request Request;
};

// ---- before any card is asked ---------------------------------------------------------------

void CheckKindAndMethod(const FirmwareArguments& arguments)
{
    const int method = arguments.Options.Method;
    switch (arguments.Request.kind) {
    case FirmwareKind::Tftp:
        if (method != MethodNetwork)
            throw CLI::ValidationError("--tftp", "the card fetches the file over the network: it needs --method network");
        break;
    case FirmwareKind::Local:
        if (method == MethodNetwork)
            throw CLI::ValidationError("--local", "the image goes through the card's serial or PCMCIA interface: it "
                                                  "needs --method pck, direct or pcmcia");
        break;
    case FirmwareKind::Direct:
        if (method != MethodPcmcia)
            throw CLI::ValidationError("--direct", "writes the flash of the card in the PCMCIA slot: it needs --method pcmcia");
        break;
    }
}

// The request from --tftp, --local or --direct, of which exactly one is given.
CliFirmwareDialogs::Request RequestOf(const CLI::App& command, const FirmwareArguments& arguments)
{
    // An option's count is the number of values it took: --tftp takes two.
    const std::size_t given = command.count("--tftp") / 2 + command.count("--local") + command.count("--direct");
    if (given != 1)
        throw CLI::ValidationError("firmware", "give exactly one of --tftp SERVER FILE, --local FILE, --direct FILE");
    CliFirmwareDialogs::Request request;
    if (command.count("--local") != 0) {
        request.kind = FirmwareKind::Local;
        request.path = arguments.Local;
        return request;
    }
    if (command.count("--direct") != 0) {
        request.kind = FirmwareKind::Direct;
        request.path = arguments.Direct;
        return request;
    }
    request.kind = FirmwareKind::Tftp;
    const std::string& server = arguments.Tftp.at(0);
    in_addr address{};
    if (::inet_pton(AF_INET, server.c_str(), &address) != 1 || address.s_addr == 0)
        throw CLI::ValidationError("--tftp", "'" + server + "' is not a TFTP server's IPv4 address a.b.c.d");
    request.server = ntohl(address.s_addr);
    request.serverText = server;
    request.path = arguments.Tftp.at(1);
    if (request.path.empty() || request.path.size() > kTftpFileNameMax)
        throw CLI::ValidationError("--tftp", "the file name on the server takes 1 to " +
                                                 std::to_string(kTftpFileNameMax) + " characters");
    return request;
}

// What a firmware update risks, said before it starts; the command asks for --yes instead of
// the window's cautions.
const char* Danger(FirmwareKind kind, int method)
{
    if (kind == FirmwareKind::Direct)
        return "a direct flash update cannot be interrupted once it has begun; stopping it would almost certainly "
               "corrupt the card";
    if (kind == FirmwareKind::Local && method == MethodPcmcia)
        return "the update cuts the card's connection to an application: end that connection first";
    return "a card that is reset while its flash memory is being updated can be corrupted and rendered "
           "inoperative: end the card's connections to applications and disable the watchdog timer of the "
           "device it is built into first";
}

// Why the file cannot be a firmware image; empty when it can.
std::string ImageFileProblem(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        return error.message();
    if (std::filesystem::is_directory(status))
        return "is a directory";
    if (!std::filesystem::is_regular_file(status))
        return "is not a regular file";
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return error.message();
    if (size == 0)
        return "is empty";
    // Both kinds take at most this; the engine would send a longer file cut short.
    if (size > FirmwareTransfer::kMaxImage)
        return "holds " + std::to_string(size) + " bytes; a firmware image holds at most " +
               std::to_string(FirmwareTransfer::kMaxImage);
    if (::access(path.c_str(), R_OK) != 0)
        return std::error_code(errno, std::generic_category()).message();
    return {};
}

// Progress goes to standard error only when that is a terminal: a script's log gets no
// carriage returns.
std::ostream* ProgressTerminal(std::ostream& err)
{
    return err.rdbuf() == std::cerr.rdbuf() && ::isatty(STDERR_FILENO) == 1 ? &err : nullptr;
}

// ---- the three kinds ------------------------------------------------------------------------

// History lines of the commands the interface reports as sent.
constexpr std::string_view kTftpSent = "TFTP transfer command sent";
constexpr std::string_view kResetSent = "Card reset via command";

// How many of the card's history lines say text.
std::ptrdiff_t HistoryCount(Engine& engine, UnitKey key, std::string_view text)
{
    const std::string ending = " - " + std::string(text); // after the line's time
    const auto& lines = engine.History().Lines(key);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(ending); });
}

std::string FirmwareText(Engine& engine)
{
    const auto& units = engine.Cards().Units();
    return units.empty() ? std::string() : CardList::RowOf(units.front()).columns[CardRow::Firmware];
}

// Single-card methods: after the engine reported the image taken, the card must answer again.
// It leaves the list, so that its answer shows. A card that reports meanwhile that it could not
// write the image fails the update (the engine's box said why).
int AwaitNewFirmware(CardSession& session, UnitKey key, const std::string& restarting,
                     const std::function<bool()>& failed, CliContext& context)
{
    Engine& engine = session.TheEngine();
    if (const CUnit* unit = engine.Cards().FindByKey(key)) {
        const CCommId id = unit->m_CommId;
        engine.RemoveUnit(id);
    }
    if (!session.WaitUntilListed({key}, restarting, failed).empty() || failed())
        return CliExitFailure;
    context.out << session.CardName(key) << "\tupdated\t" << FirmwareText(engine) << '\n';
    return CliExitSuccess;
}

// Ctrl+C in the middle of a local transfer: as the progress window's Cancel, unless the whole
// image is already out and the card may be writing its flash, where a reset could ruin it.
int InterruptLocalUpdate(CardSession& session, CliFirmwareDialogs& dialogs, const std::function<bool()>& failed)
{
    Engine& engine = session.TheEngine();
    FirmwareTransfer& transfer = *engine.Part<FirmwareTransfer>();
    if (!transfer.Transferring()) {
        session.ReportInterrupted("the update had not begun; the card keeps its old firmware");
        return CliExitFailure;
    }
    if (engine.Operations().lastFirmwareBlockSent) {
        session.RunUntil([&] { return !transfer.Transferring(); }, kCancelLimit, CardSession::OnInterrupt::CarryOn);
        session.ReportInterrupted(failed() ? "the card refused the image it was sent: it keeps its old firmware"
                                           : "the whole image had been sent; the card may be writing it into its "
                                             "flash and then starts with the new firmware: let it restart before "
                                             "using it");
        return CliExitFailure;
    }
    const std::string sent = std::to_string(dialogs.Position()) + " of " + std::to_string(dialogs.Range());
    const UnitKey key = engine.Operations().currentUnitKey;
    const auto resets = [&] { return HistoryCount(engine, key, kResetSent); };
    const auto resetsBefore = resets();
    engine.Post(dialogs.CancelMessage(), 0, 0);
    // The interface reports the reset it sent: only then has it left before the interface stops.
    const bool reset = session.RunUntil([&] { return !transfer.Transferring() && resets() > resetsBefore; }, kCancelLimit,
                                        CardSession::OnInterrupt::CarryOn);
    session.ReportInterrupted("firmware image incomplete (" + sent + " bytes sent); the update was cancelled" +
                              (reset ? " and the card reset: it keeps its old firmware"
                                     : "; the card keeps its old firmware once it restarts (kolvra-cli reset)") +
                              ", and needs a new update to get the new one");
    return CliExitFailure;
}

// Update Firmware, with the dialogs answering; false after the reason went to standard error.
bool PressUpdateFirmware(CardSession& session, CliFirmwareDialogs& dialogs)
{
    Engine& engine = session.TheEngine();
    engine.Part<FirmwareTransfer>()->OnUpdateFirmware();
    if (dialogs.KindRefused()) {
        session.Prompts().Report("the card does not take firmware this way (firmware " + FirmwareText(engine) + ")");
        return false;
    }
    if (!dialogs.FileAsked()) {
        session.Prompts().Report("the firmware update did not start");
        return false;
    }
    return true;
}

// The local transfer's safety net: every block waited for as long as the engine waits at most.
std::chrono::milliseconds LocalTransferLimit(Engine& engine, const std::string& path)
{
    std::error_code error;
    const std::uintmax_t blocks = std::filesystem::file_size(path, error) / FirmwareTransfer::kBlockSize + 2;
    const int perBlockMs = engine.ReplyTimeout(int(FirmwareTransfer::kBlockSize), 0, kLongestBlockWaitMs);
    return std::chrono::milliseconds(std::int64_t(blocks) * perBlockMs) + kSentLimit;
}

int UpdateLocally(CardSession& session, CliFirmwareDialogs& dialogs, const std::string& path, UnitKey key,
                  CliContext& context)
{
    Engine& engine = session.TheEngine();
    FirmwareTransfer& transfer = *engine.Part<FirmwareTransfer>();
    const int failuresBefore = session.Prompts().Failures();
    if (!PressUpdateFirmware(session, dialogs))
        return CliExitFailure;
    const auto failed = [&] { return session.Prompts().Failures() != failuresBefore; };
    const auto ended = [&] { return failed() || (dialogs.ProgressEnded() && !transfer.Transferring()); };
    session.RunUntil(ended, LocalTransferLimit(engine, path));
    if (session.Interrupted() && !ended())
        return InterruptLocalUpdate(session, dialogs, failed);
    if (failed())
        return CliExitFailure; // the engine's box said why
    if (!ended()) {
        session.Prompts().Report("the firmware update did not end");
        return CliExitFailure;
    }
    return AwaitNewFirmware(session, key, "the card took the whole image and starts with the new firmware", failed, context);
}

// The direct update cannot be stopped: an interrupt waits for its end, which is then reported.
int UpdateDirectly(CardSession& session, CliFirmwareDialogs& dialogs, UnitKey key, CliContext& context)
{
    Engine& engine = session.TheEngine();
    FirmwareTransfer& transfer = *engine.Part<FirmwareTransfer>();
    const int failuresBefore = session.Prompts().Failures();
    if (!PressUpdateFirmware(session, dialogs))
        return CliExitFailure;
    const auto failed = [&] { return session.Prompts().Failures() != failuresBefore; };
    // The engine ends a direct update in one handler (card removed, method restarted), which
    // this wait sees finish before it returns.
    const auto ended = [&] { return (failed() || dialogs.ProgressEnded()) && !transfer.DirectUpdateRunning(); };
    bool warned = false;
    session.RunUntil(
        [&] {
            if (!warned && session.Interrupted()) {
                dialogs.BreakProgressLine();
                session.Prompts().Report("a direct flash update cannot be stopped without corrupting the card: "
                                         "waiting for it to end");
                warned = true;
            }
            return ended();
        },
        kDirectUpdateLimit, CardSession::OnInterrupt::CarryOn);
    if (failed())
        return CliExitFailure; // the engine's box said why
    if (!ended()) {
        session.Prompts().Report("the direct update did not end");
        return CliExitFailure;
    }
    if (session.Interrupted()) {
        session.ReportInterrupted("the direct flash update was completed first: the card has the new firmware");
        return CliExitFailure;
    }
    return AwaitNewFirmware(session, key, "the flash was written and the card starts with the new firmware", failed, context);
}

// Network method: each chosen card gets the start command, and fetches the file by itself.
int StartTftp(CardSession& session, CliFirmwareDialogs& dialogs, const std::vector<UnitKey>& keys, CliContext& context)
{
    Engine& engine = session.TheEngine();
    const auto sentCount = [&](UnitKey key) { return HistoryCount(engine, key, kTftpSent); };
    int exitCode = CliExitSuccess;
    std::size_t started = 0;
    for (UnitKey key : keys) {
        session.Prompts().SetSubject(session.CardName(key));
        const auto before = sentCount(key);
        if (!session.Choose(key, &ControlStates::updateFirmware, "a firmware update").empty()) {
            exitCode = CliExitFailure;
            continue;
        }
        dialogs.ForgetTftpStart();
        engine.Part<FirmwareTransfer>()->OnUpdateFirmware();
        // The interface reports each command it sent; that is the engine's word that it went out.
        const bool sent = dialogs.TftpStarted() && session.RunUntil([&] { return sentCount(key) > before; }, kSentLimit);
        if (sent) {
            ++started;
            context.out << session.CardName(key) << "\tTFTP transfer command sent\n";
        } else if (!session.Interrupted()) {
            session.Prompts().Report("the TFTP transfer command was not sent");
            exitCode = CliExitFailure;
        }
        if (session.Interrupted()) {
            session.ReportInterrupted(std::to_string(started) + " of " + std::to_string(keys.size()) +
                                      " cards were told to fetch the firmware (listed above); the others were not");
            return CliExitFailure;
        }
    }
    session.Prompts().SetSubject({});
    return exitCode;
}

int RunFirmware(const FirmwareArguments& arguments, CliContext& context)
{
    const CliFirmwareDialogs::Request& request = arguments.Request;
    if (!arguments.Yes) {
        context.err << "kolvra-cli firmware: not started without --yes: " << Danger(request.kind, arguments.Options.Method)
                    << '\n';
        return CliExitUsage;
    }
    if (request.kind != FirmwareKind::Tftp) {
        if (const std::string problem = ImageFileProblem(request.path); !problem.empty()) {
            context.err << "kolvra-cli firmware: " << request.path << ": " << problem << '\n';
            return CliExitFailure;
        }
    }
    CardSession session(arguments.Options, context, "firmware");
    std::vector<UnitKey> keys;
    if (const int opened = session.Open(keys); opened != CliExitSuccess)
        return opened;
    CliFirmwareDialogs dialogs(request, ProgressTerminal(context.err));
    dialogs.Register(session.Prompts().Dialogs());
    int exitCode = CliExitFailure;
    if (request.kind == FirmwareKind::Tftp) {
        exitCode = StartTftp(session, dialogs, keys, context);
    } else if (session.Choose(keys.front(), &ControlStates::updateFirmware, "a firmware update").empty()) {
        session.Prompts().SetSubject(session.CardName(keys.front()));
        exitCode = request.kind == FirmwareKind::Local ? UpdateLocally(session, dialogs, request.path, keys.front(), context)
                                                       : UpdateDirectly(session, dialogs, keys.front(), context);
    }
    dialogs.Unregister(session.Prompts().Dialogs());
    return exitCode;
}

} // namespace

void AddFirmwareCommand(CLI::App& program, CliContext& context)
{
    auto arguments = std::make_shared<FirmwareArguments>();
    CLI::App* command = program.add_subcommand(
        "firmware", "Load new firmware into a card, as Update Firmware does: from a TFTP server (network method), "
                    "through the card's own interface, or straight into its flash (PCMCIA)");
    command->add_option("--tftp", arguments->Tftp, "the card fetches FILE from the TFTP server SERVER (network method)")
        ->expected(2)
        ->option_text("SERVER FILE");
    command->add_option("--local", arguments->Local, "send the image FILE through the card's serial or PCMCIA interface")
        ->type_name("FILE");
    command->add_option("--direct", arguments->Direct, "write the image FILE straight into the flash of the card in the "
                                                       "PCMCIA slot")
        ->type_name("FILE");
    command->add_flag("--yes", arguments->Yes, "go ahead with the update (it answers the window's caution)");
    AddCardOptions(*command, arguments->Options);
    command->callback([&context, command, arguments] {
        FinishCardOptions(*command, arguments->Options);
        arguments->Request = RequestOf(*command, *arguments);
        CheckKindAndMethod(*arguments);
        if (arguments->Request.kind != FirmwareKind::Tftp && (arguments->Options.All || arguments->Options.Cards.size() > 1))
            throw CLI::ValidationError("--card", "this kind of update works on the one card of the interface");
        context.run = [&context, arguments] { return RunFirmware(*arguments, context); };
    });
}

} // namespace kolvra
