#include "ui/main/engine/ProgramInterfaces.h"

#include "platform/SerialPortMap.h"
#include "transport/NetworkIntf.h"
#include "transport/PcmciaIntf.h"
#include "transport/SerialIntf.h"

namespace kolvra {

ProgramInterfaces::ProgramInterfaces(InterfaceSettings settings, std::shared_ptr<PacketDriver> packets)
    : m_Settings(std::move(settings)), m_Packets(std::move(packets))
{
}

std::unique_ptr<CBaseIntf> ProgramInterfaces::Create(int method)
{
    switch (method) {
    case MethodPck:
    case MethodDirect:
        return std::make_unique<CSerialIntf>(SerialPortMap(m_Settings.serialPortDevices));
    case MethodNetwork:
        return std::make_unique<CNetworkIntf>(m_Packets);
    case MethodPcmcia:
        return std::make_unique<CPcmciaIntf>(m_Settings.pcmciaDevice);
    default:
        return nullptr;
    }
}

} // namespace kolvra
