#pragma once

#include "app/StartupSettings.h"
#include "cli/CardOptions.h"
#include "platform/PacketDriver.h"
#include "ui/main/engine/ProgramInterfaces.h"

#include <memory>
#include <string>

namespace kolvra {

// The program's interfaces, with the adapter or port that the command line names chosen on
// each new interface before the engine starts it (the engine otherwise takes the one that
// Kolvra.ini remembers). A device path given as --port stands in for COM1 (serial methods) or
// for the PCMCIA driver's device.
class CliInterfaces : public InterfaceFactory {
public:
    CliInterfaces(InterfaceSettings settings, const CardOptions& options);

    // Null when the named adapter or port is not there (see StartFailure()).
    std::unique_ptr<CBaseIntf> Create(int method) override;
    // What a command adds to the engine's word when the method did not start: the named adapter
    // or port is not there ("no network adapter 'eth9' (there are: eth0, eth1)"), or raw capture
    // was refused for want of privileges (the engine's box speaks only of missing adapters).
    // Empty when there is nothing to add.
    std::string StartFailure() const;

    const std::string& CaptureFailure() const { return m_Program.CaptureFailure(); }

    // The settings with --baud, --capture and a --port device path applied.
    static InterfaceSettings Applied(InterfaceSettings settings, const CardOptions& options);

private:
    const std::shared_ptr<PacketDriver> m_Packets;
    ProgramInterfaces m_Program;
    const CardOptions m_Options;
    std::string m_Wanted; // the adapter's name; empty: the remembered one
    std::string m_Missing;
};

} // namespace kolvra
