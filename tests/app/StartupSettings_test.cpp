/*
 * Tests for reading the settings files at start-up, opening the log they name, and writing one
 * setting back at close. The fixture gives each test its own temporary directory for the settings
 * files and the log. It also installs a fixed clock and fixed version fields so the log text can
 * be compared exactly, and resets the process options. Tests write the main or hidden file at the
 * path CSettings::FilePath gives. They then call OpenLogAndReadSettings, ReadInterfaceSettings or
 * SaveSettingsAndCloseLog and check the returned InterfaceSettings, the global Options() and the
 * log file's text. TearDown undoes every piece of global state the code under test shares between
 * tests.
 */
#include "app/Log.h"
#include "app/Options.h"
#include "app/StartupSettings.h"
#include "app/VersionInfo.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kolvra {
namespace {

class StartupSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The first function supplies the timestamp column of each log line and the second the
        // text used in the banner and the closing line. The fields become a two-digit year, month
        // and day, then the time with milliseconds padded to three digits, so 45 shows as .045.
        LogSetClock([] { return LogTime{2024, 3, 5, 7, 8, 9, 45}; }, [] { return std::string("Tue Mar  5 07:08:09 2024"); });
        ModuleVersionInfo.ProductName = "Norvik OEM Card Configuration Utility";
        ModuleVersionInfo.ProductVersion = "1.00";
        ModuleVersionInfo.buildDate = "Mar  4 2024";
        ModuleVersionInfo.buildTime = "06:07:08";
        // Options() is process-wide, so without this reset a flag set by one test would still be
        // set in the next.
        Options() = {};
    }

    void TearDown() override
    {
        // The log is closed while the fixed clock is still installed, because closing writes a
        // line stamped by that clock, as the closing test shows.
        LogClose();
        LogSetClock({}, {});
        LogConfigure({});
        ModuleVersionInfo = {};
        Options() = {};
    }

    void Write(SettingsFileId file, const std::string& text)
    {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the code under test reads it. Binary mode keeps "\r\n" exactly as given.
        std::ofstream(settings.FilePath(file), std::ios::binary) << text;
    }

    std::string Read(const std::string& path) const
    {
        // A file that does not exist reads as an empty string, so tests that look for text in it
        // fail on the find instead of crashing.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Members are initialised in declaration order, so the directory exists before logPath and
    // settings take their paths from it.
    QTemporaryDir dir;
    std::string logPath = dir.filePath("kolvra.log").toStdString();
    CSettings settings{dir.path().toStdString()};
};

TEST_F(StartupSettingsTest, LogStartsWithBannerAndConfigurationLinesAtLevel3)
{
    // Only LogRawPackets and AutoDiscover are given, and the expected lines show them as Enabled
    // and Disabled. Every other option keeps its default, which is Disabled for LogSentPackets and
    // Enabled for the rest.
    Write(SettingsFileId::Main, "[Log]\r\nFile=" + logPath + "\r\nLevel=3\r\n[Options]\r\nLogRawPackets=1\r\nAutoDiscover=0\r\n");
    OpenLogAndReadSettings(settings);

    // The rule line is "\/--" doubled five times, giving 128 characters, then closed with "\/--\/"
    // and a newline. The banner is preceded by two empty lines and two such rules.
    std::string rule = "\\/--";
    for (int i = 0; i < 5; ++i)
        rule += rule; // 32 times
    rule += "\\/--\\/\n";
    // Level 3 adds the six Configuration lines after the column header. The next test shows that
    // the default level leaves them out.
    EXPECT_EQ(Read(logPath),
              "\n\n" + rule + rule +
                  "Norvik OEM Card Configuration Utility, Version 1.00, Built Mar  4 2024 at 06:07:08, Started Tue Mar  5 "
                  "07:08:09 2024, LogLevel = 3\n"
                  "\n"
                  "\n"
                  "- Date Time         L Line  Function: Message\n"
                  "------ ------------ - ----- -----------------------------------------------------------------------------"
                  "------------------------\n"
                  "240305 07:08:09.045 I 40    Configuration: LogRawPackets        = Enabled\n"
                  "240305 07:08:09.045 I 40    Configuration: LogSentPackets       = Disabled\n"
                  "240305 07:08:09.045 I 40    Configuration: FilterNorvikOnly     = Enabled\n"
                  "240305 07:08:09.045 I 40    Configuration: AutoDiscover         = Disabled\n"
                  "240305 07:08:09.045 I 40    Configuration: CautionWindow        = Enabled\n"
                  "240305 07:08:09.045 I 40    Configuration: PriceCheckerWarnings = Enabled\n");
}

TEST_F(StartupSettingsTest, DefaultLevelLeavesOutTheConfigurationLines)
{
    // No Level key is given: the banner reports level 1 and no Configuration line is written.
    Write(SettingsFileId::Main, "[Log]\nFile=" + logPath + "\n");
    OpenLogAndReadSettings(settings);
    EXPECT_TRUE(LogIsOpen());
    std::string log = Read(logPath);
    EXPECT_NE(log.find("LogLevel = 1\n"), std::string::npos);
    EXPECT_EQ(log.find("Configuration: "), std::string::npos);
}

TEST_F(StartupSettingsTest, ReadsOptionsAndInterfaceSettings)
{
    // The section and key are written in lower case, so matching ignores case. LogSentPackets=2
    // reads as enabled, and UsePromiscuousMode, though it sits in the options section, ends up in
    // the returned interface settings.
    Write(SettingsFileId::Main, "[options]\nlograwpackets=1\nLogSentPackets=2\nFilterNorvikOnly=0\nAutoDiscover=0\n"
                                "CautionWindow=0\nPriceCheckerWarnings=0\nUsePromiscuousMode=1\n"
                                "[Restore]\nSerialBaud=9600\nUseStandardEthernet=0\n");
    // ConfigFileDialogs comes from the second, hidden settings file, so both files are read in one
    // call.
    Write(SettingsFileId::Hidden, "[Kolvra]\nConfigFileDialogs=1\n");
    InterfaceSettings interfaces = OpenLogAndReadSettings(settings);

    EXPECT_FALSE(LogIsOpen()) << "no Log/File: no log";
    const ProcessOptions& options = Options();
    EXPECT_TRUE(options.LogRawPackets);
    EXPECT_TRUE(options.LogSentPackets);
    EXPECT_FALSE(options.FilterNorvikOnly);
    EXPECT_FALSE(options.AutoDiscover);
    EXPECT_FALSE(options.CautionWindow);
    EXPECT_FALSE(options.PriceCheckerWarnings);
    EXPECT_TRUE(options.ConfigFileDialogs);
    EXPECT_EQ(interfaces.serialBaud, 9600);
    EXPECT_TRUE(interfaces.usePromiscuousMode);
    EXPECT_FALSE(interfaces.useStandardEthernet);
}

TEST_F(StartupSettingsTest, HandsThePortsSectionToTheInterfaces)
{
    // Spaces around '=' are trimmed, and COM2 is present but empty. COM4 is absent, so index 3
    // gets "/dev/ttyS3" while index 1 stays empty.
    Write(SettingsFileId::Main, "[ports]\ncom1 = /dev/ttyUSB0\nCOM2=\nCOM3=/dev/pts/7\nCOM5=/dev/ttyUSB9\n"
                                "Pcmcia=virtual:slot2\n");
    InterfaceSettings interfaces = ReadInterfaceSettings(settings);
    EXPECT_EQ(interfaces.serialPortDevices[0], "/dev/ttyUSB0");
    EXPECT_EQ(interfaces.serialPortDevices[1], "") << "empty: the serial interface keeps the port's default";
    EXPECT_EQ(interfaces.serialPortDevices[2], "/dev/pts/7");
    EXPECT_EQ(interfaces.serialPortDevices[3], "/dev/ttyS3");
    EXPECT_EQ(interfaces.pcmciaDevice, "virtual:slot2");

    // The file is rewritten and read again, so nothing from the earlier read is kept between
    // calls.
    Write(SettingsFileId::Main, "[Restore]\nSerialBaud=9600\n");
    EXPECT_EQ(ReadInterfaceSettings(settings).pcmciaDevice, "") << "no entry: the driver's node or the virtual slot";
}

TEST_F(StartupSettingsTest, HandsTheCaptureFileToTheInterfaces)
{
    // The main settings file does not exist yet at this point, so a missing file gives an empty
    // capture file.
    EXPECT_EQ(ReadInterfaceSettings(settings).captureFile, "") << "no entry: no capture";
    Write(SettingsFileId::Main, "[log]\ncapturefile = session.pcapng\n");
    EXPECT_EQ(ReadInterfaceSettings(settings).captureFile, "session.pcapng");
}

TEST_F(StartupSettingsTest, ClosingWritesTheFrameFormatBackAndClosesTheLog)
{
    // The comment line and the CRLF line endings are there to check that writing back changes only
    // the one value.
    Write(SettingsFileId::Main, "; kept\r\n[Log]\r\nFile=" + logPath + "\r\n[Restore]\r\nUseStandardEthernet=1\r\n");
    EXPECT_TRUE(OpenLogAndReadSettings(settings).useStandardEthernet);
    // The second argument is false, and that is the value written back to UseStandardEthernet,
    // replacing the 1 read above.
    SaveSettingsAndCloseLog(settings, false);

    EXPECT_FALSE(LogIsOpen());
    // The whole file is compared, so the comment, the line endings and the order of sections
    // survive the write-back.
    EXPECT_EQ(Read(settings.FilePath(SettingsFileId::Main)),
              "; kept\r\n[Log]\r\nFile=" + logPath + "\r\n[Restore]\r\nUseStandardEthernet=0\r\n");
    EXPECT_NE(Read(logPath).find("Log closed at Tue Mar  5 07:08:09 2024\n"), std::string::npos);
}

// A FIFO named Kolvra.ini would hold the program before its window or its first command: it reads
// as no file at all, and the log (at its default place here) says why.
TEST_F(StartupSettingsTest, AFifoInTheSettingsFilesPlaceGivesTheDefaultsAndSaysWhy)
{
    const std::string ini = settings.FilePath(SettingsFileId::Main);
    // Opening a FIFO for reading would block until a writer appears, so the code under test must
    // reject it before opening it.
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    // The log is opened before the call, with no [Log] section to read, so the reason can be
    // checked in the log as well as on standard error.
    LogConfigure({logPath, 524288, 1});
    LogOpen();
    ::testing::internal::CaptureStderr();
    const InterfaceSettings interfaces = OpenLogAndReadSettings(settings);
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    // The FIFO is treated as a missing file, so every setting keeps its fallback, here the serial
    // baud.
    EXPECT_EQ(interfaces.serialBaud, setting::SerialBaud.fallback);
    const std::string reason = ini + " cannot be read (Not a regular file); the defaults are used";
    EXPECT_NE(standardError.find(reason), std::string::npos) << standardError;
    LogClose();
    EXPECT_NE(Read(logPath).find(reason), std::string::npos);
}

TEST_F(StartupSettingsTest, AFailedWriteBackIsLogged)
{
    LogConfigure({logPath, 524288, 1});
    LogOpen();
    // A directory at the settings file's path cannot be replaced by a file, so the write-back
    // fails. The log message names the key, the value and the path.
    std::filesystem::create_directory(settings.FilePath(SettingsFileId::Main)); // cannot be replaced
    SaveSettingsAndCloseLog(settings, false);

    EXPECT_NE(Read(logPath).find("Unable to write UseStandardEthernet = 0 back to " +
                                 settings.FilePath(SettingsFileId::Main)),
              std::string::npos);
}

} // namespace
} // namespace kolvra
