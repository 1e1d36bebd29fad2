/*
 * Fills the network dialog's rows from the interface's adapter list and tracks which adapter the
 * device name and frame radios reflect. Init may build the list and set the interface's current
 * adapter, so it must run before the dialog shows.
 */
#include "ui/main/engine/NetCfgModel.h"

#include "app/Log.h"
#include "app/Settings.h"
#include "transport/BaseIntf.h"
#include "ui/main/engine/InterfaceMethods.h"

namespace kolvra {

NetCfgModel::NetCfgModel(CBaseIntf& intf, const CSettings& settings, bool standardFrames, std::string deviceName)
    : m_Intf(intf), m_Settings(settings), m_bStandardFrames(standardFrames), m_DeviceName(std::move(deviceName))
{
}

void NetCfgModel::Init()
{
    AdapterNode* first = m_Intf.GetAdapterList();
    // A missing or failed list is only logged; the dialog then opens with no rows.
    if (first == nullptr && (m_Intf.BuildAdapterList(first) != 0 || first == nullptr))
        KLOG(LogError, "CNetCfgDlg::OnInitDialog", "BuildAdapterList() returned a null pointer");
    m_Rows.clear();
    m_RowAdapters.clear();
    for (const AdapterNode* adapter = m_Intf.GetAdapterList(); adapter != nullptr; adapter = adapter->next.get()) {
        m_Rows.push_back({adapter->name, adapter->description, adapter->tokenRing ? "T.R." : "Eth."});
        m_RowAdapters.push_back(adapter);
    }
    // The remembered adapter is looked up ignoring case, falling back to the first adapter.
    if (m_Intf.GetCurrentAdapter() == nullptr) {
        const std::string remembered = m_Settings.Read(setting::NetworkAdapter);
        AdapterNode* found = FindAdapter(m_Intf.GetAdapterList(), remembered, true);
        m_Intf.SetCurrentAdapter(found != nullptr ? found : m_Intf.GetAdapterList());
    }
    Show(m_Intf.GetCurrentAdapter());
}

void NetCfgModel::ChooseRow(int row)
{
    // Row -1 becomes 0, and a row past the end changes nothing, so an empty list ignores clicks.
    if (row < 0)
        row = 0;
    if (std::size_t(row) < m_RowAdapters.size())
        Show(m_RowAdapters[std::size_t(row)]);
}

void NetCfgModel::Show(const AdapterNode* adapter)
{
    // Without any adapter the dialog shows the name it was given and both radios stay usable.
    if (adapter == nullptr)
        return;
    m_DeviceName = adapter->name;
    m_bTokenRingShown = adapter->tokenRing != 0;
}

} // namespace kolvra
