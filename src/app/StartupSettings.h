#pragma once

#include "app/Settings.h"

namespace kolvra {

// The settings that the main window hands to the interfaces when it is built: the serial bit
// rate to the serial interface, promiscuous mode and the frame format to the network interface.
struct InterfaceSettings {
    int serialBaud = setting::SerialBaud.fallback;
    bool usePromiscuousMode = setting::UsePromiscuousMode.fallback;
    bool useStandardEthernet = setting::UseStandardEthernet.fallback;
};

// What the main window does first when it is built: reads the log keys and opens the log, reads
// the Options keys into Options() and logs each of them as a "Configuration" line, reads the
// interface settings, and last ConfigFileDialogs from the hidden file.
InterfaceSettings OpenLogAndReadSettings(const CSettings& settings);

// What the main window does last: writes the frame format back and closes the log.
void SaveSettingsAndCloseLog(const CSettings& settings, bool useStandardEthernet);

} // namespace kolvra
