/*
 * Runs a firmware update over the network method end to end against one virtual card on a network
 * rig, and skips when the rig cannot be set up. The engine's interface factory makes only a
 * network interface, bound to the rig's host adapter. The real TFTP dialog is filled in and
 * confirmed by a queued script. The frame seen on the card's side is then compared byte for byte
 * with a start message rebuilt from the typed address and file name, and the card's history must
 * report the request.
 */
#include "app/Options.h"
#include "ui/main/FirmwarePrompts.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/FirmwareTransfer.h"

#include "support/FakeEngineHost.h"
#include "support/FakeUserPrompts.h"
#include "support/MessageBoxRecorder.h"
#include "support/NetworkCardRig.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using namespace test;
using Bytes = std::vector<std::uint8_t>;

// The network method on the host's end of a veth pair whose other end serves one virtual card.
class RigInterfaces : public InterfaceFactory {
public:
    explicit RigInterfaces(std::string adapter) : m_Adapter(std::move(adapter)) {}
    std::unique_ptr<CBaseIntf> Create(int method) override
    {
        // Any other method gets no interface, so the engine can only run over the network.
        if (method != MethodNetwork)
            return nullptr;
        return std::make_unique<CNetworkIntf>(std::make_shared<OneAdapterPacketDriver>(m_Adapter));
    }

private:
    std::string m_Adapter;
};

// Update Firmware in the network method with the real TFTP dialog, filled in and confirmed by a
// script as a user would: the start command on the wire, byte for byte.
TEST(FirmwareTftpWire, StartCommandReachesTheCardAsTyped)
{
    NetworkCardRig rig(1);
    if (!rig.ok())
        GTEST_SKIP() << rig.error();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Options are global, so they are reset both before and after the test. With AutoDiscover off,
    // cards are found only through the explicit discover call below.
    Options() = {};
    Options().AutoDiscover = false;
    FakeEngineHost host;
    FakeUserPrompts prompts;
    RigInterfaces interfaces(rig.Namespace().hostInterface());
    const CSettings settings(dir.path().toStdString());
    Engine engine(host, prompts, interfaces, settings);
    CFirmwarePrompts firmware(settings, nullptr, host);
    firmware.Register(prompts.Dialogs());
    MessageBoxRecorder boxes;
    boxes.QueueAnswers({IdYes}); // the caution

    engine.Start();
    ASSERT_EQ(engine.Method(), MethodNetwork);
    engine.ListActions().OnDiscoverCards();
    ASSERT_TRUE(host.RunUntil([&] { return !engine.Cards().Empty(); }, 10s));
    const CCommId card = rig.CardCommIds()[0];
    engine.ListActions().OnSelectionChanged(UnitKeyOf(card));

    CardSideSniffer sniffer(rig.Namespace());
    // Runs once OnUpdateFirmware has entered the modal dialog's event loop, then fills in the
    // dialog and starts the transfer as a user would.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("serverAddressEdit")->setText("10.0.0.7");
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText("fw.bin");
        dialog->findChild<QPushButton*>("startTransferButton")->click();
    });
    engine.Part<FirmwareTransfer>()->OnUpdateFirmware();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "Caution!");

    const std::vector<Bytes> frames = sniffer.Frames(1);
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& frame = frames[0];
    const auto& mac = card.Address();
    // The frame is addressed to the card's MAC address.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), Bytes(mac.begin(), mac.end()));
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.begin() + 14), (Bytes{0x88, 0xB5}));
    const Bytes payload{10, 0, 0, 7, 'f', 'w', '.', 'b', 'i', 'n', 0};
    Bytes message;
    // The sequence number is read from the captured frame, so the expected message matches
    // whatever number the engine used.
    BuildWnmpMessage(WNMP_TFTPSTART, WnmpSequence({frame.data() + 14, frame.size() - 14}), payload, message);
    // The length is checked first because the frame can be longer than the message.
    ASSERT_GE(frame.size(), 14 + message.size());
    EXPECT_EQ(Bytes(frame.begin() + 14, frame.begin() + 14 + std::ptrdiff_t(message.size())), message);
    // The typed server address is stored under key index 1.
    EXPECT_EQ(settings.Read(setting::TftpServerIP[1]), "10.0.0.7");

    // The card takes the request and reports it ("#0008").
    ASSERT_TRUE(host.RunUntil([&] {
        const auto& lines = engine.History().Lines(UnitKeyOf(card));
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.ends_with("#0008 TFTP transfer request received");
        });
    }, 10s));
    engine.Shutdown();
    // Reset so that later tests do not inherit these options.
    Options() = {};
}

} // namespace
} // namespace kolvra
