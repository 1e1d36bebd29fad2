// The card commands end to end on the virtual PCMCIA slot: kolvra-cli runs the window's engine
// on Qt's event loop, and the virtual card answers through the PCMCIA interface.

#include "cli/CliCommand.h"
#include "cli/CliRunner.h"
#include "config/SavedConfigFile.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace kolvra {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSlot = "virtual:cli-cards-test";

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A virtual 11 Mbit card in its own slot, and kolvra-cli run in-process against it.
class CardCommandsTest : public ::testing::Test {
protected:
    CardCommandsTest()
    {
        VirtualCardSettings card = DefaultVirtualCardSettings(1);
        card.name = "KIOSK-7";
        card.mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x07};
        m_Device->RunVirtualCard(card);
        m_Device->SetInterfaceResetTime(20ms);
        CVirtualPcmciaDevice::Register(kSlot, m_Device);
    }
    ~CardCommandsTest() override { CVirtualPcmciaDevice::Unregister(kSlot); }

    Result Run(std::vector<std::string> arguments, bool onTheSlot = true)
    {
        if (onTheSlot)
            arguments.insert(arguments.end(), {"--method", "pcmcia", "--port", kSlot});
        std::ostringstream out;
        std::ostringstream err;
        Result result;
        result.exitCode = RunCli(arguments, CliCommands(), out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    ConfigBlock CardConfig()
    {
        ConfigBlock config{};
        m_Device->WithCard([&](CVirtualCard& card) { config = card.Config(); });
        return config;
    }

    std::vector<std::uint8_t> FileBytes(const QString& path)
    {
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
    EXPECT_EQ(card.value("type").toString(), "1");
    EXPECT_EQ(card.value("software").toString(), "Version 1.12");
    EXPECT_EQ(card.value("firmware").toString(), "OEM11 FW 1.12");
}

TEST_F(CardCommandsTest, ACardThatIsNotThereIsNamedAndFails)
{
    const Result other = Run({"discover", "--card", "02:5A:C1:00:00:99"});
    EXPECT_EQ(other.exitCode, CliExitFailure);
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.err, "kolvra-cli discover: card 02:5A:C1:00:00:99 did not answer discovery\n");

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
    const std::string path = m_Dir.filePath("missing/dir/card.cfg").toStdString();
    const Result result = Run({"get-config", path});
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_NE(result.err.find("kolvra-cli get-config: cannot save " + path), std::string::npos) << result.err;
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
    };
    for (const auto& arguments : table) {
        SCOPED_TRACE(arguments.back());
        const Result result = Run(arguments, false);
        EXPECT_EQ(result.exitCode, CliExitUsage);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("kolvra-cli: ")) << result.err;
    }
}

// The program itself reaches the slot it serves when no kernel driver is installed.
TEST(KolvraCliCards, TheProgramDiscoversTheCardOfItsVirtualSlot)
{
    QTemporaryDir settingsDir; // no Kolvra.ini: the window's defaults
    QProcess process;
    process.setWorkingDirectory(settingsDir.path());
    process.start(QStringLiteral(KOLVRA_CLI_PATH), {"discover", "--method", "pcmcia"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), CliExitSuccess) << process.readAllStandardError().toStdString();
    const QStringList fields = QString::fromUtf8(process.readAllStandardOutput()).split('\t');
    ASSERT_EQ(fields.size(), 6);
    EXPECT_TRUE(fields.last().endsWith('\n'));
}

} // namespace
} // namespace kolvra
