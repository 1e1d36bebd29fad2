/*
 * Starts, stops and reconfigures the interface method on the Engine's shared interface slot.
 * StartMethod stops any running service thread, reuses the interface object only when
 * m_nIntfMethod matches, picks an adapter when none is current, then starts the service thread
 * through Host().RunBlocking so the window keeps painting. Each failure shows its box, logs and
 * goes through FailStart, which leaves MethodNone selected. OnMethodClicked and
 * OnConfigureInterface both end in StartMethod; the configuration path stops the interface, runs a
 * modal dialog, writes the settings and chooses the configured adapter before restarting.
 */
#include "ui/main/engine/InterfaceMethods.h"

#include "app/Log.h"
#include "app/Options.h"
#include "transport/NetworkIntf.h"
#include "transport/SerialIntf.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/Engine.h"
#include "ui/main/engine/NetCfgModel.h"
#include "ui/main/engine/SerialCfgModel.h"

#include <algorithm>
#include <cctype>

namespace kolvra {

namespace {

using namespace std::chrono_literals;

// Auto-discovery is re-armed every 2000 ms, and only in the network method with the AutoDiscover
// option set.
constexpr std::chrono::milliseconds kAutoDiscoverInterval = 2000ms;
// After a successful PCK unlock the host waits this long with user input excluded before clearing
// the busy state.
constexpr std::chrono::milliseconds kUnlockFlash = 500ms;
// Copied into OperationState::retryLimit when the network method starts; every other method gets
// 0.
constexpr int kNetworkRetryLimit = 3;
// Starting a serial method reads the remembered port with this limit.
constexpr std::size_t kRememberedPortLength = 5;

// Per-method texts: the log operation name and the two error box texts.
struct MethodTexts {
    const char* operation;
    const char* noAdapters; // null: not checked
    const char* startFailed;
};

// Any number that is not network, PCK or direct serial gets the PCMCIA texts, including
// MethodNone.
MethodTexts TextsOf(int method)
{
    switch (method) {
    case MethodNetwork:
        return {"CKolvraDlg::StartNetworkMode",
                "Unable to start network mode.\n\nThere are no available network adapters.  Be sure WinPCAP is installed.",
                "Unable to start network mode.\n\nThe selected NIC device cannot be opened or WinPCAP is not available.  "
                "Be sure the latest version of WinPCAP is installed."};
    case MethodPck:
        return {"CKolvraDlg::StartPckMode", "Unable to start PCK serial mode.\n\nThere are no available ports.",
                "Unable to start PCK serial mode.\n\nThe selected port could not be opened."};
    case MethodDirect:
        return {"CKolvraDlg::StartSerialMode", "Unable to start direct serial mode.\n\nThere are no available ports.",
                "Unable to start direct serial mode.\n\nThe selected port could not be opened."};
    default:
        return {"CKolvraDlg::StartPcmciaMode", nullptr,
                "Unable to start PCMCIA mode.\n\nMake sure you have installed the driver and inserted\n"
                "the OEM card before choosing the PCMCIA interface."};
    }
}

// The four-iterator std::equal returns false when lengths differ, so "COM1" never matches "COM10";
// the unsigned char cast keeps negative chars valid for tolower.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

void ErrorBox(Engine& engine, const char* text)
{
    engine.Prompts().MessageBox({text, "Error", MessageIcon::Warning});
}

} // namespace

// Walks the singly linked list through next, returning the first match, so a duplicate name later
// in the list is never chosen.
AdapterNode* FindAdapter(AdapterNode* first, std::string_view name, bool ignoreCase)
{
    for (AdapterNode* adapter = first; adapter != nullptr; adapter = adapter->next.get())
        if (ignoreCase ? SameIgnoringCase(adapter->name, name) : adapter->name == name)
            return adapter;
    return nullptr;
}

InterfaceMethods::InterfaceMethods(Engine& engine) : m_Engine(engine) {}

void InterfaceMethods::StartMethod(int method)
{
    const MethodTexts texts = TextsOf(method);
    std::unique_ptr<CBaseIntf>& intf = m_Engine.IntfSlot();
    // A running interface is always stopped first; its object survives only when it was made for
    // this same method.
    if (intf) {
        StopInterface();
        if (m_nIntfMethod != method)
            intf.reset();
    }
    if (!intf) {
        // m_nIntfMethod records which method the new object serves, for the reuse check on the
        // next start.
        intf = m_Engine.Interfaces().Create(method);
        m_nIntfMethod = method;
    }
    // Passes no baud rate and, as the second setting, whether the method is PCK.
    if (IsSerialMethod(method))
        CSerialIntf::SetConfig(std::nullopt, method == MethodPck);
    m_Engine.SetMethod(method);
    m_Engine.Operations().retryLimit = method == MethodNetwork ? kNetworkRetryLimit : 0;

    // The adapter is chosen only when none is current; on failure ChooseRememberedAdapter has
    // already shown its box and run FailStart.
    if (intf && intf->GetCurrentAdapter() == nullptr && !ChooseRememberedAdapter(method, texts.operation))
        return;
    // rc is -2 when the factory gave no object, which reaches the start-failed box below.
    const int rc = intf ? m_Engine.Host().RunBlocking([&] {
        return intf->StartServiceThread(&m_Engine.Host(), WM_KOLVRA_WNMP_MSG, WM_KOLVRA_INTF_ERROR, -1);
    })
                        : -2;
    if (rc != 0) {
        ErrorBox(m_Engine, texts.startFailed);
        KLOG(LogError, texts.operation, "StartServiceThread() failed, rc = %d", rc);
        FailStart(method);
        return;
    }
    // The network method starts with no selected card, waiting for discovery; the others select
    // the card of the interface's own comm id.
    if (method == MethodNetwork) {
        if (Options().AutoDiscover)
            m_Engine.SetTimer(ID_TIMER_AUTODISCOVER, kAutoDiscoverInterval);
        m_Engine.SetSelectedUnit(0);
    } else {
        m_Engine.SetSelectedUnit(UnitKeyOf(intf->GetCardCommId()));
    }
    m_Engine.Observer().MethodChanged(method);
}

// Builds the adapter list on a worker thread, then makes current the adapter named in the
// settings, else the head of the list.
bool InterfaceMethods::ChooseRememberedAdapter(int method, const char* op)
{
    CBaseIntf& intf = *m_Engine.Intf();
    AdapterNode* first = nullptr;
    // The network list opens every adapter once, which takes tens of milliseconds each: the
    // window keeps painting meanwhile.
    const int rc = m_Engine.Host().RunBlocking([&] { return intf.BuildAdapterList(first); });
    // PCMCIA tolerates a failed or empty list and goes on with a null or first adapter; the other
    // methods fail the start.
    if (method != MethodPcmcia && (rc != 0 || first == nullptr)) {
        ErrorBox(m_Engine, TextsOf(method).noAdapters);
        KLOG(LogError, op, "BuildAdapterList() failed, rc = %d", rc);
        FailStart(method);
        return false;
    }
    AdapterNode* chosen = nullptr;
    if (method == MethodNetwork)
        chosen = FindAdapter(first, m_Engine.Settings().Read(setting::NetworkAdapter), true);
    else if (IsSerialMethod(method))
        chosen = FindAdapter(first, m_Engine.Settings().Read(setting::SerialPort, kRememberedPortLength), true);
    intf.SetCurrentAdapter(chosen != nullptr ? chosen : first);
    return true;
}

// Leaves the interface object and m_nIntfMethod in place, so retrying the same method reuses the
// object.
void InterfaceMethods::FailStart(int /*method*/)
{
    m_Engine.SetMethod(MethodNone);
    m_Engine.SetSelectedUnit(0);
    m_Engine.Observer().MethodChanged(MethodNone);
}

void InterfaceMethods::StopInterface()
{
    // The auto-discover timer is killed even when there is no interface or its thread already
    // stopped.
    m_Engine.KillTimer(ID_TIMER_AUTODISCOVER);
    CBaseIntf* intf = m_Engine.Intf();
    if (intf == nullptr || intf->GetThreadState() == ThreadStopped)
        return;
    // A failed stop is only logged; callers go on as if the thread had stopped.
    const int rc = m_Engine.Host().RunBlocking([intf] { return intf->StopServiceThread(false); });
    if (rc != 0)
        KLOG(LogError, "CKolvraDlg::StopInterface", "StopServiceThread() recieved rc = %d", rc);
}

void InterfaceMethods::OnMethodClicked(int method)
{
    // Clicking the active method only refreshes the controls; a change starts the new method, then
    // removes every card and clears the shown and stored histories.
    if (method != m_Engine.Method()) {
        m_Engine.SetBusy(false);
        StartMethod(method);
        m_Engine.ListActions().OnRemoveAllCards();
        m_Engine.ClearShownHistory();
        m_Engine.ListActions().OnClearAllHistory();
    }
    m_Engine.UpdateControls();
}

void InterfaceMethods::OnPckUnlock()
{
    if (m_Engine.Method() != MethodPck)
        return;
    // Clearing then setting busy restarts the busy state, whatever it was before.
    m_Engine.SetBusy(false);
    m_Engine.SetBusy(true);
    auto* serial = dynamic_cast<CSerialIntf*>(m_Engine.Intf());
    // rc is -4 when the active interface is not a CSerialIntf, which leads to the error box.
    const int rc = serial ? m_Engine.Host().RunBlocking([serial] { return serial->SendUnlockSequence(); }) : -4;
    if (rc == 0) {
        m_Engine.Host().Wait(kUnlockFlash);
        m_Engine.SetBusy(false);
        return;
    }
    m_Engine.SetBusy(false);
    ErrorBox(m_Engine, "Unable to send unlock sequence to the serial port; see log");
}

// ---- Configure Interface ----------------------------------------------------------------------

void InterfaceMethods::OnConfigureInterface()
{
    const int method = m_Engine.Method();
    // PCMCIA has nothing to configure, so the interface keeps running untouched.
    if (method == MethodPcmcia)
        return;
    m_Engine.SetBusy(false);
    StopInterface();
    if (CBaseIntf* intf = m_Engine.Intf()) {
        if (IsSerialMethod(method))
            ConfigureSerial(*intf);
        else if (method == MethodNetwork)
            ConfigureNetwork(*intf);
    }
    // With MethodNone the interface stays stopped after the dialog; otherwise the method restarts
    // whether the dialog ended with OK or Cancel.
    if (method != MethodNone)
        StartMethod(method);
    m_Engine.UpdateControls();
}

void InterfaceMethods::ConfigureSerial(CBaseIntf& intf)
{
    const AdapterNode* first = intf.GetAdapterList();
    // The model shows the current baud rate and, as the port, the first adapter's name or "COM1"
    // when the list is empty.
    SerialCfgModel model(intf, m_Engine.Settings(), CSerialIntf::GetConfig().baudRate, first ? first->name : "COM1");
    model.Init();
    SerialCfgDialog* dialog = m_Engine.Prompts().Dialogs().Get<SerialCfgDialog>();
    if (dialog == nullptr || !dialog->Run(model))
        return;
    // On OK the baud rate goes to the serial configuration and both port and baud to the settings
    // before the adapter is chosen.
    CSerialIntf::SetConfig(model.BaudRate(), std::nullopt);
    KLOG(LogInfo, "CKolvraDlg::OnConfigureInterface", "Port = %s, BaudRate = %d", model.PortName().c_str(),
         model.BaudRate());
    m_Engine.Settings().Write(setting::SerialPort, model.PortName());
    m_Engine.Settings().Write(setting::SerialBaud, model.BaudRate());
    ChooseConfiguredAdapter(intf, model.PortName());
}

void InterfaceMethods::ConfigureNetwork(CBaseIntf& intf)
{
    const char* op = "CKolvraDlg::OnConfigureInterface";
    const AdapterNode* first = intf.GetAdapterList();
    // "[None]" is the device name shown when the interface has no adapter list yet.
    NetCfgModel model(intf, m_Engine.Settings(), CNetworkIntf::UseStandardEthernet(), first ? first->name : "[None]");
    model.Init();
    NetCfgDialog* dialog = m_Engine.Prompts().Dialogs().Get<NetCfgDialog>();
    if (dialog == nullptr || !dialog->Run(model))
        return;
    CNetworkIntf::SetConfig(std::nullopt, model.StandardFrames());
    KLOG(LogInfo, op, "Selected adapter = %s", model.DeviceName().c_str());
    KLOG(LogInfo, op, model.StandardFrames() ? "Now transmitting packets using standard DEC Ethernet frame format"
                                             : "Now transmitting packets using IEEE 802.x Ethernet frame format");
    m_Engine.Settings().Write(setting::NetworkAdapter, model.DeviceName());
    m_Engine.Settings().Write(setting::UseStandardEthernet, model.StandardFrames());
    ChooseConfiguredAdapter(intf, model.DeviceName());
}

// Matches the name exactly, unlike the case-blind lookup at start, and falls back to the list
// head, which is null for an empty list; every card is then removed from the list.
void InterfaceMethods::ChooseConfiguredAdapter(CBaseIntf& intf, const std::string& name)
{
    intf.SetCurrentAdapter(nullptr);
    AdapterNode* found = FindAdapter(intf.GetAdapterList(), name, false);
    intf.SetCurrentAdapter(found != nullptr ? found : intf.GetAdapterList());
    m_Engine.ListActions().OnRemoveAllCards();
}

} // namespace kolvra
