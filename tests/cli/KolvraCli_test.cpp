// The kolvra-cli executable itself: exit codes and what reaches its standard streams.

#include "cli/CliCommand.h"
#include "cli/ProgramVersion.h"
#include "config/ConfigSummary.h"
#include "config/SavedConfigFile.h"
#include "protocol/FeatureTable.h"

#include "SummaryReport.h"
#include "support/NetNamespace.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace kolvra {
namespace {

// Collected outcome of one run; when the process times out or does not exit normally, exitCode
// stays -1 and both out and err stay empty.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The program's result; one that does not end within a minute or crashes gives exit code -1.
Result RunExecutable(const QString& program, const QStringList& arguments, const QString& outputFile = {})
{
    QProcess process;
    // With an output file, standard output goes to that file instead of the pipe, so out reads
    // empty; the full-device test relies on this to make the program's own writes fail.
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    Result result;
    // Waits up to 60000 ms; a timeout or a crash returns the default Result before either stream
    // is read.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    // Both streams are read only after the process has ended, so each holds everything the program
    // wrote to it.
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

Result RunProgram(const QStringList& arguments, const QString& outputFile = {})
{
    // KOLVRA_CLI_PATH must expand to a string literal, as QStringLiteral requires; every test of
    // the built executable starts it through here.
    return RunExecutable(QStringLiteral(KOLVRA_CLI_PATH), arguments, outputFile);
}

std::string WithoutCarriageReturns(std::string text)
{
    // Removes every '\r', not only those before '\n': "a\r\nb\r" becomes "a\nb", so a lone
    // carriage return vanishes too.
    std::erase(text, '\r');
    return text;
}

TEST(KolvraCli, FeaturesPrintsTheListWithThePlatformLineEnds)
{
    const Result result = RunProgram({"features"});
    // ASSERT, because the output checks below mean nothing after a failed run; standard error is
    // shown to explain the failure.
    ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
    EXPECT_EQ(result.err, "");
#ifdef _WIN32
    EXPECT_EQ(result.out, FeaturesListText());
#else
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    EXPECT_EQ(result.out, WithoutCarriageReturns(FeaturesListText()));
    // The first and last lines are spelled out here, so a change to FeaturesListText alone still
    // fails this test.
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
    // Four misuses: no command, an unknown command, an extra argument and an unknown option; each
    // must give the usage code, nothing on standard output and a message on standard error.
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
    // Opening /dev/full succeeds but every write to it fails for lack of space; without it no
    // write error can be provoked, so the test is skipped.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system to fill standard output";
    // Standard output goes to /dev/full, so the program must notice its failed write and report it
    // instead of exiting with success.
    const Result result = RunProgram({"features"}, "/dev/full");
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_EQ(result.err, "kolvra-cli features: cannot write to standard output\n");
}

// Saved configuration files in a folder of their own.
class KolvraCliFiles : public ::testing::Test {
protected:
    // Builds an edit for a card of the given type: the DS type gets firmware 1.12 and any other
    // type 4.86, with that type's factory defaults and the given unit name.
    static CardConfigEdit Card(std::uint8_t type, const char* unitName)
    {
        CardConfigEdit edit;
        edit.CardType = type;
        edit.Version = type == kCardTypeDs ? FirmwareVersion{1, 12} : FirmwareVersion{4, 86};
        edit.Mac = {0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56};
        edit.Record = ConfigBlock::FactoryDefaults(edit.CardType, edit.Version);
        edit.Record.Set<CardConfig::UnitName>(unitName);
        return edit;
    }

    // Saves the edit under name in the fixture's folder and returns the path; a failed save is
    // only an EXPECT, so the test goes on with a path that may not exist.
    QString Saved(const CardConfigEdit& edit, const char* name)
    {
        const QString path = dir.filePath(name);
        EXPECT_EQ(SaveConfigFile(path.toStdString(), edit), SavedConfigResult::Ok);
        return path;
    }

    // Removed with its contents when the fixture is destroyed, so each test starts with an empty
    // folder.
    QTemporaryDir dir;
};

TEST_F(KolvraCliFiles, DiffNamesTheFieldsThatDifferAndExitsOneWhenThereAreAny)
{
    const QString a = Saved(Card(kCardTypeDs, "KIOSK1"), "a.001");
    CardConfigEdit other = Card(kCardTypeDs, "KIOSK2");
    // Key index 1 is reported as WepKey2 below: indices count from zero, while field names count
    // from one.
    other.Record.SetWepKey(1, {ExtConfig::kWepKeyLength128, {0xDE, 0xAD}});
    const QString b = Saved(other, "b.001");

    // Each output line has the field name, the first file's value and the second file's value,
    // separated by tabs; text is quoted, and a key appears only as its length.
    const Result differ = RunProgram({"diff", a, b});
    EXPECT_EQ(differ.exitCode, CliExitFailure) << differ.err;
    EXPECT_EQ(differ.out, "UnitName\t\"KIOSK1\"\t\"KIOSK2\"\nWepKey2\tnone\t128-bit key\n");
    EXPECT_EQ(differ.err, "");

    // Comparing a file with itself finds nothing, so the run exits with success and prints
    // nothing.
    const Result same = RunProgram({"diff", a, a});
    EXPECT_EQ(same.exitCode, CliExitSuccess) << same.err;
    EXPECT_EQ(same.out, "");
}

TEST_F(KolvraCliFiles, DiffAndSummaryRefuseWhatIsNotASavedConfiguration)
{
    const QString good = Saved(Card(kCardTypeFh, "KIOSK1"), "good.000");
    QFile bad(dir.filePath("bad.000"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a configuration");
    bad.close();
    // diff exits as diff(1) does: 2 when a file cannot be compared, 1 only when the files differ.
    struct Case {
        QStringList arguments;
        int exitCode;
    };
    // summary of an unreadable file gives the ordinary failure code, not the usage code, because
    // its options are all valid.
    const Case cases[] = {
        {{"diff", good, bad.fileName()}, 2},
        {{"diff", dir.filePath("missing"), good}, 2},
        {{"summary", bad.fileName(), "--type", "0", "--firmware", "4.86", "--mac", "02:5A:C1:12:34:56"}, CliExitFailure},
    };
    for (const Case& c : cases) {
        const Result result = RunProgram(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.out, "");
        // Every refusal carries this phrase, whichever command and whichever file caused it.
        EXPECT_NE(result.err.find(": not a saved configuration: "), std::string::npos) << result.err;
    }
}

TEST_F(KolvraCliFiles, SummaryPrintsTheReportOfASavedFileByteForByte)
{
    // The program names itself in the report from its version record, as the window does.
    ASSERT_TRUE(ReadProgramVersionRecord());
    // Both record kinds: an extended record saved as .001, and a basic one as .000 when the
    // extended part is suppressed; the --suppress-extended flag is passed to match what the file
    // holds.
    for (bool suppressed : {false, true}) {
        CardConfigEdit card = Card(kCardTypeDs, "KIOSK1");
        card.SuppressExtended = suppressed;
        const QString path = Saved(card, suppressed ? "basic.000" : "extended.001");
        // The MAC is lower case here but upper case elsewhere, so the parser must accept both.
        QStringList arguments = {"summary", path, "--type", "1", "--firmware", "1.12", "--mac", "02:5a:c1:12:34:56"};
        if (suppressed)
            arguments << "--suppress-extended";
        const Result result = RunProgram(arguments);
        ASSERT_EQ(result.exitCode, CliExitSuccess) << result.err;
        // Timestamps are masked before comparing, since the program and this process make their
        // reports at different moments.
        EXPECT_EQ(test::WithoutTime(result.out), test::WithoutTime(ConfigSummaryText(card, SummaryOriginNow())));
        EXPECT_NE(result.out.find("\r\nGenerated by Kolvra version 1.00\r\n"), std::string::npos) << result.out;
        // The report uses CR LF line ends on every platform, and no NUL byte may reach it.
        EXPECT_NE(result.out.find("\r\n"), std::string::npos);
        EXPECT_EQ(result.out.find('\0'), std::string::npos);
    }
}

TEST_F(KolvraCliFiles, SummaryRefusesAFileOfTheOtherRecordKind)
{
    // An FH card's file holds only the basic record, but --type 1 with firmware 1.12 describes an
    // 11 Mbit card, which expects the extended record.
    const QString basic = Saved(Card(kCardTypeFh, "KIOSK1"), "basic.000");
    const Result result =
        RunProgram({"summary", basic, "--type", "1", "--firmware", "1.12", "--mac", "02:5A:C1:12:34:56"});
    EXPECT_EQ(result.exitCode, CliExitFailure);
    EXPECT_EQ(result.err, "kolvra-cli summary: " + basic.toStdString() +
                              " holds the basic record, but a 11 Mbit card holds the extended one\n");
}

TEST(KolvraCli, SummaryOptionsAreChecked)
{
    // A valid summary command line; each case below replaces one value: index 3 is the type, 5 the
    // firmware and 7 the MAC.
    const QStringList good = {"summary", "f", "--type", "1", "--firmware", "1.12", "--mac", "02:5A:C1:12:34:56"};
    // Refused: type 2; a firmware minor part that is not two digits or a major part above 255; a
    // MAC with five groups, with dashes, or with a non-hex digit.
    const std::pair<int, QString> wrong[] = {
        {3, "2"}, {5, "1.2"}, {5, "256.00"}, {5, "1.123"}, {7, "02:5A:C1:12:34"}, {7, "02-5A-C1-12-34-56"},
        {7, "02:5A:C1:12:34:5G"}};
    for (const auto& [at, value] : wrong) {
        QStringList arguments = good;
        arguments[at] = value;
        const Result result = RunProgram(arguments);
        // The file f does not exist, yet the exit is the usage code, not failure: options are
        // checked before any file is opened.
        EXPECT_EQ(result.exitCode, CliExitUsage) << value.toStdString();
        EXPECT_NE(result.err.find("Try 'kolvra-cli --help'."), std::string::npos) << result.err;
    }
    // Keeps only the first six words, which drops --mac and its value; a missing MAC is a usage
    // error as well.
    QStringList noMac = good.mid(0, 6);
    EXPECT_EQ(RunProgram(noMac).exitCode, CliExitUsage);
}

// A technician without capture rights (no root, no capabilities on the executable) is told what
// to grant, not only the window's word about missing adapters; with --adapter and without.
TEST(KolvraCli, WithoutCaptureRightsTheNetworkMethodSaysWhatToGrant)
{
    test::NetNamespace ns;
    if (!ns.ok())
        GTEST_SKIP() << ns.error();
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    // The unprivileged user nobody, inside the namespace, where the pair's end is the one adapter;
    // in "/", where no settings file is.
    QStringList asNobody;
    // The prefix's first word becomes the program that is started, and its other words become the
    // leading arguments.
    for (const std::string& word : ns.execPrefix())
        asNobody << QString::fromStdString(word);
    const QString ip = asNobody.takeFirst();
    // setpriv switches to uid and gid 65534 with no supplementary groups and no inheritable
    // capabilities; env then starts the executable from the root folder.
    asNobody << setpriv << "--reuid=65534" << "--regid=65534" << "--clear-groups" << "--inh-caps=-all" << "env"
             << "--chdir=/" << QStringLiteral(KOLVRA_CLI_PATH);
    // A features run first proves that this user can start the executable at all, so a discover
    // failure below comes from missing capture rights, not from access.
    if (RunExecutable(ip, asNobody + QStringList{"features"}).exitCode != CliExitSuccess)
        GTEST_SKIP() << "the user nobody cannot run " << KOLVRA_CLI_PATH << " (a folder on its path is closed)";
    const QString peer = QString::fromStdString(ns.peerInterface());
    // Once letting the program pick the adapter, and once naming the namespace's peer interface.
    for (const QStringList& adapter : {QStringList{}, QStringList{"--adapter", peer}}) {
        const Result result = RunExecutable(ip, asNobody + QStringList{"discover"} + adapter);
        EXPECT_EQ(result.exitCode, CliExitFailure) << adapter.join(' ').toStdString();
        EXPECT_NE(result.err.find("needs root or the capabilities cap_net_raw and cap_net_admin"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
} // namespace kolvra
