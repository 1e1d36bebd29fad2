#pragma once

#include "app/StartupSettings.h"
#include "platform/PacketDriver.h"
#include "ui/main/engine/InterfaceFactory.h"

#include <memory>

namespace kolvra {

// The interfaces of the running program, built on what its start-up read from the settings
// file: both serial methods on COM1 to COM4 of [Ports], the network method on the packet
// driver, the PCMCIA method on the driver's device of [Ports] PCMCIA.
class ProgramInterfaces : public InterfaceFactory {
public:
    explicit ProgramInterfaces(InterfaceSettings settings,
                               std::shared_ptr<PacketDriver> packets = SystemPacketDriver());

    // Null for a number that is no method.
    std::unique_ptr<CBaseIntf> Create(int method) override;

private:
    const InterfaceSettings m_Settings;
    const std::shared_ptr<PacketDriver> m_Packets;
};

} // namespace kolvra
