#pragma once

#include "app/Settings.h"

#include <array>
#include <string>

namespace kolvra {

// The settings that the program's start-up hands to the interfaces, so that no interface reads
// the settings file itself: the serial bit rate and the devices behind COM1 to COM4 to the
// serial interface, promiscuous mode and the frame format to the network interface, the
// driver's device to the PCMCIA interface, and the capture file to all of them.
struct InterfaceSettings {
    int serialBaud = setting::SerialBaud.fallback;
    bool usePromiscuousMode = setting::UsePromiscuousMode.fallback;
    bool useStandardEthernet = setting::UseStandardEthernet.fallback;
    // [Ports] COM1 to COM4; an empty entry keeps the port's default device.
    std::array<std::string, setting::kSerialPortCount> serialPortDevices;
    // [Ports] PCMCIA; empty: the kernel driver's node when present, else the virtual slot.
    std::string pcmciaDevice;
    // [Log] CaptureFile: where every interface records the WNMP messages it sends and receives
    // (pcapng); empty for no capture.
    std::string captureFile;
};

// The interface settings alone, without opening the log (kolvra-cli, tests).
InterfaceSettings ReadInterfaceSettings(const CSettings& settings);

// What the main window does first when it is built: reads the log keys and opens the log, reads
// the Options keys into Options() and logs each of them as a "Configuration" line, reads the
// interface settings, and last ConfigFileDialogs from the hidden file.
InterfaceSettings OpenLogAndReadSettings(const CSettings& settings);

// What the main window does last: writes the frame format back and closes the log.
void SaveSettingsAndCloseLog(const CSettings& settings, bool useStandardEthernet);

} // namespace kolvra
