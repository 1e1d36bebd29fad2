#include "ui/main/engine/ProgramInterfaces.h"

#include "platform/PcmciaCardMap.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/FakePacketDriver.h"
#include "support/PtyPair.h"
#include "support/RecordingMessageTarget.h"
#include "transport/NetworkIntf.h"
#include "transport/PcmciaIntf.h"
#include "transport/SerialIntf.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

// What the start-up read from [Ports] reaches the interfaces the engine makes.
class ProgramInterfacesTest : public ::testing::Test {
protected:
    ProgramInterfacesTest() { settings.serialPortDevices = {"/nonexistent/tty0", "/nonexistent/tty1", "/nonexistent/tty2", "/nonexistent/tty3"}; }

    InterfaceSettings settings;
    std::shared_ptr<test::FakePacketDriver> packets = std::make_shared<test::FakePacketDriver>();
};

TEST_F(ProgramInterfacesTest, EachMethodGetsItsInterfaceClass)
{
    ProgramInterfaces interfaces(settings, packets);
    EXPECT_NE(dynamic_cast<CSerialIntf*>(interfaces.Create(MethodPck).get()), nullptr);
    EXPECT_NE(dynamic_cast<CSerialIntf*>(interfaces.Create(MethodDirect).get()), nullptr);
    EXPECT_NE(dynamic_cast<CNetworkIntf*>(interfaces.Create(MethodNetwork).get()), nullptr);
    EXPECT_NE(dynamic_cast<CPcmciaIntf*>(interfaces.Create(MethodPcmcia).get()), nullptr);
    EXPECT_EQ(interfaces.Create(MethodNone), nullptr);
}

TEST_F(ProgramInterfacesTest, TheSerialPortsOfTheSettingsAreTheOnesProbed)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error();
    settings.serialPortDevices[2] = pty.slavePath();
    auto serial = ProgramInterfaces(settings, packets).Create(MethodDirect);
    AdapterNode* first = nullptr;
    ASSERT_EQ(serial->BuildAdapterList(first), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "COM3");
    EXPECT_FALSE(first->next) << "the other ports name devices that do not exist";
}

TEST_F(ProgramInterfacesTest, ThePcmciaDeviceOfTheSettingsIsTheOneOpened)
{
    auto device = std::make_shared<CVirtualPcmciaDevice>(pcmcia::kCardType61);
    CVirtualPcmciaDevice::Register("virtual:program-interfaces", device);
    settings.pcmciaDevice = "virtual:program-interfaces";
    auto pcmcia = ProgramInterfaces(settings, packets).Create(MethodPcmcia);
    AdapterNode* first = nullptr;
    ASSERT_EQ(pcmcia->BuildAdapterList(first), 0);
    test::RecordingMessageTarget window;
    ASSERT_EQ(pcmcia->StartServiceThread(&window, WM_USER + 1, WM_USER + 2, -1), 0);
    EXPECT_EQ(device->OpenHandles(), 1);
    EXPECT_EQ(pcmcia->StopServiceThread(false), 0);
    EXPECT_EQ(device->OpenHandles(), 0);
    CVirtualPcmciaDevice::Unregister("virtual:program-interfaces");
}

} // namespace
} // namespace kolvra
