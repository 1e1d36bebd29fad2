/*
 * Tests the INI handling in ProfileFile. ProfileValue and ProfileNumber parse text already in
 * memory, CProfileFile reads and edits a file on disk, and ReadProfileText loads that file under a
 * size limit. The reading rules are checked on a CR LF file full of odd lines and again with the
 * CRs removed, so both kinds of line end must give the same answers. A write must change or add
 * exactly one line and keep every other byte. Writes whose input would alter the file's structure
 * must be refused.
 */
#include "app/ProfileFile.h"
#include "support/FileText.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kolvra {
namespace {

// A file as the Windows program and a text editor leave it: CR LF, odd spacing, mixed case.
const std::string kWindowsFile = "; written on Windows\r\n"
                                 "stray=before any section\r\n"
                                 "[log]\r\n"
                                 "  FILE =  C:\\logs\\kolvra.log  \r\n"
                                 "level=3\r\n"
                                 "\r\n"
                                 "[ Restore ]\r\n"
                                 "serialport=COM2\r\n"
                                 "this line is garbage\r\n"
                                 "=no name\r\n"
                                 ";NetworkAdapter=commented out\r\n"
                                 "NetworkAdapter=\"eth0 \"\r\n"
                                 "TftpFile0='x'\r\n"
                                 "TftpFile1=\"unbalanced'\r\n"
                                 "Empty=\r\n"
                                 "SerialPort=COM3\r\n"
                                 "[Broken\r\n"
                                 "Inside=broken header\r\n"
                                 "[Log]\r\n"
                                 "Size=1000\r\n"
                                 "File=second\r\n"
                                 "[Options]\r\n"
                                 "AutoDiscover=0";

TEST(ProfileValueTest, ReadsKeysTheWayWindowsDoes)
{
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    // Names match without regard to case, and the first match across all sections with that name
    // wins: Log/File finds the first [log]'s value, not "second".
    const Case cases[] = {
        {"Log", "File", "C:\\logs\\kolvra.log"}, // trimmed, backslashes kept, first key wins
        {"LOG", "level", "3"},
        {"Log", "Size", "1000"},                 // a repeated section still counts
        {"Restore", "SerialPort", "COM2"},       // first of two, name trimmed in the header
        {"Restore", "NetworkAdapter", "eth0 "}, // quotes removed, what they enclose kept
        {"Restore", "TftpFile0", "x"},
        {"Restore", "TftpFile1", "\"unbalanced'"},
        {"Restore", "Empty", ""},
        {"Restore", "this line is garbage", std::nullopt},
        {"Restore", "", std::nullopt},
        {"Restore", ";NetworkAdapter", std::nullopt},
        {"", "stray", std::nullopt},
        {"Broken", "Inside", std::nullopt},
        {"Options", "AutoDiscover", "0"}, // last line without line end
        {"Options", "Missing", std::nullopt},
        {"Missing", "File", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileValue(kWindowsFile, c.section, c.key), c.expected) << c.section << "/" << c.key;
        std::string lfFile = kWindowsFile;
        // Removes every CR so the same cases also run against an LF-only file.
        std::erase(lfFile, '\r');
        EXPECT_EQ(ProfileValue(lfFile, c.section, c.key), c.expected) << "LF: " << c.section << "/" << c.key;
    }
}

TEST(ProfileNumberTest, TakesTheLeadingDecimalNumber)
{
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    // Only a decimal number is taken: "0x10" stops at the x and gives 0. No digits at all, or a
    // value outside int, gives no value. -2147483647 - 1 is written that way because 2147483648
    // alone is not an int literal.
    const Case cases[] = {
        {"19200", 19200},       {" -1", -1},     {"+5", 5},           {"12 baud", 12},
        {"0x10", 0},            {"007", 7},      {"abc", std::nullopt}, {"", std::nullopt},
        {"-", std::nullopt},    {"2147483647", 2147483647},            {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},            {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileNumber(c.text), c.expected) << '"' << c.text << '"';
}

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    // path uses dir and file uses path, so these members must stay declared in this order.
    std::string path = dir.filePath("Kolvra.ini").toStdString();
    CProfileFile file{path};
};

TEST_F(ProfileFileTest, WriteChangesOneLineAndKeepsEveryOther)
{
    test::WriteFileText(path, kWindowsFile);
    // Section and key match in any case, and the rewritten line keeps the key's spelling from the
    // file.
    ASSERT_TRUE(file.WriteString("RESTORE", "serialPORT", "COM4"));
    ASSERT_TRUE(file.WriteString("log", "file", "D:\\new.log"));

    std::string expected = kWindowsFile;
    // 15 and 30 are the lengths of the original lines. The rewritten line drops the blanks around
    // the name and value; nothing else changes, CR LF ends included.
    expected.replace(expected.find("serialport=COM2"), 15, "serialport=COM4");
    expected.replace(expected.find("  FILE =  C:\\logs\\kolvra.log  "), 30, "FILE=D:\\new.log");
    EXPECT_EQ(test::ReadFileText(path), expected);
    EXPECT_EQ(file.ReadString("Restore", "SerialPort"), "COM4");
    EXPECT_EQ(file.ReadString("Log", "File"), "D:\\new.log");
}

TEST_F(ProfileFileTest, WriteAddsMissingKeysAndSections)
{
    test::WriteFileText(path, "[Log]\r\nLevel=2\r\n; end of log\r\n\r\n[Options]\r\nAutoDiscover=1");
    ASSERT_TRUE(file.WriteString("log", "Size", "0"));
    // The value's leading blank is kept as written.
    ASSERT_TRUE(file.WriteString("Options", "CautionWindow", " 0"));
    ASSERT_TRUE(file.WriteString("Restore", "SerialBaud", "9600"));

    // A new key goes after the section's last non-blank line, even a comment, and uses the file's
    // CR LF. A new section follows a blank line at the end, and the last line, which had no line
    // end, gets one.
    EXPECT_EQ(test::ReadFileText(path), "[Log]\r\nLevel=2\r\n; end of log\r\nSize=0\r\n\r\n"
                              "[Options]\r\nAutoDiscover=1\r\nCautionWindow= 0\r\n"
                              "\r\n[Restore]\r\nSerialBaud=9600\r\n");
    // ReadInt skips the leading blank of " 0".
    EXPECT_EQ(file.ReadInt("Options", "CautionWindow", 1), 0);
    EXPECT_EQ(file.ReadInt("Restore", "SerialBaud", 0), 9600);
}

TEST_F(ProfileFileTest, MissingFileReadsAsEmptyAndIsCreatedByAWrite)
{
    EXPECT_EQ(file.ReadString("Log", "File"), std::nullopt);
    EXPECT_EQ(file.ReadInt("Log", "Size", 524288), 524288);
    ASSERT_TRUE(file.WriteString("Restore", "UseStandardEthernet", "1"));
    // With no existing file to follow, the created file uses LF line ends.
    EXPECT_EQ(test::ReadFileText(path), "[Restore]\nUseStandardEthernet=1\n");
}

TEST_F(ProfileFileTest, RefusesWritesThatWouldBreakTheFile)
{
    test::WriteFileText(path, "[Restore]\nSerialPort=COM1\n");
    // A line break, a CR, '=' in a key, ']' in a section, a blank or empty name, or a key starting
    // with ';' would each change how the file parses.
    for (auto [section, key, value] : {std::tuple{"Restore", "SerialPort", "COM2\n[Log]"},
                                      std::tuple{"Restore", "SerialPort", "COM2\r"},
                                      std::tuple{"Restore", "Serial=Port", "x"},
                                      std::tuple{"Rest]ore", "SerialPort", "x"},
                                      std::tuple{"Restore", " ", "x"},
                                      std::tuple{"", "SerialPort", "x"},
                                      std::tuple{"Restore", ";SerialPort", "x"}})
        EXPECT_FALSE(file.WriteString(section, key, value)) << section << "/" << key << "=" << value;
    // Every refused write left the file as it was.
    EXPECT_EQ(test::ReadFileText(path), "[Restore]\nSerialPort=COM1\n");
}

TEST_F(ProfileFileTest, UnreadableOrHugeFilesGiveDefaultsAndAreNotOverwritten)
{
    std::filesystem::create_directory(path); // a directory where the file should be
    EXPECT_EQ(file.ReadInt("Log", "Level", 1), 1);
    // The write must not replace the directory with a file.
    EXPECT_FALSE(file.WriteString("Log", "Level", "3"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::remove(path);

    // 2 << 20 is 2 MiB of filler, past the read limit, so even the Level line at the top is not
    // read.
    std::string huge = "[Log]\nLevel=3\n" + std::string(2 << 20, 'x');
    test::WriteFileText(path, huge);
    EXPECT_EQ(file.ReadInt("Log", "Level", 1), 1);
    EXPECT_FALSE(file.WriteString("Log", "Level", "2"));
    // The refused write left the file's size unchanged.
    EXPECT_EQ(test::ReadFileText(path).size(), huge.size());

    test::WriteFileText(path, "[Restore]\nNetworkAdapter=" + std::string(100000, 'a') + "\n");
    // Single values are not cut: all 100000 characters come back.
    EXPECT_EQ(file.ReadString("Restore", "NetworkAdapter")->size(), 100000u);
}

// Every key read reads the file afresh, so reading must cost what the file holds: a buffer the
// size of the limit made each read of a small file allocate and clear a megabyte.
TEST_F(ProfileFileTest, TextIsReadWholeUpToTheLimitAndHeldInProportionToTheFile)
{
    test::WriteFileText(path, "[Log]\r\nLevel=3\r\n");
    std::optional<std::string> small = ReadProfileText(path);
    ASSERT_EQ(small, "[Log]\r\nLevel=3\r\n");
    // Less than a 64th of the limit shows that the buffer grew with the file.
    EXPECT_LT(small->capacity(), kMaxProfileFileSize / 64);

    const std::string atLimit = dir.filePath("at-limit.ini").toStdString();
    const std::string pastLimit = dir.filePath("past-limit.ini").toStdString();
    test::WriteFileText(atLimit, std::string(kMaxProfileFileSize, 'x'));
    test::WriteFileText(pastLimit, std::string(kMaxProfileFileSize + 1, 'x'));
    struct Case {
        std::string path;
        std::optional<std::size_t> size;
    };
    // A missing file reads as empty text. A file one byte past the limit, a device that never
    // ends, and a directory each give no text at all.
    const Case cases[] = {
        {dir.filePath("missing.ini").toStdString(), 0},
        {atLimit, kMaxProfileFileSize},
        {pastLimit, std::nullopt},
        {"/dev/zero", std::nullopt}, // never ends
        {dir.path().toStdString(), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> text = ReadProfileText(c.path);
        EXPECT_EQ(text ? std::optional(text->size()) : std::nullopt, c.size) << c.path;
    }
}

} // namespace
} // namespace kolvra
