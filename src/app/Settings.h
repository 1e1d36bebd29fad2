#pragma once

#include "app/ProfileFile.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvra {

// Every key of the two settings files, with its default, its type and whether the program ever
// writes it. The settings file is ".\Kolvra.ini"; the hidden one, which is only ever read,
// ".\DoNotDistributeOutsideBuilding!.ini"; both are named relative to the current directory.
enum class SettingsFileId { Main, Hidden };

// A flag: any nonzero number reads as on, a value without a number ("off") as off. Written as
// "1" or falseText.
struct BoolSetting {
    SettingsFileId file;
    const char* section;
    const char* key;
    bool fallback;
    bool writable;
    const char* falseText = "0";
};

// A number, read as the Windows program reads it (DecimalNumberParse): "12 baud" is 12, "off"
// is 0; an empty value reads as the default. Written as decimal text.
struct IntSetting {
    SettingsFileId file;
    const char* section;
    const char* key;
    int fallback;
    bool writable;
};

// A text, cut when read to maxLength characters (or to the shorter limit that a reader asks for).
struct TextSetting {
    SettingsFileId file;
    const char* section;
    const char* key;
    const char* fallback;
    std::size_t maxLength;
    bool writable;
};

namespace setting {

using enum SettingsFileId;
constexpr bool kWritten = true;
constexpr bool kReadOnly = false;

// [Log]: "<none>" (exactly) means no log; Size below 1 never rotates; Level 0 error .. 3 debug.
inline constexpr TextSetting LogFile{Main, "Log", "File", "<none>", 259, kReadOnly};
inline constexpr IntSetting LogSize{Main, "Log", "Size", 524288, kReadOnly};
inline constexpr IntSetting LogLevel{Main, "Log", "Level", 1, kReadOnly};
// Empty: no capture of the WNMP messages.
inline constexpr TextSetting CaptureFile{Main, "Log", "CaptureFile", "", 259, kReadOnly};

// [Options]
inline constexpr BoolSetting LogRawPackets{Main, "Options", "LogRawPackets", false, kReadOnly};
inline constexpr BoolSetting LogSentPackets{Main, "Options", "LogSentPackets", false, kReadOnly};
inline constexpr BoolSetting FilterNorvikOnly{Main, "Options", "FilterNorvikOnly", true, kReadOnly};
inline constexpr BoolSetting AutoDiscover{Main, "Options", "AutoDiscover", true, kReadOnly};
// Turned off for good by the Caution window's "never again", which writes " 0".
inline constexpr BoolSetting CautionWindow{Main, "Options", "CautionWindow", true, kWritten, " 0"};
inline constexpr BoolSetting PriceCheckerWarnings{Main, "Options", "PriceCheckerWarnings", true, kReadOnly};
inline constexpr BoolSetting UsePromiscuousMode{Main, "Options", "UsePromiscuousMode", false, kReadOnly};

// [Restore]: what the user chose last, written when a dialog is confirmed.
inline constexpr IntSetting SerialBaud{Main, "Restore", "SerialBaud", 19200, kWritten};
// 1: Ethernet II frames; 0: IEEE 802.x frames. Also written when the main window closes.
inline constexpr BoolSetting UseStandardEthernet{Main, "Restore", "UseStandardEthernet", true, kWritten};
// "<null>" matches no port or adapter, so the first one found is used.
// Starting a serial method reads SerialPort with a limit of 5 characters.
inline constexpr TextSetting SerialPort{Main, "Restore", "SerialPort", "<null>", 199, kWritten};
inline constexpr TextSetting NetworkAdapter{Main, "Restore", "NetworkAdapter", "<null>", 199, kWritten};
// Firmware update choices, by card kind (0: 1/2 Mbit cards, 1: 11 Mbit cards).
inline constexpr TextSetting FwLclFile[2] = {{Main, "Restore", "FwLclFile0", "C:\\sla_fw.cmp", 259, kWritten},
                                             {Main, "Restore", "FwLclFile1", "C:\\firm_f00.bin", 259, kWritten}};
inline constexpr TextSetting FwDctFile[2] = {{Main, "Restore", "FwDctFile0", "C:\\sla_fw.bin", 259, kWritten},
                                             {Main, "Restore", "FwDctFile1", "C:\\mom11.rom", 259, kWritten}};
inline constexpr TextSetting TftpServerIP[2] = {
    {Main, "Restore", "TftpServerIP0", "255.255.255.255", 19, kWritten},
    {Main, "Restore", "TftpServerIP1", "255.255.255.255", 19, kWritten}};
inline constexpr TextSetting TftpFile[2] = {{Main, "Restore", "TftpFile0", "sla_fw.cmp", 259, kWritten},
                                            {Main, "Restore", "TftpFile1", "firm_f00.bin", 259, kWritten}};

// [Ports]: the operating-system device behind each of the serial port names COM1 to COM4.
inline constexpr int kSerialPortCount = 4;
inline constexpr TextSetting PortDevice[kSerialPortCount] = {{Main, "Ports", "COM1", "/dev/ttyS0", 259, kReadOnly},
                                                             {Main, "Ports", "COM2", "/dev/ttyS1", 259, kReadOnly},
                                                             {Main, "Ports", "COM3", "/dev/ttyS2", 259, kReadOnly},
                                                             {Main, "Ports", "COM4", "/dev/ttyS3", 259, kReadOnly}};
// The PCMCIA card driver's device; empty: /dev/duviva0 when present, else the built-in virtual
// card ("virtual" chooses that one always).
inline constexpr TextSetting PcmciaDevice{Main, "Ports", "PCMCIA", "", 259, kReadOnly};

// [Kolvra] of the hidden file: ask for configuration file names in a file dialog.
inline constexpr BoolSetting ConfigFileDialogs{Hidden, "Kolvra", "ConfigFileDialogs", false, kReadOnly};

} // namespace setting

// Reads and writes the keys above. Every read goes to the file, so what one dialog wrote is what
// the next reader sees; a missing file or key gives the default.
class CSettings {
public:
    // The directory both files are in; the current directory unless a test says otherwise.
    explicit CSettings(std::string directory = ".");

    bool Read(const BoolSetting& key) const;
    int Read(const IntSetting& key) const;
    std::string Read(const TextSetting& key) const;
    std::string Read(const TextSetting& key, std::size_t maxLength) const;

    // False for a key the program never writes, or when the file cannot be written.
    bool Write(const BoolSetting& key, bool value) const;
    bool Write(const IntSetting& key, int value) const;
    bool Write(const TextSetting& key, std::string_view value) const;

    // The device behind a serial port name "COM1" to "COM4" (any case); empty for other names.
    std::string SerialPortDevice(std::string_view portName) const;

    std::string FilePath(SettingsFileId file) const;

private:
    CProfileFile File(SettingsFileId file) const;

    std::string m_Directory;
};

} // namespace kolvra
