#pragma once

namespace kolvra {

// Process-wide switches read from the settings file when the main window is built.
// They are set before any service thread starts and only read afterwards.
struct ProcessOptions {
    bool LogRawPackets = false;
    bool LogSentPackets = false;
    bool FilterNorvikOnly = true;
    bool AutoDiscover = true;
    bool CautionWindow = true;
    bool PriceCheckerWarnings = true;
    bool ConfigFileDialogs = false;
};

ProcessOptions& Options();

} // namespace kolvra
