#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace kolvra {
namespace {

// A command table of its own, so the shared parsing is tested with every kind of option.
CliArguments g_lastArguments;
int g_result = CliExitSuccess;

int RecordArguments(const CliArguments& arguments, std::ostream& out, std::ostream& err)
{
    g_lastArguments = arguments;
    out << "ran\n";
    if (g_result != CliExitSuccess)
        err << "copy: it failed\n";
    return g_result;
}

constexpr CliOption kCopyOptions[] = {
    {"--port", "DEVICE", "the serial device"},
    {"--verbose", nullptr, "say more"},
};

const CliCommand kTestCommands[] = {
    {"copy", "Copy something somewhere", "SOURCE [TARGET]", 1, 2, kCopyOptions, RecordArguments},
    {"noop", "Do nothing", "", 0, 0, {}, RecordArguments},
};

struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

CliRun RunWith(std::vector<std::string> arguments)
{
    g_lastArguments = {};
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = RunCli(arguments, kTestCommands, out, err);
    return {exitCode, out.str(), err.str()};
}

struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> operands;
    std::map<std::string, std::string> options;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CliParse, HandsOperandsAndOptionsToTheCommand)
{
    const CliRun run = RunWith(GetParam().arguments);
    ASSERT_EQ(run.exitCode, CliExitSuccess) << run.err;
    EXPECT_EQ(run.out, "ran\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(g_lastArguments.operands, GetParam().operands);
    EXPECT_EQ(g_lastArguments.options, GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CliParse,
    ::testing::Values(
        ParseCase{"OperandOnly", {"copy", "a"}, {"a"}, {}},
        ParseCase{"ValueAfterOption", {"copy", "--port", "/dev/ttyS1", "a", "b"}, {"a", "b"}, {{"--port", "/dev/ttyS1"}}},
        ParseCase{"ValueJoined", {"copy", "a", "--port=COM2"}, {"a"}, {{"--port", "COM2"}}},
        ParseCase{"EmptyJoinedValue", {"copy", "--port=", "a"}, {"a"}, {{"--port", ""}}},
        ParseCase{"Switch", {"copy", "--verbose", "a"}, {"a"}, {{"--verbose", ""}}},
        ParseCase{"DashIsAnOperand", {"copy", "-"}, {"-"}, {}},
        ParseCase{"AfterDoubleDashAllOperands", {"copy", "--", "--verbose"}, {"--verbose"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message; // first line on standard error
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsage, WrongLinesExitWithTwoAndNeverRunTheCommand)
{
    const CliRun run = RunWith(GetParam().arguments);
    EXPECT_EQ(run.exitCode, CliExitUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), GetParam().message);
    EXPECT_NE(run.err.find("Try 'kolvra-cli --help'."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CliUsage,
    ::testing::Values(
        UsageCase{"UnknownCommand", {"paste"}, "kolvra-cli: unknown command 'paste'"},
        UsageCase{"UnknownOption", {"copy", "a", "--force"}, "kolvra-cli copy: unknown option '--force'"},
        UsageCase{"MissingValue", {"copy", "a", "--port"}, "kolvra-cli copy: option '--port' needs a value DEVICE"},
        UsageCase{"ValueForSwitch", {"copy", "a", "--verbose=yes"}, "kolvra-cli copy: option '--verbose' takes no value"},
        UsageCase{"TooFewOperands", {"copy"}, "kolvra-cli copy: wrong number of operands"},
        UsageCase{"TooManyOperands", {"copy", "a", "b", "c"}, "kolvra-cli copy: wrong number of operands"},
        UsageCase{"OperandForNoop", {"noop", "x"}, "kolvra-cli noop: wrong number of operands"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliHelp, ProgramUsageListsEveryCommand)
{
    for (const char* help : {"--help", "-h"}) {
        const CliRun run = RunWith({help});
        EXPECT_EQ(run.exitCode, CliExitSuccess);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("Usage: kolvra-cli COMMAND"), std::string::npos);
        EXPECT_NE(run.out.find("  copy                   Copy something somewhere\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("  noop                   Do nothing\n"), std::string::npos);
    }
}

TEST(CliHelp, NoArgumentsShowsTheUsageAsAnError)
{
    const CliRun run = RunWith({});
    EXPECT_EQ(run.exitCode, CliExitUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: kolvra-cli COMMAND"), std::string::npos);
}

TEST(CliHelp, CommandHelpWinsOverEverythingElseOnItsLine)
{
    const CliRun run = RunWith({"copy", "--help"}); // operands missing, still help
    EXPECT_EQ(run.exitCode, CliExitSuccess);
    EXPECT_EQ(g_lastArguments.operands.size(), 0u);
    EXPECT_NE(run.out.find("Usage: kolvra-cli copy [OPTIONS] SOURCE [TARGET]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  --port DEVICE          the serial device\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  --help "), std::string::npos);
    EXPECT_EQ(RunWith({"copy", "-h", "a", "b", "c"}).exitCode, CliExitSuccess);
}

TEST(CliFailure, CommandFailureKeepsItsCodeAndMessage)
{
    g_result = CliExitFailure;
    const CliRun run = RunWith({"noop"});
    g_result = CliExitSuccess;
    EXPECT_EQ(run.exitCode, CliExitFailure);
    EXPECT_EQ(run.err, "copy: it failed\n");
}

// Output that cannot be delivered, as on a full disk.
class FullStreamBuffer : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(CliFailure, UnwritableOutputIsAFailure)
{
    FullStreamBuffer full;
    std::ostream out(&full);
    std::ostringstream err;
    const std::vector<std::string> arguments = {"noop"};
    EXPECT_EQ(RunCli(arguments, kTestCommands, out, err), CliExitFailure);
    EXPECT_EQ(err.str(), "kolvra-cli noop: cannot write to standard output\n");
}

} // namespace
} // namespace kolvra
