/*
 * Maps an interface method number to a new transport object built from the stored settings; an
 * unknown method gives null.
 */
#include "ui/main/engine/SystemInterfaces.h"

#include "platform/PosixSerialPortProvider.h"
#include "transport/NetworkIntf.h"
#include "transport/PcmciaIntf.h"
#include "transport/SerialIntf.h"

namespace kolvra {

SystemInterfaces::SystemInterfaces(CSettings settings) : m_Settings(std::move(settings)) {}

std::unique_ptr<CBaseIntf> SystemInterfaces::Create(int method)
{
    switch (method) {
    case MethodNetwork: return std::make_unique<CNetworkIntf>(SystemPacketDriver());
    case MethodPck:
    case MethodDirect:
        // Both serial methods get the same kind of interface, each with a provider of its own over
        // the port map read from the settings.
        return std::make_unique<CSerialIntf>(
            std::make_shared<PosixSerialPortProvider>(SerialPortMap::FromSettings(m_Settings)));
    case MethodPcmcia: return std::make_unique<CPcmciaIntf>(m_Settings.Read(setting::PcmciaDevice));
    default: return nullptr;
    }
}

} // namespace kolvra
