/*
 * Checks the log writer end to end by driving its free functions against a real file in a
 * temporary directory and comparing the bytes on disk. The fixture pins the clock and the version
 * info, so stamps and banners become fixed text. Every test calls LogConfigure before LogOpen,
 * because LogOpen works from the settings LogConfigure stored. The tests cover level filtering,
 * hex dumps, paths that cannot be logged to, rotation into a single .OLD backup, and lines written
 * from several threads. TearDown resets the clock, the configuration and the version info, since
 * all three are shared process state.
 */
#include "app/Log.h"
#include "app/VersionInfo.h"
#include "support/FileText.h"

#include <sys/stat.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kolvra {
namespace {

// Every stamp prints as "240305 07:08:09.045": the year is cut to two digits, and the last field,
// 45, prints as .045 after the seconds.
const LogTime kFixedTime{2024, 3, 5, 7, 8, 9, 45};
const char* const kLongDate = "Tuesday, March 05, 2024, 07:08:09";

// Splits on '\n' only. A final newline adds no empty element, and any '\r' stays in its line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A zero or negative count gives an empty string.
std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    while (times-- > 0)
        text += piece;
    return text;
}

// The column heading written after each start banner; its rule of 101 dashes runs under the
// function and message column.
const std::string kHeading = "- Date Time         L Line  Function: Message\n"
                             "------ ------------ - ----- " +
                             std::string(101, '-') + "\n";
// Opens every file started by rotation, whether the rotation happens at open or during a run.
const std::string kContinued = "- CONTINUED LOG * CONTINUED LOG * CONTINUED LOG * CONTINUED LOG * CONTINUED LOG * "
                               "CONTINUED LOG * CONTINUED LOG * CONTINUED LOG *\n\n";

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("kolvra.log").toStdString();
        // Closes any log an earlier test left open, so this test's LogOpen starts from a closed
        // log.
        LogClose();
        // A fixed time and a fixed long date let every stamp and banner be compared as literal
        // text.
        LogSetClock([] { return kFixedTime; }, [] { return std::string(kLongDate); });
        // These four fields supply the product, version and build text that appears in the
        // banners.
        ModuleVersionInfo.ProductName = "Norvik Kolvra";
        ModuleVersionInfo.ProductVersion = "2.10";
        ModuleVersionInfo.buildDate = "Mar  4 2024";
        ModuleVersionInfo.buildTime = "06:07:08";
    }

    void TearDown() override
    {
        LogClose();
        // Empty functions give back the real clock, which LinesFromManyThreadsAreNeverTorn relies
        // on.
        LogSetClock({}, {});
        LogConfigure({});
        ModuleVersionInfo = {};
    }

    // A size of 0 means no rotation, as NeverRotatesWithSizeZeroOrNegative shows. The level is the
    // highest one written.
    void Open(int level, long size = 0)
    {
        LogConfigure({path, size, level});
        LogOpen();
    }

    std::string StartBanner(int level) const
    {
        // Each rule is 33 four-character pieces plus a closing "\/", 134 characters before the
        // newline; the banner repeats it twice.
        std::string rule = Repeat("\\/--", 33) + "\\/\n";
        return "\n\n" + rule + rule + "Norvik Kolvra, Version 2.10, Built Mar  4 2024 at 06:07:08, Started " + kLongDate +
               ", LogLevel = " + std::to_string(level) + "\n\n\n" + kHeading;
    }

    // The lines of the log from the first one that contains marker on.
    std::vector<std::string> LinesFrom(const std::string& marker) const
    {
        std::vector<std::string> lines = Lines(test::ReadFileText(path));
        auto first = std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.find(marker) != l.npos; });
        return {first, lines.end()};
    }

    QTemporaryDir dir;
    std::string path;
};

TEST_F(LogTest, WritesBannersLinesAndClosingExactly)
{
    Open(LogDebug);
    LogMessage(LogError, 12, "CTest::Run", "error %d", 7);
    LogMessage(LogWarning, 123456, "CTest::Run", "%s", "wide line number");
    LogMessage(LogInfo, 3, "Configuration", "AutoDiscover         = %s", "Enabled");
    // A continuation has no stamp. 28 blanks fill the width of date, time, level and line number:
    // 6+1+12+1+1+1+5+1.
    LogContinuation(LogDebug, 4, "SerialServiceThread", "more %s", "text");
    LogMessage(LogDebug, 5, "CTest::Run", "%s", "");
    std::string empty; // an empty format, not a literal one, as the callers that produce it pass it
    LogMessage(LogDebug, 6, "CTest::Run", empty.c_str());
    LogContinuation(LogDebug, 7, "CTest::Run", empty.c_str());
    LogClose();

    std::string closeRule = Repeat("/\\--", 33) + "/\\\n";
    std::string expected = StartBanner(3) +
                           "240305 07:08:09.045 E 12    CTest::Run: error 7\n"
                           "240305 07:08:09.045 W 123456 CTest::Run: wide line number\n"
                           "240305 07:08:09.045 I 3     Configuration: AutoDiscover         = Enabled\n"
                           "                            SerialServiceThread: more text\n"
                           "240305 07:08:09.045 D 5     CTest::Run: \n"
                           "\n" +
                           ("\n" + closeRule + "Log closed at " + kLongDate + "\n" + closeRule + "\n");
    EXPECT_EQ(test::ReadFileText(path), expected);
    EXPECT_FALSE(LogIsOpen());
}

TEST_F(LogTest, WritesOnlyLevelsUpToTheConfiguredOne)
{
    struct Case {
        int configured;
        std::string letters;
    };
    // A level above LogDebug writes the same as LogDebug, so configured level 7 keeps all four
    // letters.
    for (const Case& c : {Case{0, "E"}, Case{1, "EW"}, Case{2, "EWI"}, Case{3, "EWID"}, Case{7, "EWID"}}) {
        // Removes the previous case's file so that each case reads only its own output.
        std::filesystem::remove(path);
        Open(c.configured);
        for (int level = LogError; level <= LogDebug; ++level) {
            LogMessage(level, 1, "F", "m");
            LogContinuation(level, 1, "F", "c%d", level);
        }
        std::uint8_t byte = 0x41;
        LogHexDump(LogDebug, 1, "F", &byte, 1, false);
        LogClose();

        std::string letters, continuations;
        for (const std::string& line : Lines(test::ReadFileText(path))) {
            if (line.size() > 21 && line.substr(21) == " 1     F: m")
                letters += line[20];
            // A continuation's last character is its level digit. Mapping it back through "EWID"
            // lets both strings list letters in level order.
            if (line.rfind(std::string(28, ' ') + "F: c", 0) == 0)
                continuations += "EWID"[line.back() - '0'];
        }
        EXPECT_EQ(letters, c.letters) << "Level " << c.configured;
        EXPECT_EQ(continuations, c.letters) << "Level " << c.configured;
        // The dump is written at LogDebug, so it appears only when the configured level reaches
        // LogDebug.
        bool dumped = test::ReadFileText(path).find("0000: 41 ") != std::string::npos;
        EXPECT_EQ(dumped, c.configured >= LogDebug) << "Level " << c.configured;
    }
}

TEST_F(LogTest, HexDumpOfTwentyBytesWithoutHeaderGivesTwoLines)
{
    Open(LogDebug);
    std::vector<std::uint8_t> bytes(20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(0x30 + i);
    bytes[1] = 0x05;
    bytes[2] = 0x7F;
    bytes[3] = 0xFF;
    bytes[4] = 0x20;
    // In the text column, 0x05 prints as '.' and 0x7F and 0xFF print as '_', while 0x20 stays a
    // blank. This dump has no header and is written at LogInfo.
    LogHexDump(LogInfo, 77, "CSerialIntf/InboundRaw", bytes.data(), bytes.size(), false);
    LogClose();

    std::vector<std::string> lines = LinesFrom("0000:");
    ASSERT_EQ(lines.size(), 3u + 4u); // the dump, then the closing banner
    EXPECT_EQ(lines[0], "240305 07:08:09.045 I 77    CSerialIntf/InboundRaw: "
                      "0000: 30 05 7f ff 20 35 36 37  38 39 3a 3b 3c 3d 3e 3f  0.__ 56789:;<=>?");
    // The second line starts at offset 0x10 and is a continuation. The four remaining bytes are
    // followed by the blank padding built here, then their text.
    EXPECT_EQ(lines[1], std::string(28, ' ') + "CSerialIntf/InboundRaw: " +
                                "0010: 40 41 42 43 " + std::string(4 * 4, ' ') + " " + std::string(8 * 4, ' ') + " " +
                                "@ABC");
    // This empty line opens the closing banner: 20 bytes make only two dump lines.
    EXPECT_EQ(lines[2], "");
}

TEST_F(LogTest, HexDumpWithHeaderPutsEveryDataLineUnderIt)
{
    Open(LogDebug);
    std::vector<std::uint8_t> bytes(32, 0x61);
    // 32 bytes fill exactly two data lines. With a header, the header line carries the stamp and
    // both data lines are continuations.
    LogHexDump(LogDebug, 9, "F", bytes.data(), bytes.size(), true);
    // A zero length with the header flag set writes neither the header nor any data.
    LogHexDump(LogDebug, 9, "F", bytes.data(), 0, true);
    LogClose();

    std::vector<std::string> lines = LinesFrom("----:");
    ASSERT_EQ(lines.size(), 4u + 4u);
    EXPECT_EQ(lines[0], "240305 07:08:09.045 D 9     F: "
                       "----: -0 -1 -2 -3 -4 -5 -6 -7  -8 -9 -A -B -C -D -E -F  0123456789ABCDEF");
    std::string fullLine = Repeat("61 ", 8) + " " + Repeat("61 ", 8) + " " + std::string(16, 'a');
    EXPECT_EQ(lines[1], std::string(28, ' ') + "F: 0000: " + fullLine);
    EXPECT_EQ(lines[2], std::string(28, ' ') + "F: 0010: " + fullLine);
    EXPECT_EQ(lines[3], "") << "an empty dump writes nothing";
}

TEST_F(LogTest, NoLogWhenThePathIsNoneOrCannotBeOpened)
{
    for (const std::string& target : {std::string("<none>"), dir.filePath("missing/dir/kolvra.log").toStdString()}) {
        LogConfigure({target, 10, LogDebug});
        LogOpen();
        EXPECT_FALSE(LogIsOpen()) << target;
        // Every writer must do nothing while the log is closed.
        LogMessage(LogError, 1, "F", "lost");
        LogContinuation(LogError, 1, "F", "lost");
        std::uint8_t byte = 1;
        LogHexDump(LogError, 1, "F", &byte, 1, true);
        // LogCheckSize(true) on a closed log must not create a file either.
        LogCheckSize(true);
        LogClose();
    }
    // Nothing at all was created in the temporary directory.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// A FIFO in the log's place (or in its backup's) never holds the program: the log is not opened,
// or goes on growing without a backup.
TEST_F(LogTest, AFifoIsNoLogAndNoBackupAndNeverWaits)
{
    const std::string fifo = dir.filePath("fifo.log").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LogConfigure({fifo, 10, LogDebug});
    LogOpen();
    // Opening a FIFO for writing blocks until a reader appears, so the log is left unopened rather
    // than waiting.
    EXPECT_FALSE(LogIsOpen());
    LogClose();

    const std::string path = dir.filePath("kolvra.log").toStdString();
    ASSERT_EQ(mkfifo((path + ".OLD").c_str(), 0600), 0);
    LogConfigure({path, 10, LogDebug});
    LogOpen();
    ASSERT_TRUE(LogIsOpen());
    // With a size of 10, the first message is already past the limit. A rotation is due, but no
    // backup can be written over the FIFO.
    LogMessage(LogError, 1, "F", "past the size, with no room for a backup");
    LogClose();
    EXPECT_NE(test::ReadFileText(path).find("past the size"), std::string::npos);
    // The backup path is still the untouched FIFO.
    EXPECT_EQ(std::filesystem::status(path + ".OLD").type(), std::filesystem::file_type::fifo);
}

TEST_F(LogTest, RotatesAtStartWithoutTheShortBanner)
{
    std::string oldContent(600, 'x');
    // 600 bytes is past the 500-byte limit before anything is written.
    std::ofstream(path) << oldContent;
    Open(LogWarning, 500);
    LogClose();

    EXPECT_EQ(test::ReadFileText(path + ".OLD"), oldContent);
    std::string fresh = test::ReadFileText(path);
    // At open, the new file gets the marker and then the full start banner. LogLevel 1 is
    // LogWarning.
    EXPECT_EQ(fresh.rfind(kContinued + StartBanner(1), 0), 0u) << fresh;
}

TEST_F(LogTest, RotatesDuringARunWithTheShortBanner)
{
    Open(LogWarning, 2000);
    std::string beforeRotation = test::ReadFileText(path);
    // Reading the file between writes relies on each message reaching the file before LogMessage
    // returns.
    while (test::ReadFileText(path).size() <= 2000)
        LogMessage(LogError, 1, "F", "%s", "filler filler filler filler");
    std::string full = test::ReadFileText(path);
    // This message finds the file over 2000 bytes. The rotation happens before the message is
    // written, so it is the first message in the new file.
    LogMessage(LogError, 2, "F", "after rotation");

    EXPECT_EQ(test::ReadFileText(path + ".OLD"), full);
    // During a run the banner shrinks to one line with no start time.
    EXPECT_EQ(test::ReadFileText(path), kContinued +
                                  "- Norvik Kolvra, Version 2.10, Built Mar  4 2024 at 06:07:08, LogLevel = 1\n\n\n" +
                                  kHeading + "240305 07:08:09.045 E 2     F: after rotation\n");
    // Rotation copied everything written so far, so the banner written at open is still the
    // backup's prefix.
    EXPECT_EQ(full.rfind(beforeRotation, 0), 0u);
}

TEST_F(LogTest, KeepsOneBackupAcrossManyRuns)
{
    // Each of the twelve runs adds a start banner and five lines, so the 1500-byte limit is
    // crossed again and again.
    for (int run = 0; run < 12; ++run) {
        Open(LogWarning, 1500);
        for (int i = 0; i < 5; ++i)
            LogMessage(LogError, run, "F", "run %d line %d", run, i);
        LogClose();
    }
    std::string current = test::ReadFileText(path);
    std::string backup = test::ReadFileText(path + ".OLD");
    // The current file may overshoot the limit; this check allows up to 1000 bytes over.
    EXPECT_LE(current.size(), 1500u + 1000u);
    EXPECT_NE(current.find("run 11 line 4"), std::string::npos);
    EXPECT_EQ(current.find("run 0 line"), std::string::npos);
    EXPECT_EQ(current.rfind("- CONTINUED LOG", 0), 0u);
    EXPECT_FALSE(backup.empty());
    // Rotation copies the current file, so the backup holds the generation just before it.
    EXPECT_EQ(backup.find("run 0 line"), std::string::npos);
    // Only the log and one backup exist, however many rotations took place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                            std::filesystem::directory_iterator{}),
              2);
}

TEST_F(LogTest, NeverRotatesWithSizeZeroOrNegative)
{
    // Both zero and a negative size turn rotation off.
    for (long size : {0L, -1L}) {
        std::filesystem::remove(path);
        Open(LogWarning, size);
        for (int i = 0; i < 200; ++i)
            LogMessage(LogError, 1, "F", "%s", std::string(100, 'z').c_str());
        LogCheckSize(true);
        LogClose();
        EXPECT_FALSE(std::filesystem::exists(path + ".OLD")) << size;
        EXPECT_GT(test::ReadFileText(path).size(), 20000u);
    }
}

TEST_F(LogTest, KeepsTheLogWhenNoBackupCanBeMade)
{
    std::filesystem::create_directory(path + ".OLD"); // a directory cannot be replaced by the copy
    Open(LogWarning, 300);
    // A 400-character line pushes the file past 300 bytes, yet the failed copy leaves the log as
    // it was and writing goes on.
    LogMessage(LogError, 1, "F", "%s", std::string(400, 'k').c_str());
    LogMessage(LogError, 2, "F", "still here");
    LogClose();

    std::string content = test::ReadFileText(path);
    EXPECT_NE(content.find(std::string(400, 'k')), std::string::npos);
    EXPECT_NE(content.find("still here"), std::string::npos);
    // There is no rotation marker, so the log was neither cut nor restarted.
    EXPECT_EQ(content.find("CONTINUED LOG"), std::string::npos);
}

// A dump is read as one block under its header: another thread's line must never land inside.
TEST_F(LogTest, AHexDumpIsNeverInterruptedByAnotherThread)
{
    Open(LogDebug);
    constexpr int kDumps = 300;
    // 256 bytes at 16 per line make 16 data lines under each header.
    constexpr std::size_t kDumpLines = 16;
    std::atomic<bool> dumping{true};
    // Writes single lines as fast as it can for the whole time the dumps run, giving them every
    // chance to land between a header and its data.
    std::thread other([&] {
        while (dumping)
            LogMessage(LogInfo, 2, "Other", "a line between");
    });
    std::uint8_t bytes[16 * kDumpLines] = {};
    for (int i = 0; i < kDumps; ++i)
        LogHexDump(LogDebug, 1, "Dump", bytes, sizeof bytes, true);
    dumping = false;
    other.join();
    LogClose();

    std::vector<std::string> lines = Lines(test::ReadFileText(path));
    int dumps = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("Dump: ----:") == std::string::npos)
            continue;
        ++dumps;
        // A header too close to the end of the file would mean a dump was cut short.
        ASSERT_LT(i + kDumpLines, lines.size());
        for (std::size_t k = 1; k <= kDumpLines; ++k)
            ASSERT_EQ(lines[i + k].rfind(std::string(28, ' ') + "Dump: ", 0), 0u) << "dump " << dumps << ": " << lines[i + k];
    }
    // Counting the headers also proves that no dump was lost.
    EXPECT_EQ(dumps, kDumps);
}

TEST_F(LogTest, LinesFromManyThreadsAreNeverTorn)
{
    LogSetClock({}, {}); // the real clock, as service threads use it
    // 64 KiB makes rotation happen mid-run, so lines are checked in both the backup and the
    // current file.
    Open(LogDebug, 64 * 1024);
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each thread fills its payload with its own letter, a to d, at its own length, so a
            // line mixed from two threads breaks the message pattern.
            std::string payload(40 + t * 30, char('a' + t));
            std::uint8_t bytes[20] = {};
            for (int i = 0; i < kLines; ++i) {
                LogMessage(LogInfo, t, "Worker", "%d %s end", i, payload.c_str());
                LogContinuation(LogInfo, t, "Worker", "cont %d %s end", i, payload.c_str());
                // Every hundredth message adds a 20-byte dump with a header, mixing multi-line
                // writes into the stream.
                if (i % 100 == 0)
                    LogHexDump(LogDebug, t, "Worker/InboundRaw", bytes, sizeof bytes, true);
            }
        });
    for (auto& thread : threads)
        thread.join();
    LogClose();

    // Line numbers are the single-digit thread index, padded to five columns as in the fixed-clock
    // tests.
    const QRegularExpression stamped(R"(^\d{6} \d\d:\d\d:\d\d\.\d{3} [ID] \d {4} Worker(/InboundRaw)?: .*$)");
    // \1+ requires the whole payload to be one repeated letter, so bytes from another thread's
    // payload cannot hide inside it.
    const QRegularExpression message(R"(^\d+ ([a-d])\1+ end$)");
    const QRegularExpression continuation(R"(^ {28}Worker(/InboundRaw)?: .*$)");
    auto matches = [](const QRegularExpression& pattern, const std::string& text) {
        return pattern.match(QString::fromStdString(text)).hasMatch();
    };
    int messages = 0;
    for (const std::string& file : {path + ".OLD", path})
        for (const std::string& line : Lines(test::ReadFileText(file))) {
            // Skips blank lines, rules, rotation markers, headings and banner text, none of which
            // carry a stamp.
            if (line.empty() || line[0] == '-' || line[0] == '\\' || line[0] == '/' || line.rfind("Norvik", 0) == 0 ||
                line.rfind("Log closed", 0) == 0)
                continue;
            ASSERT_TRUE(matches(stamped, line) || matches(continuation, line)) << line;
            // Dump lines name Worker/InboundRaw and continuations start with cont, so only message
            // text is matched below.
            if (line.find("Worker: ") != std::string::npos && line.find("cont ") == std::string::npos) {
                ASSERT_TRUE(matches(message, line.substr(line.find(": ") + 2))) << line;
                ++messages;
            }
        }
    EXPECT_GT(messages, 0);
}

} // namespace
} // namespace kolvra
