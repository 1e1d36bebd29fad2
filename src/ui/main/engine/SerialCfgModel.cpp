/*
 * Keeps the serial-port dialog's state apart from its widgets. Init fills the four port-radio
 * flags from the interface's adapter list, picks the current adapter (the saved port, else the
 * list's first) and copies its name; ChoosePort and Accept then change the name and the bit rate.
 * Init must run before PortShown or CheckedPort mean anything, and the interface and settings are
 * held by reference, so both must outlive the model.
 */
#include "ui/main/engine/SerialCfgModel.h"

#include "app/Log.h"
#include "app/Settings.h"
#include "transport/BaseIntf.h"
#include "ui/main/engine/InterfaceMethods.h"

#include <algorithm>

namespace kolvra {

SerialCfgModel::SerialCfgModel(CBaseIntf& intf, const CSettings& settings, int baudRate, std::string portName)
    : m_Intf(intf), m_Settings(settings), m_nBaudRate(baudRate), m_PortName(std::move(portName))
{
}

int SerialCfgModel::PortDigit(const std::string& name)
{
    // "COM3" gives 3; "COM5", "COM0" or a name shorter than four characters gives 0, which means
    // no radio.
    return name.size() >= 4 && name[3] >= '1' && name[3] <= '4' ? name[3] - '0' : 0;
}

void SerialCfgModel::Init()
{
    AdapterNode* first = m_Intf.GetAdapterList();
    // The list is built only when the interface has none yet; a failure is only logged, and Init
    // goes on with whatever list exists.
    if (first == nullptr && m_Intf.BuildAdapterList(first) != 0)
        KLOG(LogError, "CSerialCfgDlg::OnInitDialog", "BuildAdapterList() failed");
    m_PortShown.fill(false);
    for (AdapterNode* port = m_Intf.GetAdapterList(); port != nullptr; port = port->next.get())
        if (int digit = PortDigit(port->name); digit != 0)
            m_PortShown[std::size_t(digit - 1)] = true;
    if (m_Intf.GetCurrentAdapter() == nullptr) {
        const std::string remembered = m_Settings.Read(setting::SerialPort);
        AdapterNode* found = FindAdapter(m_Intf.GetAdapterList(), remembered, true);
        m_Intf.SetCurrentAdapter(found != nullptr ? found : m_Intf.GetAdapterList());
    }
    if (const AdapterNode* current = m_Intf.GetCurrentAdapter())
        m_PortName = current->name;
}

void SerialCfgModel::ChoosePort(int n)
{
    if (n >= 1 && n <= 4 && m_PortName.size() >= 4)
        m_PortName[3] = char('0' + n);
}

void SerialCfgModel::Accept(int checkedRateIndex)
{
    const bool known = checkedRateIndex >= 0 && checkedRateIndex < int(BaudRates.size());
    m_nBaudRate = known ? BaudRates[std::size_t(checkedRateIndex)] : FallbackBaudRate;
}

int SerialCfgModel::CheckedRate() const
{
    auto found = std::find(BaudRates.begin(), BaudRates.end(), m_nBaudRate);
    return found == BaudRates.end() ? -1 : int(found - BaudRates.begin());
}

} // namespace kolvra
