// kolvra-cli firmware end to end: a local update through a pseudo-terminal and through the
// virtual PCMCIA slot, a direct update into the slot's flash, a TFTP start on a veth pair, and
// the files and command lines refused before any card is asked.

#include "CliFixtures.h"
#include "CliInProcess.h"
#include "platform/PcmciaCardMap.h"
#include "protocol/RecordField.h"
#include "sim/SerialCarrier.h"
#include "support/DirectImages.h"
#include "support/NetworkCardRig.h"
#include "ui/main/engine/FirmwareTransfer.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

namespace kolvra {
namespace {

using namespace test;
using Bytes = std::vector<std::uint8_t>;

// The line printed for an updated kiosk card: its MAC, "updated" and the firmware it reports
// afterwards, 1.20 being the version NewFirmware builds.
const std::string kUpdated = std::string(kKioskMac) + "\tupdated\tOEM11 FW 1.20\n";

class FirmwareCommandTest : public ::testing::Test {
protected:
    // Writes bytes into the test's temporary directory, which is removed with the fixture, and
    // returns the full path.
    std::string File(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_Dir.filePath(QString::fromStdString(name)).toStdString();
        WriteFile(path, bytes);
        return path;
    }

    QTemporaryDir m_Dir;
};

TEST_F(FirmwareCommandTest, LocalUpdateThroughAPseudoTerminalEndsWithTheCardAnsweringWithItsNewFirmware)
{
    CSerialCarrier carrier(KioskCard());
    // The test is skipped, not failed, when no pseudo-terminal can be made here.
    if (!carrier.CreatePty())
        GTEST_SKIP() << "no pseudo-terminal for the virtual card: " << carrier.Error();
    // The short timings are set before Start so the card restarts quickly after the update.
    carrier.WithCard(ShortenRestarts);
    ASSERT_TRUE(carrier.Start()) << carrier.Error();
    // 8292 bytes, a size that is not a multiple of 1024.
    const Bytes image = NewFirmware(8 * 1024 + 100);

    const CliResult result = RunCliInProcess(
        {"firmware", "--local", File("fw120.bin", image), "--yes", "--method", "pck", "--port", carrier.DevicePath()});
    ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
    EXPECT_EQ(result.out, kUpdated);
    EXPECT_EQ(result.err, ""); // standard error is no terminal: no progress
    // The card's flash must hold the file byte for byte once the command has returned.
    EXPECT_TRUE(carrier.WithCard([](CVirtualCard& card) { return card.FirmwareImage(); }) == image);
}

TEST_F(FirmwareCommandTest, LocalUpdateThroughTheVirtualPcmciaSlot)
{
    // Each test registers its own path, so slots from different tests do not meet.
    KioskSlot slot("virtual:cli-fw-local");
    const Bytes image = NewFirmware(16 * 1024);

    const CliResult result = RunCliInProcess(Joined({"firmware", "--local", File("fw120.bin", image), "--yes"}, slot.Options()));
    ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
    EXPECT_EQ(result.out, kUpdated);
    EXPECT_TRUE(slot.FromCard<Bytes>([](CVirtualCard& card) { return card.FirmwareImage(); }) == image);
}

// The card takes the image but stays silent longer than a restart may take: it is named once in
// the message that says so.
TEST_F(FirmwareCommandTest, ACardThatDoesNotComeBackAfterTheUpdateIsNamedOnce)
{
    KioskSlot slot("virtual:cli-fw-silent");
    // Overrides the 100 ms flashWrite set by the slot's constructor through ShortenRestarts, so
    // the card stays silent for a minute.
    slot.Device().WithCard([](CVirtualCard& card) { card.Timing().flashWrite = std::chrono::minutes(1); });
    const CliResult result =
        RunCliInProcess(Joined({"firmware", "--local", File("fw120.bin", NewFirmware(16 * 1024)), "--yes"}, slot.Options()));
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kolvra-cli firmware: " + std::string(kKioskMac) + ": did not answer discovery after its reset\n");
}

// The card takes every block, the last one too, and then cannot write its flash: the command
// fails with the card's own words, not "updated".
TEST_F(FirmwareCommandTest, ACardThatCannotWriteTheImageItTookFailsTheUpdate)
{
    KioskSlot slot("virtual:cli-fw-flash-fails");
    // One failed flash write is enough: the card accepts the transfer and then reports the error.
    slot.Device().WithCard([](CVirtualCard& card) { card.Faults().flashWriteFailures = 1; });
    const Bytes image = NewFirmware(4 * 1024);

    const CliResult result = RunCliInProcess(Joined({"firmware", "--local", File("fw120.bin", image), "--yes"}, slot.Options()));
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kolvra-cli firmware: " + std::string(kKioskMac) +
                              ": Unable to update the unit's firmware: after taking the whole image the card reported "
                              "\"#0026 TFTP transfer failed; flash error\".\n");
    // Nothing was stored and the card still reports 1.12, the version it had before the update.
    EXPECT_TRUE(slot.FromCard<Bytes>([](CVirtualCard& card) { return card.FirmwareImage(); }).empty());
    EXPECT_EQ(slot.FromCard<FirmwareVersion>([](CVirtualCard& card) { return card.Version(); }), (FirmwareVersion{1, 12}));
}

TEST_F(FirmwareCommandTest, DirectUpdateWritesTheImageIntoTheFlashOfTheCardInTheSlot)
{
    // A slot with card type 61, so the direct update writes into the slot's memory.
    KioskSlot slot("virtual:cli-fw-direct", pcmcia::kCardType61);
    const Bytes image = MakeDirectImage(kDirectSmallImage, 5);

    const CliResult result = RunCliInProcess(Joined({"firmware", "--direct", File("direct.rom", image), "--yes"}, slot.Options()));
    ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
    // The card behind the rings is listed again, with the version it reports.
    EXPECT_EQ(result.out, std::string(kKioskMac) + "\tupdated\tOEM11 FW 1.12\n");
    // The slot's memory at 0xF0000 must hold exactly the kDirectSmallImage bytes of the file.
    EXPECT_TRUE(slot.Device().PeekMemory(0xF0000, kDirectSmallImage) == image);
}

TEST_F(FirmwareCommandTest, AFileThatCannotBeAnImageIsRefusedBeforeAnyCardIsAsked)
{
    // Every case is tried with both --local and --direct. One byte over kMaxImage, 524289 against
    // 524288, is refused with both sizes named.
    KioskSlot slot("virtual:cli-fw-files");
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {m_Dir.filePath("missing.bin").toStdString(), "No such file or directory"},
        {File("empty.bin", {}), "is empty"},
        {m_Dir.path().toStdString(), "is a directory"},
        {File("big.bin", Bytes(FirmwareTransfer::kMaxImage + 1)), "holds 524289 bytes; a firmware image holds at most 524288"},
    };
    for (const char* kind : {"--local", "--direct"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + " " + c.reason);
            // An unchanged request count shows the slot was never touched for a refused file.
            const auto requestsBefore = slot.Device().RequestCount();
            const CliResult result = RunCliInProcess(Joined({"firmware", kind, c.path, "--yes"}, slot.Options()));
            EXPECT_EQ(result.exitCode, CliExitFailure);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "kolvra-cli firmware: " + c.path + ": " + c.reason + "\n");
            EXPECT_EQ(slot.Device().RequestCount(), requestsBefore);
        }
    }
    EXPECT_TRUE(slot.FromCard<Bytes>([](CVirtualCard& card) { return card.FirmwareImage(); }).empty());
}

TEST_F(FirmwareCommandTest, WithoutYesNothingStartsAndTheDangerIsNamed)
{
    KioskSlot slot("virtual:cli-fw-yes");
    const std::string image = File("fw120.bin", NewFirmware(1024));
    struct Case {
        std::vector<std::string> arguments;
        const char* danger;
    } cases[] = {
        {Joined({"firmware", "--local", image}, slot.Options()), "cuts the card's connection to an application"},
        {Joined({"firmware", "--direct", image}, slot.Options()), "cannot be interrupted once it has begun"},
        {{"firmware", "--local", image, "--method", "pck", "--port", "COM1"}, "watchdog timer"},
        {{"firmware", "--tftp", "10.0.0.5", "fw120.bin"}, "watchdog timer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.danger);
        const auto requestsBefore = slot.Device().RequestCount();
        const CliResult result = RunCliInProcess(c.arguments);
        // Leaving out --yes counts as a usage error, not a failure.
        EXPECT_EQ(result.exitCode, CliExitUsage);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("kolvra-cli firmware: not started without --yes: ")) << result.err;
        EXPECT_NE(result.err.find(c.danger), std::string::npos) << result.err;
        EXPECT_EQ(slot.Device().RequestCount(), requestsBefore);
    }
}

TEST(FirmwareAndSarUsage, WrongUsageIsRefusedBeforeAnyCardIsAsked)
{
    const std::vector<std::vector<std::string>> table = {
        {"firmware", "--yes"},
        {"firmware", "--local", "a.bin", "--direct", "b.rom", "--method", "pcmcia", "--yes"},
        {"firmware", "--tftp", "10.0.0.5", "--yes"},
        {"firmware", "--tftp", "300.0.0.1", "fw.bin", "--yes"},
        {"firmware", "--tftp", "0.0.0.0", "fw.bin", "--yes"},
        {"firmware", "--tftp", "10.0.0.5", std::string(256, 'f'), "--yes"},
        {"firmware", "--tftp", "10.0.0.5", "fw.bin", "--method", "pcmcia", "--yes"},
        {"firmware", "--local", "a.bin", "--yes"},
        {"firmware", "--direct", "a.rom", "--method", "pck", "--yes"},
        {"firmware", "--local", "a.bin", "--method", "pcmcia", "--all", "--yes"},
        {"sar", "--minutes", "10"},
        {"sar", "--frequency", "2437"},
        {"sar", "--frequency", "2399", "--minutes", "1"},
        {"sar", "--frequency", "2500", "--minutes", "1"},
        {"sar", "--frequency", "2437", "--minutes", "0"},
        {"sar", "--frequency", "2437", "--minutes", "100"},
        {"sar", "--frequency", "2437", "--minutes", "5", "--all"},
        // The access code is never taken from the command line.
        {"sar", "--frequency", "2437", "--minutes", "5", "--access-code", "Tamrin QRX"},
    };
    for (const auto& arguments : table) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const CliResult result = RunCliInProcess(arguments);
        EXPECT_EQ(result.exitCode, CliExitUsage);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("kolvra-cli: ")) << result.err;
    }
}

TEST(FirmwareTftp, TheStartCommandGoesToEveryChosenCardOnTheWire)
{
    // Builds two virtual cards on a veth pair. The test is skipped when the rig cannot be set up.
    NetworkCardRig rig(2);
    if (!rig.ok())
        GTEST_SKIP() << rig.error();
    const CliResult result = RunCliInProcess({"firmware", "--tftp", "10.0.0.5", "fw120.bin", "--yes", "--all", "--adapter",
                                              rig.Namespace().hostInterface(), "--wait", "1500"});
    ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
    std::vector<std::string> expected;
    for (const CCommId& card : rig.CardCommIds())
        expected.push_back(MacAddressText(card.Address()) + "\tTFTP transfer command sent");
    // SkipEmptyParts drops the empty piece after the final newline.
    QStringList lines = QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts);
    std::vector<std::string> printed;
    for (const QString& line : lines)
        printed.push_back(line.toStdString());
    // The cards may answer in any order, so both lists are sorted before they are compared.
    std::ranges::sort(expected);
    std::ranges::sort(printed);
    EXPECT_EQ(printed, expected);
}

} // namespace
} // namespace kolvra
