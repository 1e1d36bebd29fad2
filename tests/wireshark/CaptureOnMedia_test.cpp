// Captures made by kolvra-cli (--capture) of real sessions, read back by tshark with the WNMP
// dissector: discovery and a configuration read and write on a veth pair with kolvra-cardsim,
// and a firmware update through the virtual PCMCIA slot whose card drops one acknowledgement.

#include "Tshark.h"

#include "cli/CliFixtures.h"
#include "cli/CliInProcess.h"
#include "config/ConfigDifference.h"
#include "protocol/WnmpCapture.h"
#include "sim/SerialCarrier.h"
#include "support/ChildProcess.h"
#include "support/NetNamespace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <thread>

namespace kolvra {
namespace {

using namespace test;
using ::testing::Contains;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

struct ProgramResult {
    int exitCode = -1;
    std::string err;
};

class CaptureOnMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Tshark::Program().isEmpty())
            GTEST_SKIP() << "skipped: tshark is not installed";
    }

    std::string PathOf(const char* name) const { return m_Dir.filePath(name).toStdString(); }

    // kolvra-cli as its user runs it, in a folder without Kolvra.ini.
    ProgramResult RunCli(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_Dir.path());
        process.start(QStringLiteral(KOLVRA_CLI_PATH), arguments);
        ProgramResult result;
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }

    std::vector<Tshark::Row> Read(const std::string& capture, const std::vector<std::string>& fields)
    {
        std::vector<Tshark::Row> rows = m_Tshark.Fields(capture, fields);
        EXPECT_EQ(m_Tshark.error(), "");
        return rows;
    }

    QTemporaryDir m_Dir;
    Tshark m_Tshark;
};

std::vector<Tshark::Row> Named(const std::vector<Tshark::Row>& rows, const std::string& name)
{
    std::vector<Tshark::Row> named;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(named),
                 [&](const Tshark::Row& row) { return row.at("wnmp.name") == name; });
    return named;
}

// Two virtual cards served by kolvra-cardsim inside a network namespace; kolvra-cli reaches them
// from this side of the veth pair.
TEST_F(CaptureOnMediaTest, NetworkDiscoveryAndConfigurationAsTheyWentOverTheWire)
{
    NetNamespace ns;
    if (!ns.ok())
        GTEST_SKIP() << "skipped: " << ns.error();
    std::vector<std::string> cardsim = ns.execPrefix();
    const std::string cardSide = PathOf("cards.pcapng");
    cardsim.insert(cardsim.end(), {KOLVRA_CARDSIM, "--net", ns.peerInterface(), "--count", "2", "--capture", cardSide});
    ChildProcess cards(cardsim);
    ASSERT_TRUE(cards.started());
    const QString adapter = QString::fromStdString(ns.hostInterface());
    const std::string discovery = PathOf("discover.pcapng");
    // The cards answer once kolvra-cardsim has opened its end; until then discovery finds none.
    ProgramResult found;
    for (int attempt = 0; attempt < 5 && found.exitCode != 0; ++attempt)
        found = RunCli({"discover", "--adapter", adapter, "--wait", "500", "--capture", QString::fromStdString(discovery)});
    ASSERT_EQ(found.exitCode, 0) << found.err;

    const auto rows = Read(discovery, {"wnmp.name", "wnmp.seq", "wnmp.status.mac", "wnmp.status.name",
                                       "wnmp.status.ip", "wnmp.request_in", "wnmp.response_in", "frame.comment"});
    ASSERT_THAT(rows, SizeIs(3));
    EXPECT_EQ(rows[0].at("wnmp.name"), "WNMP_REQSTATUS");
    EXPECT_EQ(rows[0].at("wnmp.seq"), "1");
    EXPECT_EQ(rows[0].at("frame.comment"), "Network, sent");
    EXPECT_EQ(rows[0].at("wnmp.response_in"), "2");
    const auto answers = Named(rows, "WNMP_SENDSTATUS");
    ASSERT_THAT(answers, SizeIs(2));
    std::vector<std::string> macs;
    for (const Tshark::Row& answer : answers) {
        macs.push_back(answer.at("wnmp.status.mac"));
        EXPECT_EQ(answer.at("wnmp.status.name"), "SIMCARD");
        EXPECT_EQ(answer.at("wnmp.request_in"), "1");
        EXPECT_EQ(answer.at("frame.comment"), "Network, received");
    }
    EXPECT_THAT(macs, UnorderedElementsAre("02:5a:c1:00:00:01", "02:5a:c1:00:00:02"));

    // kolvra-cardsim's own capture, written as it goes, holds the same conversation from the
    // cards' side (and the discoveries before the cards were ready, if any).
    const auto cardRows = Read(cardSide, {"wnmp.name", "frame.comment"});
    ASSERT_THAT(cardRows, SizeIs(::testing::Ge(3u)));
    EXPECT_EQ(cardRows[0].at("wnmp.name"), "WNMP_REQSTATUS");
    EXPECT_EQ(cardRows[0].at("frame.comment"), "Card side, network, received");
    EXPECT_EQ(cardRows[1].at("wnmp.name"), "WNMP_SENDSTATUS");
    EXPECT_EQ(cardRows[1].at("frame.comment"), "Card side, network, sent");

    // The first card's configuration, written to the second: the write carries the first card's
    // address and name under the names `kolvra-cli diff` uses, with a good checksum.
    const QString saved = QString::fromStdString(PathOf("kiosk.001"));
    ASSERT_EQ(RunCli({"get-config", saved, "--adapter", adapter, "--card", "02:5A:C1:00:00:01"}).exitCode, 0);
    const std::string write = PathOf("write.pcapng");
    const ProgramResult written = RunCli({"set-config", saved, "--adapter", adapter, "--card", "02:5A:C1:00:00:02",
                                          "--capture", QString::fromStdString(write)});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const auto writeRows = Read(write, {"wnmp.name", "wnmp.config.LocalIpAddr", "wnmp.config.UnitName",
                                        "wnmp.config.StructLength", "wnmp.config.checksum_good", "wnmp.response_in"});
    const auto writes = Named(writeRows, "EXT WNMP_SETCFG");
    ASSERT_THAT(writes, SizeIs(1));
    EXPECT_EQ(writes[0].at("wnmp.config.LocalIpAddr"), "10.0.0.101");
    EXPECT_EQ(writes[0].at("wnmp.config.UnitName"), "SIMCARD");
    EXPECT_EQ(writes[0].at("wnmp.config.StructLength"), "541");
    EXPECT_EQ(writes[0].at("wnmp.config.checksum_good"), "1");
    EXPECT_NE(writes[0].at("wnmp.response_in"), "");
    const auto acks = Named(writeRows, "EXT WNMP_SETCFGACK");
    ASSERT_THAT(acks, SizeIs(1));
    EXPECT_EQ(acks[0].at("wnmp.config.LocalIpAddr"), "10.0.0.101");
}

// A serial session through a pseudo-terminal: the host's messages and the card's, each side in
// its own capture, in the frames that carry the text-framed messages.
TEST_F(CaptureOnMediaTest, SerialDiscoveryIsCapturedOnBothEndsOfTheLine)
{
    CSerialCarrier carrier(KioskCard());
    if (!carrier.CreatePty())
        GTEST_SKIP() << "skipped: no pseudo-terminal for the virtual card: " << carrier.Error();
    std::string error;
    const std::string cardSide = PathOf("card.pcapng");
    carrier.SetCapture(WnmpCapture::Open(cardSide, error));
    ASSERT_EQ(error, "");
    ASSERT_TRUE(carrier.Start()) << carrier.Error();
    const std::string hostSide = PathOf("host.pcapng");

    const CliResult result =
        RunCliInProcess({"discover", "--method", "pck", "--port", carrier.DevicePath(), "--capture", hostSide});
    ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
    carrier.Stop();

    const std::vector<std::string> fields = {"wnmp.name", "wnmp.status.mac", "eth.src", "eth.dst", "frame.comment"};
    const auto host = Read(hostSide, fields);
    ASSERT_THAT(host, SizeIs(2));
    EXPECT_EQ(host[0].at("wnmp.name"), "WNMP_REQSTATUS");
    EXPECT_EQ(host[0].at("frame.comment"), "Serial PCK COM1, sent");
    EXPECT_EQ(host[1].at("wnmp.status.mac"), "02:5a:c1:00:00:07");
    EXPECT_EQ(host[1].at("frame.comment"), "Serial PCK COM1, received");
    // The made-up addresses of the two ends: the answer goes back the way the request came.
    EXPECT_EQ(host[1].at("eth.src"), host[0].at("eth.dst"));
    EXPECT_EQ(host[1].at("eth.dst"), host[0].at("eth.src"));

    const auto card = Read(cardSide, fields);
    ASSERT_THAT(card, SizeIs(::testing::Ge(2u)));
    EXPECT_EQ(card[0].at("wnmp.name"), "WNMP_REQSTATUS");
    EXPECT_EQ(card[0].at("frame.comment"), "Card side, serial, received");
    EXPECT_EQ(card[1].at("wnmp.status.mac"), "02:5a:c1:00:00:07");
    EXPECT_EQ(card[1].at("frame.comment"), "Card side, serial, sent");
}

// Every field that `kolvra-cli diff` can name is a field of the dissector under the same name.
TEST_F(CaptureOnMediaTest, TheDissectorKnowsEveryConfigurationFieldThatDiffNames)
{
    const ConfigBlock first = ConfigBlock::FactoryDefaults(1, {1, 12});
    ConfigBlock second = first;
    for (std::size_t i = 0; i < kConfigBlockSize; ++i)
        second.Data()[i] = std::uint8_t(~second.Data()[i]);
    second.Set<ExtConfig::StructLength>(first.Get<ExtConfig::StructLength>());
    const std::vector<ConfigDifference> differences =
        ConfigDifferences(first, ConfigRecordKind::Extended, second, ConfigRecordKind::Extended);

    const QString fields = m_Tshark.FieldGlossary();
    ASSERT_EQ(m_Tshark.error(), "");
    std::vector<std::string> names;
    for (const ConfigDifference& difference : differences) {
        if (difference.Field.starts_with("byte "))
            continue;
        names.push_back(difference.Field);
        EXPECT_TRUE(fields.contains(QString::fromStdString("\twnmp.config." + difference.Field + "\t")))
            << difference.Field;
    }
    EXPECT_GT(names.size(), 50u);
    EXPECT_THAT(names, Contains("LocalIpAddr"));
    EXPECT_THAT(names, Contains("WepKey4"));
    EXPECT_THAT(names, Contains("PowerOffIdleTimeout"));
}

// The card in the virtual slot takes a few blocks, then one acknowledgement is lost and the update
// fails: every block before is linked to its acknowledgement, the last one is flagged.
TEST_F(CaptureOnMediaTest, AFirmwareUpdateThroughTheSlotWithADroppedAcknowledgement)
{
    KioskSlot slot("virtual:wireshark-fw");
    const std::string image = PathOf("fw120.bin");
    const std::vector<std::uint8_t> bytes = NewFirmware(8 * 1024);
    {
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::atomic<bool> done{false};
    std::thread dropper([&] {
        bool dropped = false;
        while (!done && !dropped) {
            slot.Device().WithCard([&](CVirtualCard& card) {
                if (card.NextFirmwareBlock() >= 4) {
                    card.Faults().dropReplies = 1;
                    dropped = true;
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const std::string capture = PathOf("firmware.pcapng");
    const CliResult result =
        RunCliInProcess(Joined({"firmware", "--local", image, "--yes", "--capture", capture}, slot.Options()));
    done = true;
    dropper.join();
    EXPECT_EQ(result.exitCode, CliExitFailure) << result.out;

    const auto rows = Read(capture, {"wnmp.name", "wnmp.fw.block", "wnmp.response_in", "wnmp.request_in",
                                     "wnmp.time", "_ws.expert.message", "frame.comment"});
    const auto blocks = Named(rows, "WNMP_FWDATA");
    ASSERT_GE(blocks.size(), 4u);
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].at("wnmp.fw.block"), std::to_string(i + 1));
        EXPECT_NE(blocks[i].at("wnmp.response_in"), "");
        EXPECT_EQ(blocks[i].at("frame.comment"), "PCMCIA, sent");
    }
    EXPECT_EQ(blocks.back().at("wnmp.response_in"), "");
    EXPECT_THAT(blocks.back().at("_ws.expert.message"), ::testing::HasSubstr("Firmware block not acknowledged"));
    // The card acknowledges the start of the update and every block but the last one sent.
    const auto acks = Named(rows, "WNMP_FWACK");
    EXPECT_EQ(acks.size(), blocks.size());
    for (const Tshark::Row& ack : acks)
        EXPECT_NE(ack.at("wnmp.time"), "");
}

// A capture file that cannot be written stops the command before any card is asked.
TEST_F(CaptureOnMediaTest, ACaptureThatCannotBeWrittenIsRefusedWithItsReason)
{
    KioskSlot slot("virtual:wireshark-refused");
    const CliResult result = RunCliInProcess(Joined({"discover", "--capture", m_Dir.path().toStdString()}, slot.Options()));
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_THAT(result.err, ::testing::HasSubstr("not a regular file"));
}

} // namespace
} // namespace kolvra
