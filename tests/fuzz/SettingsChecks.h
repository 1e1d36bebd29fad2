#pragma once

// The property the settings fuzz target holds the settings files to, shared by the libFuzzer
// entry point and the unit test that replays kept inputs: any bytes as the settings files read
// through every typed accessor without harm, and writing one key changes that key and no other.

#include "app/Settings.h"
#include "tests/fuzz/FuzzSandbox.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace kolvra::fuzz {

using AnySetting = std::variant<const BoolSetting*, const IntSetting*, const TextSetting*>;

inline std::vector<AnySetting> EverySetting()
{
    using namespace setting;
    std::vector<AnySetting> all = {&LogFile, &LogSize, &LogLevel, &LogRawPackets, &LogSentPackets,
                                   &FilterNorvikOnly, &AutoDiscover, &CautionWindow, &PriceCheckerWarnings,
                                   &UsePromiscuousMode, &SerialBaud, &UseStandardEthernet, &SerialPort,
                                   &NetworkAdapter, &PcmciaDevice, &ConfigFileDialogs};
    for (int kind = 0; kind < 2; ++kind)
        for (const TextSetting* key : {&FwLclFile[kind], &FwDctFile[kind], &TftpServerIP[kind], &TftpFile[kind]})
            all.push_back(key);
    for (const TextSetting& port : PortDevice)
        all.push_back(&port);
    return all;
}

inline std::string ReadAsText(const CSettings& settings, AnySetting key)
{
    return std::visit(
        [&](auto* k) {
            auto value = settings.Read(*k);
            if constexpr (std::is_same_v<decltype(value), std::string>)
                return value;
            else
                return std::to_string(value);
        },
        key);
}

inline bool Writable(AnySetting key)
{
    return std::visit([](auto* k) { return k->writable; }, key);
}

// Writes a value other than the one read (within every text limit) and says what it must read as.
inline std::string WriteOther(const CSettings& settings, AnySetting key, const std::string& old, bool& written)
{
    if (auto* flag = std::get_if<const BoolSetting*>(&key)) {
        written = settings.Write(**flag, old == "0");
        return old == "0" ? "1" : "0";
    }
    if (auto* number = std::get_if<const IntSetting*>(&key)) {
        int value = old == "4321" ? 1234 : 4321;
        written = settings.Write(**number, value);
        return std::to_string(value);
    }
    std::string value = old == "fuzz value" ? "other value" : "fuzz value";
    written = settings.Write(*std::get<const TextSetting*>(key), value);
    return value;
}

// A directory of its own for the files, made once per process.
inline const std::string& SandboxDirectory()
{
    static const std::string directory = MakeSandbox("kolvra-settings-fuzz");
    return directory;
}

// The input is the text of both settings files; the input's length picks the key written.
inline std::string CheckSettingsFiles(const std::uint8_t* data, std::size_t size)
{
    CSettings settings(SandboxDirectory());
    for (SettingsFileId file : {SettingsFileId::Main, SettingsFileId::Hidden})
        std::ofstream(settings.FilePath(file), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    const std::vector<AnySetting> keys = EverySetting();
    std::vector<std::string> before;
    for (AnySetting key : keys)
        before.push_back(ReadAsText(settings, key));
    for (const char* port : {"COM1", "com4", "COM5", "COM", ""})
        settings.SerialPortDevice(port);

    std::vector<std::size_t> writable;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (Writable(keys[i]))
            writable.push_back(i);
    const std::size_t chosen = writable[size % writable.size()];
    bool written = false;
    const std::string expected = WriteOther(settings, keys[chosen], before[chosen], written);
    if (!written)
        return "writing a key failed";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string now = ReadAsText(settings, keys[i]);
        if (i == chosen && now != expected)
            return "a written key does not read back";
        if (i != chosen && now != before[i])
            return "writing one key changed another";
    }
    return {};
}

} // namespace kolvra::fuzz
