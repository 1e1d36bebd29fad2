/*
 * Checks that ProgramInterfaces turns each connection method into the matching interface class,
 * and that it passes the [Ports] and [Log] values of InterfaceSettings on to what it creates: the
 * serial device paths, the PCMCIA device name and the capture file. Every test edits the fixture's
 * settings before it constructs ProgramInterfaces, since the values are read at construction or at
 * Create. Virtual PCMCIA devices are reached through a registry keyed by the name the settings
 * carry, so each test registers one before use and unregisters it at the end.
 */
#include "ui/main/engine/ProgramInterfaces.h"

#include "platform/PcmciaCardMap.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/FakePacketDriver.h"
#include "support/PtyPair.h"
#include "support/RecordingMessageTarget.h"
#include "transport/NetworkIntf.h"
#include "transport/PcmciaIntf.h"
#include "transport/SerialIntf.h"

#include "protocol/Wnmp.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace kolvra {
namespace {

// What the start-up read from [Ports] reaches the interfaces the engine makes.
class ProgramInterfacesTest : public ::testing::Test {
protected:
    // Four paths that cannot be opened, so probing finds no port unless a test swaps one for a
    // pseudo-terminal.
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
    // MethodNone yields no interface at all rather than a default one.
    EXPECT_EQ(interfaces.Create(MethodNone), nullptr);
}

TEST_F(ProgramInterfacesTest, TheSerialPortsOfTheSettingsAreTheOnesProbed)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error();
    // Slot 2 is the third entry, which the test expects to be listed as COM3, so entry i is named
    // COM(i+1); the other three still fail, leaving a one-node list.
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
    // The settings refer to the device only by this name, so it must be registered before
    // ProgramInterfaces opens it.
    CVirtualPcmciaDevice::Register("virtual:program-interfaces", device);
    settings.pcmciaDevice = "virtual:program-interfaces";
    auto pcmcia = ProgramInterfaces(settings, packets).Create(MethodPcmcia);
    AdapterNode* first = nullptr;
    ASSERT_EQ(pcmcia->BuildAdapterList(first), 0);
    test::RecordingMessageTarget window;
    ASSERT_EQ(pcmcia->StartServiceThread(&window, WM_USER + 1, WM_USER + 2, -1), 0);
    // The device handle is held while the service thread runs, and StopServiceThread releases it
    // (back to 0).
    EXPECT_EQ(device->OpenHandles(), 1);
    EXPECT_EQ(pcmcia->StopServiceThread(false), 0);
    EXPECT_EQ(device->OpenHandles(), 0);
    CVirtualPcmciaDevice::Unregister("virtual:program-interfaces");
}

// [Log] CaptureFile: the interfaces of every method the program starts write into one file,
// each message as soon as it went over the medium.
TEST_F(ProgramInterfacesTest, TheCaptureFileOfTheSettingsRecordsTheMessagesOfEveryInterface)
{
    QTemporaryDir dir;
    settings.captureFile = dir.filePath("session.pcapng").toStdString();
    auto device = std::make_shared<CVirtualPcmciaDevice>(pcmcia::kCardType61);
    // Unlike the previous test, this one needs a card that answers, so the device runs a virtual
    // card.
    device->RunVirtualCard(DefaultVirtualCardSettings(1));
    CVirtualPcmciaDevice::Register("virtual:program-capture", device);
    settings.pcmciaDevice = "virtual:program-capture";
    ProgramInterfaces interfaces(settings, packets);
    EXPECT_EQ(interfaces.CaptureFailure(), "");
    // Both runs share one ProgramInterfaces, and so one capture; each run sends the sequence
    // number run + 1, giving 1 and 2.
    for (int run = 0; run < 2; ++run) { // a method started again keeps writing to the same file
        auto pcmcia = interfaces.Create(MethodPcmcia);
        AdapterNode* first = nullptr;
        ASSERT_EQ(pcmcia->BuildAdapterList(first), 0);
        test::RecordingMessageTarget window;
        ASSERT_EQ(pcmcia->StartServiceThread(&window, WM_USER + 1, WM_USER + 2, -1), 0);
        ASSERT_GT(pcmcia->SendCmdMsg(pcmcia->GetCardCommId(), WNMP_REQSTATUS, std::uint16_t(run + 1), {}), 0);
        std::unique_ptr<CCmdMsg> message;
        int answers = 0;
        // Each poll drains every queued message and counts only status answers, so other traffic
        // is ignored; the wait ends at exactly one answer.
        EXPECT_TRUE(test::WaitUntil([&] {
            while (pcmcia->GetCmdMsg(message) >= 0 && message)
                answers += WnmpCommand(message->Bytes()) == WNMP_SENDSTATUS ? 1 : 0;
            return answers == 1;
        }));
        EXPECT_EQ(pcmcia->StopServiceThread(false), 0);
    }
    CVirtualPcmciaDevice::Unregister("virtual:program-capture");

    QFile file(QString::fromStdString(settings.captureFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Each literal holds zero bytes, so it is wrapped with an explicit length of 6 rather than
    // read as a C string.
    for (const char* message : {"\x00\xA7\x00\x01\x00\x00", "\x00\xA8\x00\x01\x00\x47", "\x00\xA7\x00\x02\x00\x00",
                                "\x00\xA8\x00\x02\x00\x47"})
        EXPECT_TRUE(bytes.contains(QByteArray(message, 6))) << QByteArray(message, 6).toHex().toStdString();
    // Two runs with one request and one answer each give two frames of each direction.
    EXPECT_EQ(bytes.count("PCMCIA, sent"), 2);
    EXPECT_EQ(bytes.count("PCMCIA, received"), 2);
}

TEST_F(ProgramInterfacesTest, ACaptureFileThatCannotBeWrittenLeavesTheInterfacesWithoutCapture)
{
    // /dev/null exists but is not a regular file, so the capture is refused; CaptureFailure keeps
    // the reason, while Create still returns a working interface.
    settings.captureFile = "/dev/null";
    ProgramInterfaces interfaces(settings, packets);
    EXPECT_EQ(interfaces.CaptureFailure(), "cannot write a capture to /dev/null: not a regular file");
    EXPECT_NE(interfaces.Create(MethodPcmcia), nullptr);
}

} // namespace
} // namespace kolvra
