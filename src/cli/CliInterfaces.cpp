#include "cli/CliInterfaces.h"

#include "platform/SerialPortMap.h"
#include "ui/main/engine/InterfaceMethods.h"

namespace kolvra {

namespace {

bool IsPortName(const std::string& port)
{
    return SerialPortMap::PortNumber(port) != 0;
}

// The adapter name the options ask for in their method; empty: the remembered one.
std::string WantedAdapter(const CardOptions& options)
{
    if (options.Method == MethodNetwork)
        return options.Adapter;
    if (IsSerialMethod(options.Method) && !options.Port.empty())
        return IsPortName(options.Port) ? options.Port : SerialPortMap::PortName(SerialPortMap::kFirstPort);
    return {};
}

} // namespace

InterfaceSettings CliInterfaces::Applied(InterfaceSettings settings, const CardOptions& options)
{
    if (options.Baud > 0)
        settings.serialBaud = options.Baud;
    if (!options.Port.empty() && !IsPortName(options.Port)) {
        if (options.Method == MethodPcmcia)
            settings.pcmciaDevice = options.Port;
        else
            settings.serialPortDevices[0] = options.Port;
    }
    return settings;
}

CliInterfaces::CliInterfaces(InterfaceSettings settings, const CardOptions& options)
    : m_Program(Applied(std::move(settings), options)), m_Wanted(WantedAdapter(options))
{
}

std::unique_ptr<CBaseIntf> CliInterfaces::Create(int method)
{
    m_Missing.clear();
    std::unique_ptr<CBaseIntf> intf = m_Program.Create(method);
    if (!intf || m_Wanted.empty())
        return intf;
    AdapterNode* first = nullptr;
    intf->BuildAdapterList(first);
    if (AdapterNode* chosen = FindAdapter(first, m_Wanted, true)) {
        intf->SetCurrentAdapter(chosen);
        return intf;
    }
    std::string present;
    for (AdapterNode* node = first; node != nullptr; node = node->next.get())
        present += (present.empty() ? "" : ", ") + node->name;
    m_Missing = (method == MethodNetwork ? "no network adapter '" : "no serial port '") + m_Wanted + "' (there are: " +
                (present.empty() ? "none" : present) + ")";
    return nullptr;
}

} // namespace kolvra
