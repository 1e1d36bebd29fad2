// kolvra-cli sar on the virtual PCMCIA slot: the access code from a file, checked as the SAR Test
// dialog checks it, before any card is asked.

#include "CliFixtures.h"
#include "CliInProcess.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace kolvra {
namespace {

using namespace test;

class SarCommandTest : public ::testing::Test {
protected:
    SarCommandTest()
    {
        // A test minute of a millisecond: the card is back for the next case at once.
        m_Slot.Device().WithCard([](CVirtualCard& card) { card.Timing().sarTestMinute = std::chrono::milliseconds(1); });
    }

    std::string CodeFile(const std::string& text)
    {
        const std::string path = m_Dir.filePath("code").toStdString();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
    CliResult RunSar(const std::string& codeFile)
    {
        return RunCliInProcess(
            Joined({"sar", "--frequency", "2437", "--minutes", "10", "--access-code-file", codeFile}, m_Slot.Options()));
    }
    int Restarts() { return m_Slot.FromCard<int>([](CVirtualCard& card) { return card.Restarts(); }); }

    QTemporaryDir m_Dir;
    KioskSlot m_Slot{"virtual:cli-sar"};
};

TEST_F(SarCommandTest, TheAccessCodeStartsTheTestOnTheCard)
{
    for (const char* code : {"Tamrin QRX\n", "Tamrin QRX\r\n", "Tamrin QRX"}) {
        SCOPED_TRACE(code);
        const int restartsBefore = Restarts();
        const CliResult result = RunSar(CodeFile(code));
        ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
        EXPECT_EQ(result.out, std::string(kKioskMac) + "\tSAR Test initiated\t2437 MHz for 10 minutes\n");
        EXPECT_EQ(Restarts(), restartsBefore + 1); // the card went into its test
    }
}

TEST_F(SarCommandTest, AWrongOrMissingAccessCodeAsksNoCard)
{
    const std::string missing = m_Dir.filePath("missing").toStdString();
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {CodeFile("tamrin qrx\n"), "Invalid Password"},
        {CodeFile("Tamrin QRX \n"), "Invalid Password"},
        {CodeFile(""), "Invalid Password"},
        {CodeFile("Tamrin\nQRX\n"), "Invalid Password"},
        {missing, "cannot read the access code file " + missing + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto requestsBefore = m_Slot.Device().RequestCount();
        const CliResult result = RunSar(c.file);
        EXPECT_EQ(result.exitCode, CliExitFailure);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "kolvra-cli sar: " + c.message + "\n");
        EXPECT_EQ(m_Slot.Device().RequestCount(), requestsBefore);
    }
}

} // namespace
} // namespace kolvra
