#pragma once

#include "app/StartupSettings.h"
#include "platform/PacketDriver.h"
#include "protocol/WnmpCapture.h"
#include "ui/main/engine/InterfaceFactory.h"

#include <memory>
#include <string>

namespace kolvra {

// The interfaces of the running program, built on what its start-up read from the settings
// file: both serial methods on COM1 to COM4 of [Ports], the network method on the packet
// driver, the PCMCIA method on the driver's device of [Ports] PCMCIA; each records its messages
// in the capture file of [Log] CaptureFile when one is named.
class ProgramInterfaces : public InterfaceFactory {
public:
    explicit ProgramInterfaces(InterfaceSettings settings,
                               std::shared_ptr<PacketDriver> packets = SystemPacketDriver());

    // Null for a number that is no method.
    std::unique_ptr<CBaseIntf> Create(int method) override;

    // Why the capture file of the settings could not be written (also logged); empty when it
    // is written or none was asked for. The interfaces then run without capture.
    const std::string& CaptureFailure() const { return m_CaptureFailure; }

private:
    std::unique_ptr<CBaseIntf> CreateInterface(int method);

    const InterfaceSettings m_Settings;
    const std::shared_ptr<PacketDriver> m_Packets;
    // One file for the whole run, whichever methods it uses.
    std::shared_ptr<WnmpCapture> m_Capture;
    std::string m_CaptureFailure;
};

} // namespace kolvra
