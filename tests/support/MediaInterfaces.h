#pragma once

// Header-only: it uses the transport layer, which the test support library does not link; the
// tests and benchmarks that include it do.

#include "platform/PosixSerialPortProvider.h"
#include "support/FakeIntf.h"
#include "transport/PcmciaIntf.h"
#include "transport/SerialIntf.h"
#include "ui/main/engine/InterfaceFactory.h"

#include <memory>
#include <string>

namespace kolvra::test {

// The real interfaces of the single-card methods for an engine: both serial methods on COM1,
// which is serialDevice (a pseudo-terminal with a virtual card behind it) or, when serialPorts is
// set, the port those ports give (a fake port with modem lines), and the PCMCIA method on
// pcmciaDevice (a virtual slot). The network method, which the engine starts in, gets a fake.
class MediaInterfaces : public InterfaceFactory {
public:
    std::unique_ptr<CBaseIntf> Create(int method) override
    {
        switch (method) {
        case MethodPck:
        case MethodDirect: {
            if (serialPorts)
                return std::make_unique<CSerialIntf>(serialPorts);
            SerialPortMap ports;
            ports.SetDevice(1, serialDevice);
            return std::make_unique<CSerialIntf>(std::make_shared<PosixSerialPortProvider>(ports));
        }
        case MethodPcmcia: return std::make_unique<CPcmciaIntf>(pcmciaDevice);
        default: return std::make_unique<FakeIntf>(true, std::make_shared<FakeIntfScript>());
        }
    }

    std::string serialDevice;
    std::shared_ptr<SerialPortProvider> serialPorts;
    std::string pcmciaDevice;
};

} // namespace kolvra::test
