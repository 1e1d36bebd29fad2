// set-config on a fleet: three virtual cards on a veth pair, reached through the network method as
// a technician reaches kiosks. One of the cards garbles the acknowledgement of every configuration
// write, so it never verifies.

#include "CliInProcess.h"
#include "config/SavedConfigFile.h"
#include "support/NetworkCardRig.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kolvra::test {
namespace {

using namespace std::chrono_literals;

using Result = CliResult;

// Splits text at '\n' and sorts the lines, so output from cards that answer in any order compares
// equal; a final newline adds no empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
}

class SetConfigFleet : public ::testing::Test {
protected:
    // Card indices run from 0 to kCards - 1; kGarbling picks the last of them as the card whose
    // write acknowledgements are altered.
    static constexpr std::size_t kCards = 3;
    static constexpr std::size_t kGarbling = 2;

    void SetUp() override
    {
        // The rig needs a network namespace and veth pair; when it cannot be built, the test is
        // skipped with the rig's reason.
        if (!m_Rig.ok())
            GTEST_SKIP() << m_Rig.error();
        ASSERT_TRUE(m_Dir.isValid());
        // Short restart and association delays for every card keep each run well inside the --wait
        // value that Run adds.
        for (std::size_t i = 0; i < kCards; ++i)
            m_Rig.WithCard(i, [](CVirtualCard& card) {
                card.Timing().restartQuiet = 150ms;
                card.Timing().associateDelay = 50ms;
            });
    }

    Result Run(std::vector<std::string> arguments)
    {
        // Every run goes out through the rig's host interface and waits 3000 for answers, so each
        // test passes only the command and its own options.
        arguments.insert(arguments.end(), {"--adapter", m_Rig.Namespace().hostInterface(), "--wait", "3000"});
        return RunCliInProcess(arguments);
    }

    // The card's address as text, in the form the CLI prints in its output lines.
    std::string Mac(std::size_t card) { return MacAddressText(m_Rig.CardCommIds()[card].Address()); }

    // The configuration of the first card under a new unit name, as a saved file.
    std::string SavedFleetConfig()
    {
        CardConfigEdit edit;
        edit.CardType = kCardTypeDs;
        // The record is copied from card 0's live configuration, so it fits the cards of this rig;
        // only the unit name changes, to FLEET, which discover shows afterwards.
        m_Rig.WithCard(0, [&](CVirtualCard& card) { edit.Record = card.Config(); });
        edit.Record.Set<CardConfig::UnitName>("FLEET");
        const std::string path = m_Dir.filePath("fleet.001").toStdString();
        EXPECT_EQ(SaveConfigFile(path, edit), SavedConfigResult::Ok);
        return path;
    }

    NetworkCardRig m_Rig{int(kCards)};
    QTemporaryDir m_Dir;
};

TEST_F(SetConfigFleet, TwoCardsVerifyAndAnswerAgainWhileTheThirdFailsAndTheRunExitsWithOne)
{
    // Set high enough that every configuration acknowledgement from this card in the run is
    // altered, as the file's header describes.
    m_Rig.WithCard(kGarbling, [](CVirtualCard& card) { card.Faults().alteredConfigAcks = 1000; });
    const Result result = Run({"set-config", SavedFleetConfig(), "--all"});
    // One failed card makes the whole run exit with failure, even though the other two verified.
    EXPECT_EQ(result.exitCode, CliExitFailure) << result.err;
    const std::string failure = "Unable to update the unit's configuration";
    // Both sides are sorted, since the cards are reported in whatever order they finish.
    EXPECT_EQ(Lines(result.out), Lines(Mac(0) + "\tverified\n" + Mac(1) + "\tverified\n" + Mac(kGarbling) + "\t" +
                                       failure + "\n"));
    // Only the failing card appears on standard error, with its MAC before the reason.
    EXPECT_EQ(result.err, "kolvra-cli set-config: " + Mac(kGarbling) + ": " + failure + "\n");

    std::map<std::string, int> restarts;
    for (std::size_t i = 0; i < kCards; ++i)
        restarts[Mac(i)] = m_Rig.WithCard(i, [](CVirtualCard& card) { return card.Restarts(); });
    // A verified card restarts exactly once; the garbling card never restarts.
    EXPECT_EQ(restarts, (std::map<std::string, int>{{Mac(0), 1}, {Mac(1), 1}, {Mac(kGarbling), 0}}));

    // The verified cards restarted with the file's configuration; the other never restarted.
    const Result listed = Run({"discover"});
    ASSERT_EQ(listed.exitCode, CliExitSuccess) << listed.err;
    // Every discover line but the garbling card's must show the new unit name between tabs.
    for (const std::string& line : Lines(listed.out)) {
        const bool garbling = line.starts_with(Mac(kGarbling));
        EXPECT_EQ(line.find("\tFLEET\t") != std::string::npos, !garbling) << line;
    }
}

TEST_F(SetConfigFleet, MoreThanOneCardAnsweringNeedsTheCardsNamed)
{
    // With three cards answering, a reset that names no card is refused as a usage error before
    // any card is touched.
    const Result result = Run({"reset"});
    EXPECT_EQ(result.exitCode, CliExitUsage);
    EXPECT_EQ(result.err, "kolvra-cli reset: 3 cards answered discovery: name one with --card MAC, or use --all\n");

    const Result named = Run({"reset", "--card", Mac(1)});
    EXPECT_EQ(named.exitCode, CliExitSuccess) << named.err;
    // Naming card 1 restarts only that card; card 0 stays at zero restarts.
    EXPECT_EQ(m_Rig.WithCard(1, [](CVirtualCard& card) { return card.Restarts(); }), 1);
    EXPECT_EQ(m_Rig.WithCard(0, [](CVirtualCard& card) { return card.Restarts(); }), 0);
}

// A script reading JSON gets an empty list when no card answers, beside the failure and its reason.
TEST(DiscoverOnTheNetwork, NoCardAnsweringPrintsAnEmptyJsonList)
{
    // A rig with no cards, so discovery gets no answers.
    NetworkCardRig rig(0);
    if (!rig.ok())
        GTEST_SKIP() << rig.error();
    const std::vector<std::string> options = {"--adapter", rig.Namespace().hostInterface(), "--wait", "300"};
    const Result json = RunCliInProcess(Joined({"discover", "--json"}, options));
    EXPECT_EQ(json.exitCode, CliExitFailure);
    // The output is parsed as JSON and compared with an empty array, so its whitespace does not
    // matter.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(json.out)), QJsonDocument(QJsonArray())) << json.out;
    EXPECT_EQ(json.err, "kolvra-cli discover: no card answered discovery\n");
    const Result lines = RunCliInProcess(Joined({"discover"}, options));
    EXPECT_EQ(lines.exitCode, CliExitFailure);
    // Without --json, the failure prints nothing on standard output.
    EXPECT_EQ(lines.out, "");
}

} // namespace
} // namespace kolvra::test
