#include "cli/CliInterfaces.h"

#include "platform/PacketDriver.h"
#include "platform/SerialPortMap.h"
#include "ui/main/engine/InterfaceMethods.h"

#include <CLI/CLI.hpp>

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

// The system's packet driver, listing only the adapter that --adapter names. Building the list
// opens every adapter on it, and one the command does not use (one it may not open, or a virtual
// interface that has just gone away) must not stop the command.
class NamedAdapterDriver : public PacketDriver {
public:
    explicit NamedAdapterDriver(std::string name) : m_Name(CLI::detail::to_lower(std::move(name))) {}

    bool GetAdapterList(std::vector<PacketAdapterInfo>& adapters) override
    {
        if (!m_System->GetAdapterList(adapters))
            return false;
        std::erase_if(adapters, [this](const PacketAdapterInfo& adapter) {
            return CLI::detail::to_lower(adapter.name) != m_Name;
        });
        return true;
    }
    std::unique_ptr<PacketAdapter> OpenAdapter(const std::string& name, const PacketOpenOptions& options) override
    {
        return m_System->OpenAdapter(name, options);
    }
    PacketError LastError() const override { return m_System->LastError(); }

private:
    const std::string m_Name;
    const std::shared_ptr<PacketDriver> m_System = SystemPacketDriver();
};

// What the command line named when it is not there: the adapter, the port, or the device path
// that stands in for COM1.
std::string MissingText(const CardOptions& options, const std::string& present)
{
    if (IsSerialMethod(options.Method) && !options.Port.empty() && !IsPortName(options.Port))
        return "no serial port '" + options.Port +
               "': the device is not a terminal that can be opened for reading and writing";
    return (options.Method == MethodNetwork ? "no network adapter '" : "no serial port '") + WantedAdapter(options) +
           "' (there are: " + (present.empty() ? "none" : present) + ")";
}

std::shared_ptr<PacketDriver> PacketsFor(const CardOptions& options)
{
    if (options.Method == MethodNetwork && !options.Adapter.empty())
        return std::make_shared<NamedAdapterDriver>(options.Adapter);
    return SystemPacketDriver();
}

} // namespace

InterfaceSettings CliInterfaces::Applied(InterfaceSettings settings, const CardOptions& options)
{
    if (options.Baud > 0)
        settings.serialBaud = options.Baud;
    if (!options.Capture.empty())
        settings.captureFile = options.Capture;
    if (!options.Port.empty() && !IsPortName(options.Port)) {
        if (options.Method == MethodPcmcia)
            settings.pcmciaDevice = options.Port;
        else
            settings.serialPortDevices[0] = options.Port;
    }
    return settings;
}

CliInterfaces::CliInterfaces(InterfaceSettings settings, const CardOptions& options)
    : m_Packets(PacketsFor(options)), m_Program(Applied(std::move(settings), options), m_Packets),
      m_Options(options), m_Wanted(WantedAdapter(options))
{
}

std::string CliInterfaces::StartFailure() const
{
    if (!m_Missing.empty())
        return m_Missing;
    const PacketError error = m_Packets->LastError();
    return error.permissionDenied ? error.text : std::string();
}

std::unique_ptr<CBaseIntf> CliInterfaces::Create(int method)
{
    m_Missing.clear();
    std::unique_ptr<CBaseIntf> intf = m_Program.Create(method);
    if (!intf || m_Wanted.empty())
        return intf;
    AdapterNode* first = nullptr;
    if (intf->BuildAdapterList(first) != 0)
        return intf; // the engine's start builds the list again and tells why it fails
    if (AdapterNode* chosen = FindAdapter(first, m_Wanted, true)) {
        intf->SetCurrentAdapter(chosen);
        return intf;
    }
    std::string present;
    for (AdapterNode* node = first; node != nullptr; node = node->next.get())
        present += (present.empty() ? "" : ", ") + node->name;
    m_Missing = MissingText(m_Options, present);
    return nullptr;
}

} // namespace kolvra
