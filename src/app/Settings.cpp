/*
 * Maps each setting to its file and key and reads or writes it through a fresh CProfileFile every
 * time, so a CSettings object keeps no state except its directory.
 */
#include "app/Settings.h"

#include <algorithm>

namespace kolvra {

CSettings::CSettings(std::string directory) : m_Directory(std::move(directory)) {}

std::string CSettings::FilePath(SettingsFileId file) const
{
    // Only Main gets Kolvra.ini; any other id names the hidden file.
    return m_Directory + (file == SettingsFileId::Main ? "/Kolvra.ini" : "/DoNotDistributeOutsideBuilding!.ini");
}

CProfileFile CSettings::File(SettingsFileId file) const
{
    return CProfileFile(FilePath(file));
}

bool CSettings::Read(const BoolSetting& key) const
{
    // The fallback goes in as 1 or 0, so a missing key gives the default, and a value with no
    // number ("off") reads 0 and so false.
    return File(key.file).ReadInt(key.section, key.key, key.fallback ? 1 : 0) != 0;
}

int CSettings::Read(const IntSetting& key) const
{
    return File(key.file).ReadInt(key.section, key.key, key.fallback);
}

std::string CSettings::Read(const TextSetting& key) const
{
    return Read(key, key.maxLength);
}

std::string CSettings::Read(const TextSetting& key, std::size_t maxLength) const
{
    std::string value = File(key.file).ReadString(key.section, key.key).value_or(key.fallback);
    // Cut to the smaller of the two limits: SerialPort allows 199 characters, but a reader asking
    // for 5 turns "COM123" into "COM12".
    value.resize(std::min(value.size(), std::min(maxLength, key.maxLength)));
    return value;
}

bool CSettings::Write(const BoolSetting& key, bool value) const
{
    // A read-only key is refused before the file is touched; false is written as falseText, so
    // CautionWindow writes " 0".
    return key.writable && File(key.file).WriteString(key.section, key.key, value ? "1" : key.falseText);
}

bool CSettings::Write(const IntSetting& key, int value) const
{
    return key.writable && File(key.file).WriteString(key.section, key.key, std::to_string(value));
}

bool CSettings::Write(const TextSetting& key, std::string_view value) const
{
    return key.writable && File(key.file).WriteString(key.section, key.key, value);
}

std::string CSettings::SerialPortDevice(std::string_view portName) const
{
    // Port names match the keys COM1 to COM4 without regard to case, so "com2" finds COM2's
    // device.
    for (const TextSetting& port : setting::PortDevice)
        if (SameProfileName(portName, port.key))
            return Read(port);
    return {};
}

} // namespace kolvra
