#pragma once

#include "app/Settings.h"
#include "ui/main/engine/InterfaceFactory.h"

namespace kolvra {

// The interfaces of the running program, wired from the settings file: the system's packet
// driver for the network method, COM1 to COM4 as [Ports] maps them for both serial methods, and
// the PCMCIA driver's device that [Ports] PCMCIA names (empty: the kernel driver's node when
// present, else the virtual slot).
class SystemInterfaces : public InterfaceFactory {
public:
    explicit SystemInterfaces(CSettings settings);
    std::unique_ptr<CBaseIntf> Create(int method) override;

private:
    CSettings m_Settings;
};

} // namespace kolvra
