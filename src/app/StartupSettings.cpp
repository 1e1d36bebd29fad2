/*
 * Runs the settings steps at the start and end of the main window. At start the log keys are read
 * and the log is opened first, so the unreadable-file warning and each "Configuration" line can
 * reach the log; then the Options flags go into the shared Options() object, the interface
 * settings are gathered, and the hidden file's key is read last. At the end UseStandardEthernet is
 * written back before the log closes, so a failed write can still be logged.
 */
#include "app/StartupSettings.h"

#include "app/Log.h"
#include "app/Options.h"

#include <cstdio>

namespace kolvra {

namespace {

void OpenLog(const CSettings& settings)
{
    // Path, size and level are all set before LogConfigure and LogOpen, so the log opens with the
    // file's values or their defaults.
    LogSettings log;
    log.path = settings.Read(setting::LogFile);
    log.size = settings.Read(setting::LogSize);
    log.level = settings.Read(setting::LogLevel);
    LogConfigure(log);
    LogOpen();
}

// The Options keys in the order in which they are read and logged.
void ReadOptions(const CSettings& settings, ProcessOptions& options)
{
    // A pointer to a ProcessOptions member lets one loop read, store and log every flag;
    // UsePromiscuousMode is not in the table because it goes to InterfaceSettings instead.
    struct Switch {
        const BoolSetting& key;
        bool ProcessOptions::*value;
        const char* logFormat;
    };
    static const Switch switches[] = {
        {setting::LogRawPackets, &ProcessOptions::LogRawPackets, "LogRawPackets        = %s"},
        {setting::LogSentPackets, &ProcessOptions::LogSentPackets, "LogSentPackets       = %s"},
        {setting::FilterNorvikOnly, &ProcessOptions::FilterNorvikOnly, "FilterNorvikOnly     = %s"},
        {setting::AutoDiscover, &ProcessOptions::AutoDiscover, "AutoDiscover         = %s"},
        {setting::CautionWindow, &ProcessOptions::CautionWindow, "CautionWindow        = %s"},
        {setting::PriceCheckerWarnings, &ProcessOptions::PriceCheckerWarnings, "PriceCheckerWarnings = %s"},
    };
    for (const Switch& option : switches) {
        // The value is logged from the stored member, so the log shows exactly what the program
        // will use.
        options.*option.value = settings.Read(option.key);
        KLOG(LogInfo, "Configuration", option.logFormat, options.*option.value ? "Enabled" : "Disabled");
    }
}

// A settings file that is there but cannot be read leaves every key at its default. Said on
// standard error as well, since the log's own keys come from that file.
void ReportUnreadableSettings(const CSettings& settings)
{
    const std::string path = settings.FilePath(SettingsFileId::Main);
    std::string whyNot;
    // A missing file reads as empty text and is not reported; only a file that fails with a reason
    // is reported.
    if (ReadProfileText(path, &whyNot) || whyNot.empty())
        return;
    KLOG(LogWarning, "Configuration", "%s cannot be read (%s); the defaults are used", path.c_str(), whyNot.c_str());
    std::fprintf(stderr, "%s cannot be read (%s); the defaults are used\n", path.c_str(), whyNot.c_str());
}

} // namespace

InterfaceSettings OpenLogAndReadSettings(const CSettings& settings)
{
    // The log must open before the next steps, since each of them may write to it.
    OpenLog(settings);
    ReportUnreadableSettings(settings);
    ReadOptions(settings, Options());
    InterfaceSettings interfaces = ReadInterfaceSettings(settings);
    Options().ConfigFileDialogs = settings.Read(setting::ConfigFileDialogs);
    return interfaces;
}

InterfaceSettings ReadInterfaceSettings(const CSettings& settings)
{
    InterfaceSettings interfaces;
    interfaces.serialBaud = settings.Read(setting::SerialBaud);
    interfaces.usePromiscuousMode = settings.Read(setting::UsePromiscuousMode);
    interfaces.useStandardEthernet = settings.Read(setting::UseStandardEthernet);
    // Index 0 to 3 follows PortDevice, so serialPortDevices[0] is COM1's device.
    for (int port = 0; port < setting::kSerialPortCount; ++port)
        interfaces.serialPortDevices[port] = settings.Read(setting::PortDevice[port]);
    interfaces.pcmciaDevice = settings.Read(setting::PcmciaDevice);
    interfaces.captureFile = settings.Read(setting::CaptureFile);
    return interfaces;
}

void SaveSettingsAndCloseLog(const CSettings& settings, bool useStandardEthernet)
{
    // The write comes before LogClose, so its failure can still be logged.
    if (!settings.Write(setting::UseStandardEthernet, useStandardEthernet))
        KLOG(LogError, "Configuration", "Unable to write UseStandardEthernet = %d back to %s",
             int(useStandardEthernet), settings.FilePath(SettingsFileId::Main).c_str());
    LogClose();
}

} // namespace kolvra
