#pragma once

#include "transport/AdapterNode.h"

#include <string_view>

namespace kolvra {

class Engine;
class CBaseIntf;

// The first adapter of the list whose name equals name (ignoring case or exactly), or null.
AdapterNode* FindAdapter(AdapterNode* first, std::string_view name, bool ignoreCase);

// The four interface methods: starting and stopping them, the adapter each one uses, the radio
// buttons, the PCK unlock sequence and the Configure Interface button. Starting a method stops
// the interface before it, keeps it when it served the same method and otherwise replaces it,
// chooses the adapter remembered in the settings (else the first) and starts its service
// thread; every failure ends with its box and no method chosen.
class InterfaceMethods {
public:
    explicit InterfaceMethods(Engine& engine);

    // StartNetworkMode, StartPckMode, StartSerialMode, StartPcmciaMode by the method's id.
    void StartMethod(int method);
    void StopInterface();
    // A method's radio button was clicked.
    void OnMethodClicked(int method);
    // "  PCK Unlock".
    void OnPckUnlock();
    // "Configure\nInterface": stops the interface, asks for port and bit rate or adapter and
    // frame format, writes the choice and starts the method again (also after Cancel).
    void OnConfigureInterface();

private:
    bool ChooseRememberedAdapter(int method, const char* op);
    void FailStart(int method);
    void ConfigureSerial(CBaseIntf& intf);
    void ConfigureNetwork(CBaseIntf& intf);
    void ChooseConfiguredAdapter(CBaseIntf& intf, const std::string& name);

    Engine& m_Engine;
    // The method the active interface object was made for.
    int m_nIntfMethod = 0;
};

} // namespace kolvra
