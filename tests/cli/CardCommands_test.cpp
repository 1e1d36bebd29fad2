// The card commands end to end on the virtual PCMCIA slot: kolvra-cli runs the window's engine
// on Qt's event loop, and the virtual card answers through the PCMCIA interface.

#include "CliInProcess.h"
#include "config/ConfigSummary.h"
#include "config/SavedConfigFile.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"

#include "SummaryReport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace kolvra {
namespace {

using namespace std::chrono_literals;

// The slot name the device is registered under, which --port names. kCard is the card's MAC as the
// program prints it, in upper case.
constexpr const char* kSlot = "virtual:cli-cards-test";
constexpr const char* kCard = "02:5A:C1:00:00:07";

using Result = test::CliResult;

// A virtual 11 Mbit card in its own slot, and kolvra-cli run in-process against it.
class CardCommandsTest : public ::testing::Test {
protected:
    // Every test gets a fresh virtual card of the defaults' type 1 with a known name and MAC.
    // Registering the device makes the slot reachable by its name through --port. m_Device is a
    // member initialiser, so it already exists when this constructor body runs.
    CardCommandsTest()
    {
        VirtualCardSettings card = DefaultVirtualCardSettings(1);
        card.name = "KIOSK-7";
        card.mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x07};
        m_Device->RunVirtualCard(card);
        m_Device->SetInterfaceResetTime(20ms);
        CVirtualPcmciaDevice::Register(kSlot, m_Device);
    }
    // Unregistering keeps a later test that registers the same name from reaching this test's
    // device.
    ~CardCommandsTest() override { CVirtualPcmciaDevice::Unregister(kSlot); }

    // The slot options go after the caller's arguments. Usage tests pass false so no slot is named
    // and nothing can reach a card.
    Result Run(std::vector<std::string> arguments, bool onTheSlot = true)
    {
        if (onTheSlot)
            arguments.insert(arguments.end(), {"--method", "pcmcia", "--port", kSlot});
        return test::RunCliInProcess(arguments);
    }

    // The card's state is read only inside WithCard. The record is copied out so it can be
    // compared after the callback returns.
    ConfigBlock CardConfig()
    {
        ConfigBlock config{};
        m_Device->WithCard([&](CVirtualCard& card) { config = card.Config(); });
        return config;
    }

    // This is the edit that get-config is expected to produce from this card. Its version 1.12 and
    // MAC match what discovery reports, and the tests that compare whole outputs rely on that.
    CardConfigEdit HeldEdit()
    {
        CardConfigEdit edit;
        edit.Record = CardConfig();
        edit.CardType = kCardTypeDs;
        edit.Version = {1, 12};
        edit.Mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x07};
        return edit;
    }

    // The card's configuration renamed, saved as a file of the record kind `basic` chooses.
    std::string SavedRenamed(const char* unitName, bool basic = false)
    {
        // ".000" holds the basic record and ".001" the extended one. EXPECT instead of ASSERT lets
        // a failed save be reported while the path is still returned.
        CardConfigEdit edit = HeldEdit();
        edit.Record.Set<CardConfig::UnitName>(unitName);
        edit.SuppressExtended = basic;
        const std::string path = m_Dir.filePath(basic ? "renamed.000" : "renamed.001").toStdString();
        EXPECT_EQ(SaveConfigFile(path, edit), SavedConfigResult::Ok);
        return path;
    }

    int Restarts()
    {
        // -1 stands for a count the callback never set, which no real restart count can equal.
        int restarts = -1;
        m_Device->WithCard([&](CVirtualCard& card) { restarts = card.Restarts(); });
        return restarts;
    }

    std::vector<std::uint8_t> FileBytes(const QString& path)
    {
        // A file that cannot be opened is reported and gives an empty vector, which then fails the
        // byte comparison.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        return {bytes.begin(), bytes.end()};
    }

    std::shared_ptr<CVirtualPcmciaDevice> m_Device = std::make_shared<CVirtualPcmciaDevice>();
    QTemporaryDir m_Dir;
};

TEST_F(CardCommandsTest, DiscoverPrintsTheCardAsOneTabSeparatedLineOrAsJson)
{
    const Result lines = Run({"discover"});
    ASSERT_EQ(lines.exitCode, CliExitSuccess) << lines.err;
    // The six fields are MAC, IP address, name, type, software version and firmware, separated by
    // tabs on one line per card.
    EXPECT_EQ(lines.out, "02:5A:C1:00:00:07\t10.0.0.101\tKIOSK-7\t1\tVersion 1.12\tOEM11 FW 1.12\n");

    const Result json = Run({"discover", "--json"});
    ASSERT_EQ(json.exitCode, CliExitSuccess) << json.err;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json.out));
    ASSERT_TRUE(document.isArray()) << json.out;
    ASSERT_EQ(document.array().size(), 1);
    const QJsonObject card = document.array().at(0).toObject();
    EXPECT_EQ(card.value("mac").toString(), "02:5A:C1:00:00:07");
    EXPECT_EQ(card.value("ip").toString(), "10.0.0.101");
    EXPECT_EQ(card.value("name").toString(), "KIOSK-7");
    // Every JSON value is a string, the type included.
    EXPECT_EQ(card.value("type").toString(), "1");
    EXPECT_EQ(card.value("software").toString(), "Version 1.12");
    EXPECT_EQ(card.value("firmware").toString(), "OEM11 FW 1.12");
}

TEST_F(CardCommandsTest, ACardThatIsNotThereIsNamedAndFails)
{
    // A --card that names no card present fails after discovery, with nothing on standard output.
    const Result other = Run({"discover", "--card", "02:5A:C1:00:00:99"});
    EXPECT_EQ(other.exitCode, CliExitFailure);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.err, "kolvra-cli discover: card 02:5A:C1:00:00:99 did not answer discovery\n");

    // The slot never becomes ready. The time check makes sure the failure comes within 30 seconds
    // and does not hang.
    m_Device->SetNeverReady();
    const auto started = std::chrono::steady_clock::now();
    const Result silent = Run({"discover"});
    EXPECT_EQ(silent.exitCode, CliExitFailure);
    EXPECT_EQ(silent.out, "");
    EXPECT_NE(silent.err.find("kolvra-cli discover: Unable to start PCMCIA mode."), std::string::npos) << silent.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(CardCommandsTest, GetConfigSavesWhatTheCardHolds)
{
    CardConfigEdit held;
    held.Record = CardConfig();
    held.CardType = 1;
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool basic;
    } cases[] = {{"extended.cfg", {}, false}, {"basic.cfg", {"--basic"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_Dir.filePath(c.name);
        // The MAC is given in lower case, so --card matches regardless of case.
        std::vector<std::string> arguments = {"get-config", path.toStdString(), "--card", "02:5a:c1:00:00:07"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const Result result = Run(arguments);
        ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
        EXPECT_EQ(result.out, "");
        held.SuppressExtended = c.basic;
        std::vector<std::uint8_t> expected;
        ASSERT_EQ(SavedConfigBytes(held, expected), SavedConfigResult::Ok);
        EXPECT_EQ(FileBytes(path), expected);
    }
}

TEST_F(CardCommandsTest, GetConfigToAPlaceThatCannotBeWrittenFailsAndSaysWhere)
{
    // The missing directories are not created. The message gives the path and the system's reason.
    const std::string path = m_Dir.filePath("missing/dir/card.cfg").toStdString();
    const Result result = Run({"get-config", path});
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_NE(result.err.find("kolvra-cli get-config: cannot save " + path + ": No such file or directory"),
              std::string::npos)
        << result.err;
}

// A device, a FIFO or a folder in the file's place is refused and stays what it was (root would
// otherwise turn a device node such as /dev/null into a file); "-" is standard output.
TEST_F(CardCommandsTest, GetConfigWritesRegularFilesOrStandardOutputOnly)
{
    const std::string folder = m_Dir.filePath("folder").toStdString();
    const std::string fifo = m_Dir.filePath("fifo").toStdString();
    const std::string device = m_Dir.filePath("null").toStdString();
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Creating a device node needs privileges. Without them mknod fails and the device case is
    // skipped below.
    const bool root = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    for (const std::string& place : {folder, fifo, device}) {
        if (place == device && !root)
            continue;
        // symlink_status is taken before and after, so the test sees any replacement of the entry
        // itself, not what it points to.
        const auto type = std::filesystem::symlink_status(place).type();
        const Result result = Run({"get-config", place});
        EXPECT_EQ(result.exitCode, CliExitFailure) << place;
        EXPECT_EQ(result.err, "kolvra-cli get-config: cannot save " + place + ": Not a regular file\n");
        EXPECT_EQ(std::filesystem::symlink_status(place).type(), type) << place;
    }

    // "-" writes the record to standard output; its bytes must equal HeldEdit's serialised form.
    const Result printed = Run({"get-config", "-"});
    ASSERT_EQ(printed.exitCode, CliExitSuccess) << printed.err;
    std::vector<std::uint8_t> expected;
    ASSERT_EQ(SavedConfigBytes(HeldEdit(), expected), SavedConfigResult::Ok);
    EXPECT_EQ(std::vector<std::uint8_t>(printed.out.begin(), printed.out.end()), expected);
}

TEST_F(CardCommandsTest, SetConfigProgramsVerifiesAndResetsTheCardWhichThenAnswersAgain)
{
    // The file renames the card, and the expected result is one line per card: the MAC, a tab, and
    // the outcome.
    const Result result = Run({"set-config", SavedRenamed("FLEET")});
    EXPECT_EQ(result.exitCode, CliExitSuccess) << result.err;
    EXPECT_EQ(result.out, std::string(kCard) + "\tverified\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(CardConfig().Get<CardConfig::UnitName>(), "FLEET");
    // Exactly one restart: the card is reset once after it is written and verified.
    EXPECT_EQ(Restarts(), 1);

    // Discovery after the reset shows that the card answers again and reports the new name.
    const Result listed = Run({"discover"});
    ASSERT_EQ(listed.exitCode, CliExitSuccess) << listed.err;
    EXPECT_NE(listed.out.find("\tFLEET\t"), std::string::npos) << listed.out;
}

TEST_F(CardCommandsTest, SetConfigRefusesAFileOfTheOtherRecordKindUnlessTheBasicRecordIsAskedFor)
{
    // A basic record is shorter than the extended record the card takes by default, so without
    // --basic the file "ends inside the record".
    const std::string basic = SavedRenamed("BASIC", true);
    const Result refused = Run({"set-config", basic});
    EXPECT_EQ(refused.exitCode, CliExitFailure);
    const std::string reason = "the file does not fit the card: the file ends inside the record";
    // A refusal for one card appears twice: as that card's result line on standard output and as a
    // message on standard error.
    EXPECT_EQ(refused.out, std::string(kCard) + "\t" + reason + "\n");
    EXPECT_EQ(refused.err, "kolvra-cli set-config: " + std::string(kCard) + ": " + reason + "\n");
    EXPECT_EQ(CardConfig().Get<CardConfig::UnitName>(), "KIOSK-7");
    // The card keeps its name and is not restarted, so the check happens before anything is
    // written.
    EXPECT_EQ(Restarts(), 0);

    // With --basic the same file is accepted, and --json reports the card's result as "verified".
    const Result written = Run({"set-config", basic, "--basic", "--json"});
    EXPECT_EQ(written.exitCode, CliExitSuccess) << written.err;
    const QJsonArray results = QJsonDocument::fromJson(QByteArray::fromStdString(written.out)).array();
    ASSERT_EQ(results.size(), 1) << written.out;
    EXPECT_EQ(results.at(0).toObject().value("mac").toString(), kCard);
    EXPECT_EQ(results.at(0).toObject().value("result").toString(), "verified");
    EXPECT_EQ(CardConfig().Get<CardConfig::UnitName>(), "BASIC");
}

// Text, and zeros (which pass the checksum and would leave the card with IP address 0.0.0.0 and
// command escape 0, never to answer again), are refused whatever record is asked for.
TEST_F(CardCommandsTest, SetConfigRefusesWhatIsNotAConfigurationBeforeAskingAnyCard)
{
    struct Case {
        const char* name;
        QByteArray contents;
        const char* reason;
    } const cases[] = {
        {"notes.txt", "no configuration", "the file ends inside the record"},
        {"zeros.000", QByteArray(129, 0), "the record holds only zeros"},
        {"zeros.001", QByteArray(4096, 0), "the record holds only zeros"},
    };
    const ConfigBlock before = CardConfig();
    for (const Case& c : cases) {
        const QString path = m_Dir.filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
        file.close();
        // Each file is tried as both record kinds; the refusal does not depend on --basic.
        for (const bool basic : {false, true}) {
            std::vector<std::string> arguments = {"set-config", path.toStdString()};
            if (basic)
                arguments.push_back("--basic");
            const Result result = Run(arguments);
            EXPECT_EQ(result.exitCode, CliExitFailure) << c.name;
            // Standard output stays empty, unlike a refusal for a card, because the file is
            // rejected before any card is asked.
            EXPECT_EQ(result.out, "") << c.name;
            EXPECT_NE(result.err.find(": not a saved configuration: "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        }
    }
    // No restart and an unchanged record show that no card was written.
    EXPECT_EQ(Restarts(), 0);
    EXPECT_TRUE(CardConfig() == before);
}

TEST_F(CardCommandsTest, ResetRestartsTheCardAndWaitsUntilItAnswersAgain)
{
    const Result waited = Run({"reset"});
    EXPECT_EQ(waited.exitCode, CliExitSuccess) << waited.err;
    EXPECT_EQ(waited.out, "");
    EXPECT_EQ(Restarts(), 1);
    // --no-wait returns without waiting for the card to come back, so the second restart is polled
    // for instead of read at once.
    const Result quick = Run({"reset", "--no-wait", "--card", kCard});
    EXPECT_EQ(quick.exitCode, CliExitSuccess) << quick.err;
    EXPECT_TRUE(test::WaitUntil([&] { return Restarts() == 2; }));
}

TEST_F(CardCommandsTest, InfoListsTheExpansionEntriesAsTheViewDoes)
{
    const Result lines = Run({"info"});
    ASSERT_EQ(lines.exitCode, CliExitSuccess) << lines.err;
    // Each entry gives the block name, the segment and the length in hex, and the version,
    // separated by tabs.
    EXPECT_EQ(lines.out, "Boot Loader\tF000\t04000\t1.00\n"
                         "Radio Firmware\t1000\t20000\t1.12\n"
                         "Network Stack\t3000\t18000\t2.10\n");

    const Result json = Run({"info", "--json"});
    ASSERT_EQ(json.exitCode, CliExitSuccess) << json.err;
    const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(entries.size(), 3) << json.out;
    // Entries keep their order in JSON, so index 1 is the radio firmware entry, with the same
    // values as strings.
    const QJsonObject radio = entries.at(1).toObject();
    EXPECT_EQ(radio.value("block").toString(), "Radio Firmware");
    EXPECT_EQ(radio.value("segment").toString(), "1000");
    EXPECT_EQ(radio.value("length").toString(), "20000");
    EXPECT_EQ(radio.value("version").toString(), "1.12");
}

// A 1/2 Mbit card, whose firmware release keeps statistics, in a slot of its own.
TEST(CardCommandsStats, StatsPrintsLabelAndValueAsTheStatisticsViewShowsThem)
{
    constexpr const char* slot = "virtual:cli-stats-test";
    auto device = std::make_shared<CVirtualPcmciaDevice>();
    // Defaults of type 0 give a card whose firmware offers statistics, unlike the fixture's type 1
    // card.
    device->RunVirtualCard(DefaultVirtualCardSettings(0));
    CVirtualPcmciaDevice::Register(slot, device);
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--method", "pcmcia", "--port", slot});
        std::ostringstream out;
        std::ostringstream err;
        // RunCli is called directly with string streams, and every call is expected to succeed.
        const int exitCode = RunCli(arguments, CliCommands(), out, err);
        EXPECT_EQ(exitCode, CliExitSuccess) << err.str();
        return out.str();
    };
    const std::string text = run({"stats"});
    const std::string json = run({"stats", "--json"});
    // The slot is unregistered before any ASSERT, because a failing ASSERT returns from the test
    // and would leave the slot registered.
    CVirtualPcmciaDevice::Unregister(slot);

    EXPECT_TRUE(text.starts_with("Seconds of Operation\t0x")) << text;
    // 42 lines, one per statistic. Values print as 0x followed by four hex digits, except the AP
    // MAC, which prints as a MAC address.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 42) << text;
    for (const char* line : {"\nusNumAp\t0x0001\n", "\nausRoam8\t0x0000\nAP MAC\t02:5A:C1:A0:00:01\nusApRssI\t0x002A\n",
                             "\nusNumBufs\t0x0020\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;

    const QJsonArray values = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    ASSERT_EQ(values.size(), 42) << json;
    // The AP MAC is the 33rd value, index 32 in the JSON array.
    EXPECT_EQ(values.at(32).toObject().value("label").toString(), "AP MAC");
    EXPECT_EQ(values.at(32).toObject().value("value").toString(), "02:5A:C1:A0:00:01");
}

TEST_F(CardCommandsTest, StatsOfACardWhoseFirmwareHasNoneAreRefusedAsTheWindowDisablesThem)
{
    // The fixture's type 1 card with firmware 1.12 offers no statistics, so the command fails
    // before reading any.
    const Result result = Run({"stats"});
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kolvra-cli stats: " + std::string(kCard) +
                              ": the card's type and firmware release do not offer statistics\n");
}

TEST_F(CardCommandsTest, SummaryOfTheCardIsTheReportOfItsConfiguration)
{
    for (bool suppressed : {false, true}) {
        SCOPED_TRACE(suppressed);
        std::vector<std::string> arguments = {"summary"};
        if (suppressed)
            arguments.push_back("--suppress-extended");
        const Result result = Run(arguments);
        ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
        CardConfigEdit held = HeldEdit();
        held.SuppressExtended = suppressed;
        // The report carries the time it was made. Both sides go through WithoutTime so only the
        // configuration text is compared.
        EXPECT_EQ(test::WithoutTime(result.out), test::WithoutTime(ConfigSummaryText(held, SummaryOriginNow())));
    }
}

// A card that is listed by discovery and then answers nothing else: each command names it and
// fails once the operation's time-out has passed.
TEST_F(CardCommandsTest, ACardThatStopsAnsweringIsNamedAndEachCommandFails)
{
    // The card answers discovery and nothing else, so each command finds it and then times out on
    // its next request.
    m_Device->WithCard([](CVirtualCard& card) { card.Faults().answerOnlyDiscovery = true; });
    const std::string card = kCard;
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    } table[] = {
        {{"set-config", SavedRenamed("FLEET")},
         card + "\tUnable to retrieve the unit's configuration\n",
         "kolvra-cli set-config: " + card + ": Unable to retrieve the unit's configuration\n"},
        {{"info"}, "", "kolvra-cli info: " + card + ": Unable to retrieve the unit's expansion info\n"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.arguments.front());
        const auto started = std::chrono::steady_clock::now();
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, CliExitFailure);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        // Each command must give up within 30 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    }
    // No restart: set-config never got the configuration, so it did not write to or reset the
    // card.
    EXPECT_EQ(Restarts(), 0);
}

TEST_F(CardCommandsTest, ACardNamedThatIsNotThereFailsEveryCardCommand)
{
    const std::string file = SavedRenamed("FLEET");
    const char* other = "02:5A:C1:00:00:99";
    // Every card command fails in the same way when the named card is not found by discovery.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"set-config", file}, {"reset"}, {"stats"}, {"info"}, {"summary"}}) {
        SCOPED_TRACE(arguments.front());
        std::vector<std::string> named = arguments;
        named.insert(named.end(), {"--card", other});
        const Result result = Run(named);
        EXPECT_EQ(result.exitCode, CliExitFailure);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "kolvra-cli " + arguments.front() + ": card " + other + " did not answer discovery\n");
    }
}

TEST_F(CardCommandsTest, WrongUsageIsRefusedBeforeAnyCardIsAsked)
{
    const std::vector<std::vector<std::string>> table = {
        {"discover", "--method", "serial"},
        {"discover", "--card", "02:5A:C1:00:00"},
        {"discover", "--card", "02:5A:C1:00:00:07", "--all"},
        {"discover", "--method", "pcmcia", "--adapter", "eth0"},
        {"discover", "--port", "COM1"},
        {"discover", "--method", "pcmcia", "--baud", "9600"},
        {"discover", "--wait", "-5"},
        {"get-config"},
        {"get-config", "a.cfg", "--all"},
        {"get-config", "a.cfg", "--card", "02:5A:C1:00:00:07", "--card", "02:5A:C1:00:00:08"},
        {"set-config"},
        {"set-config", "a.cfg", "--card", "02:5A:C1:00:00:0G"},
        {"set-config", "a.cfg", "--basic=no"},
        {"reset", "--method", "usb"},
        {"reset", "--adapter", "no-such-nic0"},
        {"reset", "--method", "pck", "--port", "COM7"},
        {"reset", "--method", "direct", "--port", "/dev/no-such-tty"},
        {"reset", "--no-wait", "extra"},
        {"stats", "--all"},
        {"stats", "--method", "pcmcia", "--port", "/no/such/device"},
        {"info", "--card", "02:5A:C1:00:00:07", "--card", "02:5A:C1:00:00:08"},
        {"info", "--card", "02-5A-C1-00-00-07"},
        {"summary", "--card", "02:5A:C1:00:00:07", "--type", "1"},
        {"summary", "a.cfg", "--method", "pcmcia", "--type", "1", "--firmware", "1.12", "--mac", "02:5A:C1:00:00:07"},
        {"summary", "a.cfg", "--type", "1", "--firmware", "1.12"},
        {"summary", "--all"},
        {"summary", "--json"},
    };
    for (const auto& arguments : table) {
        SCOPED_TRACE(arguments.back());
        // Run is called with false: with no slot named, a usage error is the only thing that can
        // end these commands.
        const Result result = Run(arguments, false);
        EXPECT_EQ(result.exitCode, CliExitUsage);
        EXPECT_EQ(result.out, "");
        // Usage errors start with the program name alone. Failures after the arguments were
        // accepted also name the command ("kolvra-cli discover: ").
        EXPECT_TRUE(result.err.starts_with("kolvra-cli: ")) << result.err;
    }
}

// What a card calls itself breaks neither the tab-separated line nor the terminal: control
// characters (and the backslash that shows them) are escaped as \xNN; JSON carries them as sent.
TEST(KolvraCliCards, ControlCharactersInACardsTextsAreEscapedInLinesAndKeptInJson)
{
    const char* slot = "virtual:cli-cards-names";
    VirtualCardSettings card = DefaultVirtualCardSettings(1);
    // The name holds a tab, a newline, an escape sequence and a trailing backslash.
    card.name = "A\tB\nC\x1B[2J\\";
    card.mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x08};
    auto device = std::make_shared<CVirtualPcmciaDevice>();
    device->RunVirtualCard(card);
    CVirtualPcmciaDevice::Register(slot, device);
    const Result lines = test::RunCliInProcess({"discover", "--method", "pcmcia", "--port", slot});
    const Result json = test::RunCliInProcess({"discover", "--method", "pcmcia", "--port", slot, "--json"});
    CVirtualPcmciaDevice::Unregister(slot);

    ASSERT_EQ(lines.exitCode, CliExitSuccess) << lines.err;
    // Each control character and the backslash become \xNN in upper-case hex. The printable "[2J"
    // stays as it is, so the escape sequence can no longer act on the terminal.
    EXPECT_EQ(lines.out, "02:5A:C1:00:00:08\t10.0.0.101\tA\\x09B\\x0AC\\x1B[2J\\x5C\t1\tVersion 1.12\tOEM11 FW 1.12\n");
    ASSERT_EQ(json.exitCode, CliExitSuccess) << json.err;
    const QJsonArray cards = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(cards.size(), 1) << json.out;
    // JSON escapes on its own terms, so the decoded name equals the raw one.
    EXPECT_EQ(cards.at(0).toObject().value("name").toString(), QString("A\tB\nC\x1B[2J\\"));
}

// Each message names what the user gave, in the user's terms.
TEST(KolvraCliMessages, WrongOptionsAreNamedAsTheUserGaveThem)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    } const cases[] = {
        {{"discover", "--method", "pck", "--baud", "0"}, CliExitUsage,
         "kolvra-cli: --baud: '0' is not a serial bit rate; use one of 2400, 4800, 9600, 19200, 38400, 57600, 115200\n"},
        {{"discover", "--wait", "abc"}, CliExitUsage, "kolvra-cli: --wait: 'abc' is not a number of milliseconds\n"},
        {{"discover", "--wait", "600001"}, CliExitUsage, "kolvra-cli: --wait: '600001' is outside 0 to 600000 ms\n"},
        {{"get-config", "a.cfg", "--all"}, CliExitUsage,
         "kolvra-cli: --all: get-config reads one card: name it with --card MAC instead\n"},
    };
    // starts_with lets a message carry more text after the part checked.
    for (const Case& c : cases) {
        const Result result = test::RunCliInProcess(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[1];
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    }
}

// A device path given as the port is named as such, not as the COM1 it stands in for. (The other
// ports name devices that do not exist, so no serial port of the machine is opened.)
TEST(KolvraCliMessages, APortThatIsNoTerminalIsNamedByItsPath)
{
    QTemporaryDir settingsDir;
    QFile ini(settingsDir.filePath("Kolvra.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Ports COM2 to COM4 are mapped to paths that do not exist. The program reads this file from
    // its working directory, set below.
    ini.write("[Ports]\nCOM2=/nonexistent/2\nCOM3=/nonexistent/3\nCOM4=/nonexistent/4\n");
    ini.close();
    QProcess process;
    process.setWorkingDirectory(settingsDir.path());
    process.start(QStringLiteral(KOLVRA_CLI_PATH), {"discover", "--method", "pck", "--port", "/dev/null"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string standardError = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), CliExitFailure);
    EXPECT_NE(standardError.find("no serial port '/dev/null': the device is not a terminal"), std::string::npos)
        << standardError;
    // The message must name /dev/null as given and never the COM1 it was used for.
    EXPECT_EQ(standardError.find("COM1"), std::string::npos) << standardError;
}

// The log's banner tells when the running program was built, as the window's does.
TEST(KolvraCliCards, TheLogBannerNamesTheBuildDateAndTime)
{
    QTemporaryDir settingsDir;
    QFile ini(settingsDir.filePath("Kolvra.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The log file name is relative, so it is created in the working directory and read from there
    // below.
    ini.write("[Log]\nFile=kolvra.log\nLevel=1\n");
    ini.close();
    QProcess process;
    process.setWorkingDirectory(settingsDir.path());
    process.start(QStringLiteral(KOLVRA_CLI_PATH), {"discover", "--method", "pcmcia"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), CliExitSuccess) << process.readAllStandardError().toStdString();
    QFile log(settingsDir.filePath("kolvra.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The day has a leading space or a digit from 1 to 3, as the build date's layout gives ("Mar
    // 4"), followed by a four-digit year and the time.
    EXPECT_TRUE(text.contains(QRegularExpression(", Built [A-Z][a-z]{2} [ 123]\\d \\d{4} at \\d\\d:\\d\\d:\\d\\d, Started ")))
        << text.toStdString();
}

// The program itself reaches the slot it serves when no kernel driver is installed, with no
// Kolvra.ini (the window's defaults) and with a FIFO in its place, which must not hold it.
TEST(KolvraCliCards, TheProgramDiscoversTheCardOfItsVirtualSlot)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO named Kolvra.ini" : "no Kolvra.ini");
        QTemporaryDir settingsDir;
        const std::string ini = settingsDir.filePath("Kolvra.ini").toStdString();
        if (fifo) {
            // The FIFO has no writer, so a program that opened it for reading would block until
            // the 60-second wait fails.
            ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
        }
        QProcess process;
        process.setWorkingDirectory(settingsDir.path());
        process.start(QStringLiteral(KOLVRA_CLI_PATH), {"discover", "--method", "pcmcia"});
        ASSERT_TRUE(process.waitForFinished(60000));
        const std::string standardError = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), CliExitSuccess) << standardError;
        // With the FIFO, standard error holds only the one line naming ./Kolvra.ini; without a
        // file it is empty, and the card is found both times.
        EXPECT_EQ(standardError, fifo ? "./Kolvra.ini cannot be read (Not a regular file); the defaults are used\n" : "");
        const QStringList fields = QString::fromUtf8(process.readAllStandardOutput()).split('\t');
        // One card gives one line of six tab-separated fields, and the last field ends with the
        // line's newline.
        ASSERT_EQ(fields.size(), 6);
        EXPECT_TRUE(fields.last().endsWith('\n'));
    }
}

} // namespace
} // namespace kolvra
