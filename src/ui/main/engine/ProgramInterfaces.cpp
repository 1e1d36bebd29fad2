/*
 * Builds the interface object for each method from the start-up settings and attaches the one
 * capture file opened in the constructor to every object it makes.
 */
#include "ui/main/engine/ProgramInterfaces.h"

#include "app/Log.h"
#include "platform/SerialPortMap.h"
#include "transport/NetworkIntf.h"
#include "transport/PcmciaIntf.h"
#include "transport/SerialIntf.h"

namespace kolvra {

ProgramInterfaces::ProgramInterfaces(InterfaceSettings settings, std::shared_ptr<PacketDriver> packets)
    : m_Settings(std::move(settings)), m_Packets(std::move(packets))
{
    // With no capture file named, m_Capture stays null and CaptureFailure stays empty.
    if (m_Settings.captureFile.empty())
        return;
    // Open writes the reason into m_CaptureFailure when it returns null.
    m_Capture = WnmpCapture::Open(m_Settings.captureFile, m_CaptureFailure);
    if (m_Capture)
        KLOG(LogInfo, "Configuration", "Capturing WNMP messages to %s", m_Settings.captureFile.c_str());
    else
        KLOG(LogError, "Configuration", "No capture: %s", m_CaptureFailure.c_str());
}

std::unique_ptr<CBaseIntf> ProgramInterfaces::Create(int method)
{
    std::unique_ptr<CBaseIntf> intf = CreateInterface(method);
    // Every interface shares the same capture object, so switching methods keeps writing to one
    // file.
    if (intf)
        intf->SetCapture(m_Capture);
    return intf;
}

std::unique_ptr<CBaseIntf> ProgramInterfaces::CreateInterface(int method)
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
