/*
 * Tests CSettings, which reads typed settings from files in one directory. Each setting names its
 * section, key and fallback, and Read returns the fallback when the file or key is missing. The
 * fixture builds CSettings over a temporary directory and writes or reads the main file as raw
 * bytes, so results can be compared with exactly what a Windows-made file holds. Some keys live in
 * a separate hidden file, some are never written, and COM port names map to devices through a
 * Ports section with built-in defaults.
 */
#include "app/Settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kolvra {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Binary mode lets CR LF and every other byte reach the file unchanged.
    void WriteMain(const std::string& text) { std::ofstream(settings.FilePath(SettingsFileId::Main), std::ios::binary) << text; }

    std::string ReadMain() const
    {
        std::ifstream in(settings.FilePath(SettingsFileId::Main), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QTemporaryDir dir;
    // Every settings file lives in the temporary directory, which is removed along with the
    // fixture.
    CSettings settings{dir.path().toStdString()};
};

TEST_F(SettingsTest, EveryKeyHasItsDefaultWithoutFiles)
{
    using namespace setting;
    EXPECT_EQ(settings.Read(LogFile), "<none>");
    EXPECT_EQ(settings.Read(LogSize), 524288);
    EXPECT_EQ(settings.Read(LogLevel), 1);
    // These flags are off by default; the next group is on.
    for (const BoolSetting* key : {&LogRawPackets, &LogSentPackets, &UsePromiscuousMode, &ConfigFileDialogs})
        EXPECT_FALSE(settings.Read(*key)) << key->key;
    for (const BoolSetting* key :
         {&FilterNorvikOnly, &AutoDiscover, &CautionWindow, &PriceCheckerWarnings, &UseStandardEthernet})
        EXPECT_TRUE(settings.Read(*key)) << key->key;
    EXPECT_EQ(settings.Read(SerialBaud), 19200);
    EXPECT_EQ(settings.Read(SerialPort), "<null>");
    EXPECT_EQ(settings.Read(NetworkAdapter), "<null>");
    // Firmware paths keep their Windows form as defaults.
    EXPECT_EQ(settings.Read(FwLclFile[0]), "C:\\sla_fw.cmp");
    EXPECT_EQ(settings.Read(FwLclFile[1]), "C:\\firm_f00.bin");
    EXPECT_EQ(settings.Read(FwDctFile[0]), "C:\\sla_fw.bin");
    EXPECT_EQ(settings.Read(FwDctFile[1]), "C:\\mom11.rom");
    EXPECT_EQ(settings.Read(TftpServerIP[0]), "255.255.255.255");
    EXPECT_EQ(settings.Read(TftpServerIP[1]), "255.255.255.255");
    EXPECT_EQ(settings.Read(TftpFile[0]), "sla_fw.cmp");
    EXPECT_EQ(settings.Read(TftpFile[1]), "firm_f00.bin");
}

TEST_F(SettingsTest, RoundTripWithAWindowsFileKeepsEverythingElse)
{
    // Section and key names appear in mixed case, with CR LF line ends.
    const std::string windowsFile = "[LOG]\r\nfile=C:\\Kolvra\\kolvra.log\r\nLEVEL=3\r\nSize=0\r\n\r\n"
                                    "[options]\r\nautodiscover=0\r\nCautionWindow=1\r\nlograwpackets=7\r\n\r\n"
                                    "[Restore]\r\nserialbaud=9600\r\nUseStandardEthernet=0\r\n"
                                    "FwLclFile1=D:\\fw\\firm_f00.bin\r\n";
    WriteMain(windowsFile);
    using namespace setting;
    EXPECT_EQ(settings.Read(LogFile), "C:\\Kolvra\\kolvra.log");
    EXPECT_EQ(settings.Read(LogLevel), 3);
    EXPECT_EQ(settings.Read(LogSize), 0);
    EXPECT_FALSE(settings.Read(AutoDiscover));
    EXPECT_TRUE(settings.Read(LogRawPackets)) << "any nonzero number is on";
    EXPECT_EQ(settings.Read(SerialBaud), 9600);
    EXPECT_FALSE(settings.Read(UseStandardEthernet));
    EXPECT_EQ(settings.Read(FwLclFile[1]), "D:\\fw\\firm_f00.bin");

    ASSERT_TRUE(settings.Write(SerialBaud, 57600));
    ASSERT_TRUE(settings.Write(UseStandardEthernet, true));
    // A false bool is written as " 0" with a blank, and a true one as "1", as the expected text
    // shows.
    ASSERT_TRUE(settings.Write(CautionWindow, false));
    ASSERT_TRUE(settings.Write(SerialPort, "COM2"));
    ASSERT_TRUE(settings.Write(TftpServerIP[0], "10.0.0.1"));

    // Existing keys change in place and keep their spelling. SerialPort and TftpServerIP0 were
    // missing, so they are appended to [Restore] in the order written.
    EXPECT_EQ(ReadMain(), "[LOG]\r\nfile=C:\\Kolvra\\kolvra.log\r\nLEVEL=3\r\nSize=0\r\n\r\n"
                          "[options]\r\nautodiscover=0\r\nCautionWindow= 0\r\nlograwpackets=7\r\n\r\n"
                          "[Restore]\r\nserialbaud=57600\r\nUseStandardEthernet=1\r\n"
                          "FwLclFile1=D:\\fw\\firm_f00.bin\r\nSerialPort=COM2\r\nTftpServerIP0=10.0.0.1\r\n");
    EXPECT_EQ(settings.Read(SerialBaud), 57600);
    EXPECT_TRUE(settings.Read(UseStandardEthernet));
    EXPECT_FALSE(settings.Read(CautionWindow));
    EXPECT_EQ(settings.Read(SerialPort), "COM2");
    EXPECT_EQ(settings.Read(TftpServerIP[0]), "10.0.0.1");
}

// Numbers are read as the Windows program reads them, so a settings file means the same to
// both: leading blanks, a sign and the leading digits; no digits is 0; an empty value is the
// default; a number past 32 bits wraps as the Windows reader's counter does.
TEST_F(SettingsTest, NumbersReadAsTheWindowsProgramReadsThem)
{
    using namespace setting;
    struct Value {
        const char* text;
        int number;
    };
    // Wrapping keeps the low 32 bits. 99999999999 is 23 × 2^32 plus 1215752191, and 4294967297 is
    // 2^32 + 1, giving 1. Unlike ProfileNumber, text with no digits reads as 0.
    const Value values[] = {
        {"3", 3},           {"  7", 7},         {"+2", 2},         {"-1", -1},          {"12 baud", 12},
        {"off", 0},         {"debug", 0},       {"-", 0},          {"0x10", 0},         {"007", 7},
        {"2147483647", 2147483647},             {"2147483648", -2147483647 - 1},        {"4294967297", 1},
        {"99999999999", 1215752191},            {"-4294967295", 1},
    };
    for (const IntSetting* key : {&LogSize, &LogLevel, &SerialBaud}) {
        for (const Value& value : values) {
            // Each value is written as the only key of its section, replacing the whole file.
            WriteMain(std::string("[") + key->section + "]\n" + key->key + "=" + value.text + "\n");
            EXPECT_EQ(settings.Read(*key), value.number) << key->key << "=" << value.text;
        }
        WriteMain(std::string("[") + key->section + "]\n" + key->key + "=\n");
        // An empty value gives the fallback, not 0.
        EXPECT_EQ(settings.Read(*key), key->fallback) << key->key << " empty";
    }
    for (const BoolSetting* key : {&LogRawPackets, &LogSentPackets, &FilterNorvikOnly, &AutoDiscover, &CautionWindow,
                                   &PriceCheckerWarnings, &UsePromiscuousMode, &UseStandardEthernet}) {
        for (const Value& value : values) {
            WriteMain(std::string("[") + key->section + "]\n" + key->key + "=" + value.text + "\n");
            // A bool is on for any number that reads nonzero, so "off" and "debug" are false.
            EXPECT_EQ(settings.Read(*key), value.number != 0) << key->key << "=" << value.text;
        }
        WriteMain(std::string("[") + key->section + "]\n" + key->key + "=\n");
        EXPECT_EQ(settings.Read(*key), key->fallback) << key->key << " empty";
    }
}

TEST_F(SettingsTest, UnreadableLinesAreSkippedAndLongTextsAreCut)
{
    // A line without '=' before any section is skipped. The 1000-character file name is cut to 259
    // characters.
    WriteMain("garbage without equals\n[Log]\nLevel=2\nFile=" + std::string(1000, 'L') +
              "\n[Restore]\nSerialPort=/dev/ttyUSB0\n");
    using namespace setting;
    EXPECT_EQ(settings.Read(LogLevel), 2);
    EXPECT_EQ(settings.Read(LogFile), std::string(259, 'L'));
    EXPECT_EQ(settings.Read(SerialPort), "/dev/ttyUSB0");
    // The optional length cuts the text too, keeping 5 characters of "/dev/ttyUSB0".
    EXPECT_EQ(settings.Read(SerialPort, 5), "/dev/");
}

TEST_F(SettingsTest, KeysThatAreNeverWrittenStayUntouched)
{
    using namespace setting;
    // These keys are only read: writing any of them fails without creating the main or the hidden
    // file.
    EXPECT_FALSE(settings.Write(LogLevel, 3));
    EXPECT_FALSE(settings.Write(LogFile, "x.log"));
    EXPECT_FALSE(settings.Write(AutoDiscover, false));
    EXPECT_FALSE(settings.Write(ConfigFileDialogs, true));
    EXPECT_FALSE(settings.Write(PortDevice[0], "/dev/ttyUSB0"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(settings.FilePath(SettingsFileId::Main))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(settings.FilePath(SettingsFileId::Hidden))));
}

TEST_F(SettingsTest, HiddenFileIsReadFromItsOwnFile)
{
    // The same key in the main file is ignored.
    WriteMain("[Kolvra]\nConfigFileDialogs=1\n");
    EXPECT_FALSE(settings.Read(setting::ConfigFileDialogs));
    // Section and key match in any case here as well.
    std::ofstream(settings.FilePath(SettingsFileId::Hidden)) << "[kolvra]\r\nconfigfiledialogs=1\r\n";
    EXPECT_TRUE(settings.Read(setting::ConfigFileDialogs));
}

TEST_F(SettingsTest, SerialPortNamesMapToDevices)
{
    // Keys match without regard to case, and the blanks around '=' are trimmed.
    WriteMain("[Ports]\ncom2=/dev/ttyUSB0\nCOM4 = /dev/pts/7\n");
    struct Case {
        const char* name;
        const char* device;
    };
    // Without a mapping, COM1 and COM3 become /dev/ttyS0 and /dev/ttyS2. COM5, an empty name and a
    // device path each give an empty string.
    for (const Case& c : {Case{"COM1", "/dev/ttyS0"}, Case{"com2", "/dev/ttyUSB0"}, Case{"COM3", "/dev/ttyS2"},
                          Case{"Com4", "/dev/pts/7"}, Case{"COM5", ""}, Case{"", ""}, Case{"/dev/ttyS0", ""}})
        EXPECT_EQ(settings.SerialPortDevice(c.name), c.device) << c.name;
}

} // namespace
} // namespace kolvra
