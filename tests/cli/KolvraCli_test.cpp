// The kolvra-cli executable itself: exit codes and what reaches its standard streams.

#include "cli/CliCommand.h"
#include "protocol/FeatureTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <string>

namespace kolvra {
namespace {

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

Result RunProgram(const QStringList& arguments, const QString& outputFile = {})
{
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(QStringLiteral(KOLVRA_CLI_PATH), arguments);
    Result result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

std::string WithoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

TEST(KolvraCli, FeaturesPrintsTheListWithThePlatformLineEnds)
{
    const Result result = RunProgram({"features"});
    ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
    EXPECT_EQ(result.err, "");
#ifdef _WIN32
    EXPECT_EQ(result.out, FeaturesListText());
#else
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    EXPECT_EQ(result.out, WithoutCarriageReturns(FeaturesListText()));
    EXPECT_TRUE(result.out.starts_with("Norvik OEM 1 & 2 mbit FH (802.11)\n   Supported by Kolvra     All\n"));
    EXPECT_TRUE(result.out.ends_with("\n   SAR Test function       1.11+\n"));
#endif
}

TEST(KolvraCli, HelpListsTheCommands)
{
    const Result result = RunProgram({"--help"});
    EXPECT_EQ(result.exitCode, CliExitSuccess);
    EXPECT_NE(result.out.find("features"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST(KolvraCli, WrongUsageExitsWithTwo)
{
    for (const QStringList& arguments : {QStringList{}, QStringList{"bogus"}, QStringList{"features", "extra"},
                                         QStringList{"features", "--bogus"}}) {
        const Result result = RunProgram(arguments);
        EXPECT_EQ(result.exitCode, CliExitUsage) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(result.err.empty());
    }
}

TEST(KolvraCli, FullOutputDeviceIsAFailureWithAMessage)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system to fill standard output";
    const Result result = RunProgram({"features"}, "/dev/full");
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_EQ(result.err, "kolvra-cli features: cannot write to standard output\n");
}

} // namespace
} // namespace kolvra
