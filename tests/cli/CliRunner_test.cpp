/*
 * Tests RunCli, the shared command-line runner, with two commands of its own, copy and noop,
 * handed in through kTestCommands in place of the program's real command list. Each test goes
 * through RunWith, which clears the recorded state and captures both streams. The copy callback
 * stores what parsing produced in g_lastArguments and leaves the command body, Record, in
 * context.run; Record marks g_ran and returns g_result. Parse cases check what reaches the
 * command, usage cases check that a bad line exits with the usage code and runs nothing, and the
 * help and failure tests cover help text, the command's own exit code and an output stream that
 * takes nothing.
 */
#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace kolvra {
namespace {

// Commands of their own, so the shared parsing is tested with every kind of option.
struct CopyArguments {
    std::vector<std::string> operands;
    std::map<std::string, std::string> options;
};
// State shared by the callbacks and the tests. RunWith resets g_lastArguments and g_ran before
// each run but never g_result, so a test that changes g_result has to put it back itself.
CopyArguments g_lastArguments;
int g_result = CliExitSuccess;
bool g_ran = false;

// Writes "ran" to standard output on every run, and the failure line only when g_result is not
// success. The message says "copy:" even when noop runs, and CommandFailureKeepsItsCodeAndMessage
// expects exactly that text.
int Record(CliContext& context)
{
    g_ran = true;
    context.out << "ran\n";
    if (g_result != CliExitSuccess)
        context.err << "copy: it failed\n";
    return g_result;
}

void AddCopy(CLI::App& program, CliContext& context)
{
    CLI::App* command = program.add_subcommand("copy", "Copy something somewhere");
    // Static because CLI11 binds each option to its variable by reference, so these must outlive
    // AddCopy. They are cleared on every call so that values parsed in an earlier RunWith cannot
    // show up in the next one.
    static std::string source, target, port;
    static bool verbose = false;
    source.clear(), target.clear(), port.clear(), verbose = false;
    command->add_option("SOURCE", source, "what to copy")->required();
    command->add_option("TARGET", target, "where to");
    command->add_option("--port", port, "the serial device");
    command->add_flag("--verbose", verbose, "say more");
    // Runs only after parsing succeeds. Empty operands are skipped, so "copy a" records {"a"} and
    // not {"a", ""}.
    command->callback([&context, command] {
        g_lastArguments = {};
        for (const std::string* operand : {&source, &target})
            if (!operand->empty())
                g_lastArguments.operands.push_back(*operand);
        // Checked with count rather than by an empty value, so a --port that was given is recorded
        // and one that was not is left out of the map.
        if (command->count("--port"))
            g_lastArguments.options["--port"] = port;
        if (verbose)
            g_lastArguments.options["--verbose"] = "";
        // The body is stored rather than called, so it runs only when RunCli invokes context.run;
        // help and usage errors leave it unset, which is why g_ran stays false in those tests.
        context.run = [&context] { return Record(context); };
    });
}

// Takes no operands or options, so any further word on its line is a usage error, as
// OperandForNoop and TwoCommands expect.
void AddNoop(CLI::App& program, CliContext& context)
{
    program.add_subcommand("noop", "Do nothing")->callback([&context] {
        context.run = [&context] { return Record(context); };
    });
}

constexpr CliCommandAdder kTestCommands[] = {AddCopy, AddNoop};

struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

CliRun RunWith(std::vector<std::string> arguments)
{
    g_lastArguments = {};
    g_ran = false;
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

// Lets GoogleTest print a case by its name instead of dumping its vectors.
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

// The name generator turns each case's name into the test's suffix. After "--" every word is an
// operand, so "--verbose" becomes SOURCE and the switch stays off; a lone "-" is taken as an
// operand too.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliParse,
    ::testing::Values(
        ParseCase{"OperandOnly", {"copy", "a"}, {"a"}, {}},
        ParseCase{"ValueAfterOption", {"copy", "--port", "/dev/ttyS1", "a", "b"}, {"a", "b"}, {{"--port", "/dev/ttyS1"}}},
        ParseCase{"ValueJoined", {"copy", "a", "--port=COM2"}, {"a"}, {{"--port", "COM2"}}},
        ParseCase{"Switch", {"copy", "--verbose", "a"}, {"a"}, {{"--verbose", ""}}},
        ParseCase{"DashIsAnOperand", {"copy", "-"}, {"-"}, {}},
        ParseCase{"AfterDoubleDashAllOperands", {"copy", "--", "--verbose"}, {"--verbose"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* says; // part of the first line on standard error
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
    EXPECT_FALSE(g_ran);
    EXPECT_EQ(run.out, "");
    // If standard error holds no newline, find returns npos and substr keeps the whole text.
    const std::string firstLine = run.err.substr(0, run.err.find('\n'));
    EXPECT_TRUE(firstLine.starts_with("kolvra-cli: ")) << run.err;
    EXPECT_NE(firstLine.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\nTry 'kolvra-cli --help'.\n"), std::string::npos) << run.err;
}

// Each says is text the first error line must contain: TooManyOperands names "c", the third
// operand, because copy takes at most SOURCE and TARGET.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliUsage,
    ::testing::Values(UsageCase{"UnknownCommand", {"paste"}, "unknown command 'paste'"},
                      UsageCase{"UnknownOption", {"copy", "a", "--force"}, "--force"},
                      UsageCase{"MissingValue", {"copy", "a", "--port"}, "--port"},
                      UsageCase{"ValueForSwitch", {"copy", "a", "--verbose=yes"}, "verbose"},
                      UsageCase{"TooFewOperands", {"copy"}, "SOURCE"},
                      UsageCase{"TooManyOperands", {"copy", "a", "b", "c"}, "c"},
                      UsageCase{"OperandForNoop", {"noop", "x"}, "x"},
                      UsageCase{"TwoCommands", {"noop", "copy", "a"}, "copy"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliHelp, ProgramUsageListsEveryCommand)
{
    for (const char* help : {"--help", "-h"}) {
        const CliRun run = RunWith({help});
        EXPECT_EQ(run.exitCode, CliExitSuccess);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("Usage: kolvra-cli"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("copy"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Copy something somewhere"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Do nothing"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Exit status: 0 success"), std::string::npos) << run.out;
    }
}

// An empty line prints the usage to standard error and exits with the usage code, not success.
TEST(CliHelp, NoArgumentsShowsTheUsageAsAnError)
{
    const CliRun run = RunWith({});
    EXPECT_EQ(run.exitCode, CliExitUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: kolvra-cli"), std::string::npos);
}

// Help is honoured before the required SOURCE is checked, and extra operands after -h do not turn
// it into a usage error.
TEST(CliHelp, CommandHelpWinsOverEverythingElseOnItsLine)
{
    const CliRun run = RunWith({"copy", "--help"}); // operands missing, still help
    EXPECT_EQ(run.exitCode, CliExitSuccess);
    EXPECT_FALSE(g_ran);
    EXPECT_NE(run.out.find("Usage: kolvra-cli copy"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--port"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the serial device"), std::string::npos) << run.out;
    EXPECT_EQ(RunWith({"copy", "-h", "a", "b", "c"}).exitCode, CliExitSuccess);
}

// A 303-character description must appear whole in the help text.
TEST(CliHelp, LongHelpLinesAreNotCut)
{
    auto addLong = [](CLI::App& program, CliContext&) {
        program.add_subcommand("long", std::string(300, 'x') + "END");
    };
    const CliCommandAdder commands[] = {addLong};
    std::ostringstream out, err;
    const std::vector<std::string> arguments = {"--help"};
    EXPECT_EQ(RunCli(arguments, commands, out, err), CliExitSuccess);
    EXPECT_NE(out.str().find(std::string(300, 'x') + "END"), std::string::npos);
}

// g_result is restored before the checks so that later tests see success again. Standard error
// holds only the command's own message.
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
    // Answering eof on overflow makes every write fail, which sets badbit on the ostream.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// noop writes "ran" to standard output, that write fails, and RunCli turns a successful command
// into CliExitFailure with a message naming the command.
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
