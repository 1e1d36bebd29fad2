#pragma once

#include "transport/BaseIntf.h"

#include <memory>

namespace kolvra {

// The ids of the method radio buttons; InterfaceMethod holds one of them, 0 after a failed start.
enum InterfaceMethod : int {
    MethodNone = 0,
    MethodPck = 1000,     // "Serial, cable to PCK"
    MethodNetwork = 1001, // "Network"
    MethodPcmcia = 1002,  // "PCMCIA"
    MethodDirect = 1003,  // "Serial, direct to card"
};

// The Comm ID interface type of a method: 1000 -> 1, 1003 -> 2, 1001 -> 3, 1002 -> 4, else 0.
std::int32_t IntfTypeOf(int method);
bool IsSerialMethod(int method);

// Makes the interface object of a method, built on what the program's start-up chose: the
// packet driver, the serial ports of the settings file, the PCMCIA driver and its device. Both
// serial methods get a CSerialIntf, the network method a CNetworkIntf, PCMCIA a CPcmciaIntf.
// Tests hand in their own (a veth pair's driver, a fake port, the virtual slot).
class InterfaceFactory {
public:
    virtual ~InterfaceFactory() = default;
    virtual std::unique_ptr<CBaseIntf> Create(int method) = 0;
};

} // namespace kolvra
