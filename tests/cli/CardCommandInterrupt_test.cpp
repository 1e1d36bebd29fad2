// Ctrl+C and SIGTERM during card commands: sent to a real kolvra-cli in the middle of a local
// firmware update through a pseudo-terminal, the update is cancelled as the progress window's
// Cancel does it, the card is reset and keeps its old firmware, and the program fails with a
// message that says so; while a card is being asked, the command ends and says nothing changed.

#include "CliFixtures.h"
#include "CliInProcess.h"
#include "platform/SignalPipe.h"
#include "cli/CliCommand.h"
#include "config/SavedConfigFile.h"
#include "sim/SerialCarrier.h"
#include "support/ChildProcess.h"
#include "support/DirectImages.h"
#include "support/PtyPair.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using namespace test;

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

TEST(CardCommandInterrupt, ASignalInTheMiddleOfAFirmwareUpdateCancelsItAndTheCardKeepsItsOldFirmware)
{
    QTemporaryDir dir;
    const std::string image = dir.filePath("fw120.bin").toStdString();
    WriteFile(image, NewFirmware(64 * 1024));
    struct Case {
        int signal;
        const char* word;
    } cases[] = {{SIGINT, "interrupted"}, {SIGTERM, "terminated"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        CSerialCarrier carrier(KioskCard());
        if (!carrier.CreatePty())
            GTEST_SKIP() << "no pseudo-terminal for the virtual card: " << carrier.Error();
        carrier.WithCard(ShortenRestarts);
        ASSERT_TRUE(carrier.Start()) << carrier.Error();
        PtyPair terminal; // the program's standard error: a terminal, so it shows its progress
        ASSERT_TRUE(terminal.isOpen()) << terminal.error();

        ChildProcess cli({KOLVRA_CLI_PATH, "firmware", "--local", image, "--yes", "--method", "pck", "--port",
                          carrier.DevicePath()},
                         terminal.slaveFd());
        ASSERT_TRUE(cli.started());
        std::string shown;
        // Two blocks are out and acknowledged: the update is under way.
        ASSERT_TRUE(WaitUntil(
            [&] {
                shown += Text(PtyPair::readSome(terminal.masterFd(), 50));
                return shown.find("(1024 of 65536 bytes)") != std::string::npos;
            },
            120s))
            << shown;
        ASSERT_TRUE(cli.signal(c.signal));
        EXPECT_EQ(cli.wait(60000), CliExitFailure);
        for (std::string more; !(more = Text(PtyPair::readSome(terminal.masterFd(), 500))).empty();)
            shown += more;
        EXPECT_NE(shown.find(std::string("kolvra-cli firmware: ") + kKioskMac + ": " + c.word +
                             ": firmware image incomplete ("),
                  std::string::npos)
            << shown;
        EXPECT_NE(shown.find("bytes sent); the update was cancelled and the card reset: it keeps its old firmware"),
                  std::string::npos)
            << shown;
        EXPECT_TRUE(WaitUntil([&] { return carrier.WithCard([](CVirtualCard& card) { return card.Restarts(); }) == 1; }))
            << "the card was not reset";
        EXPECT_TRUE(carrier.WithCard([](CVirtualCard& card) { return card.FirmwareImage().empty(); }));
        EXPECT_EQ(carrier.WithCard([](CVirtualCard& card) { return card.Version(); }), (FirmwareVersion{1, 12}));
    }
}

TEST(CardCommandInterrupt, CtrlCWhileTheCardIsAskedEndsTheCommandWithNothingWritten)
{
    KioskSlot slot("virtual:cli-interrupt-read");
    slot.Device().WithCard([](CVirtualCard& card) { card.Faults().replyDelay = 3s; });
    QTemporaryDir dir;
    const std::string path = dir.filePath("card.cfg").toStdString();
    const SignalPipe late({SIGINT}); // should the command end first, Ctrl+C does not end the test
    // Ctrl+C once the command talks to the card (its handler is in place before that).
    std::thread pressCtrlC([&] {
        if (WaitUntil([&] { return slot.Device().RequestCount() > 0; }, 60s))
            ::kill(::getpid(), SIGINT);
    });
    const CliResult result = RunCliInProcess(Joined({"get-config", path}, slot.Options()));
    pressCtrlC.join();
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("kolvra-cli get-config: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("interrupted: "), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with("; no file was saved\n")) << result.err;
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The card took the configuration and restarts slowly: Ctrl+C during the wait for it says that
// the wait, not the card, stopped.
TEST(CardCommandInterrupt, CtrlCWhileSetConfigWaitsForTheResetCardSaysItStoppedWaiting)
{
    KioskSlot slot("virtual:cli-interrupt-restart");
    slot.Device().WithCard([](CVirtualCard& card) { card.Timing().restartQuiet = 30s; });
    QTemporaryDir dir;
    const std::string path = dir.filePath("kiosk.001").toStdString();
    CardConfigEdit edit;
    edit.CardType = kCardTypeDs;
    edit.Record = slot.FromCard<ConfigBlock>([](CVirtualCard& card) { return card.Config(); });
    edit.Record.Set<CardConfig::UnitName>("RENAMED");
    ASSERT_EQ(SaveConfigFile(path, edit), SavedConfigResult::Ok);
    const SignalPipe late({SIGINT});
    // Ctrl+C once the card holds the file's configuration and has restarted since it took it.
    std::thread pressCtrlC([&] {
        int restartsBeforeTheWrite = -1;
        const auto restartingWithIt = [&] {
            return slot.FromCard<bool>([&](CVirtualCard& card) {
                if (card.Config().Get<CardConfig::UnitName>() != "RENAMED") {
                    restartsBeforeTheWrite = card.Restarts();
                    return false;
                }
                return card.Restarts() > restartsBeforeTheWrite;
            });
        };
        if (WaitUntil(restartingWithIt, 60s))
            ::kill(::getpid(), SIGINT);
    });
    const CliResult result = RunCliInProcess(Joined({"set-config", path}, slot.Options()));
    pressCtrlC.join();
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_EQ(result.out, std::string(kKioskMac) + "\tverified; stopped waiting for it to answer after its reset\n");
    EXPECT_EQ(result.err, "kolvra-cli set-config: interrupted: the cards were reset and start again by themselves; "
                          "not waiting any longer\n");
}

} // namespace
} // namespace kolvra
