#pragma once

#include "app/StartupSettings.h"
#include "cli/CardOptions.h"
#include "ui/main/engine/ProgramInterfaces.h"

#include <string>

namespace kolvra {

// The program's interfaces, with the adapter or port that the command line names chosen on
// each new interface before the engine starts it (the engine otherwise takes the one that
// Kolvra.ini remembers). A device path given as --port stands in for COM1 (serial methods) or
// for the PCMCIA driver's device.
class CliInterfaces : public InterfaceFactory {
public:
    CliInterfaces(InterfaceSettings settings, const CardOptions& options);

    // Null when the named adapter or port is not there (see Missing()).
    std::unique_ptr<CBaseIntf> Create(int method) override;
    // Why the last Create gave null: "no adapter 'eth9' (there are: eth0, lo)"; empty otherwise.
    const std::string& Missing() const { return m_Missing; }

    // The settings with --baud and a --port device path applied.
    static InterfaceSettings Applied(InterfaceSettings settings, const CardOptions& options);

private:
    ProgramInterfaces m_Program;
    std::string m_Wanted; // the adapter's name; empty: the remembered one
    std::string m_Missing;
};

} // namespace kolvra
