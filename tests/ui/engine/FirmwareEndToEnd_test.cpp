#include "ui/main/engine/FirmwareTransfer.h"

#include "protocol/TextReceiver.h"
#include "sim/SerialCarrier.h"
#include "sim/card/VirtualFirmware.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/CardBehindFakePort.h"
#include "support/DirectImages.h"
#include "support/FakeSerialPortProvider.h"
#include "support/FirmwareSeams.h"
#include "support/MediaInterfaces.h"
#include "ui/engine/EngineFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using namespace test;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kSlot = "virtual:fw-end-to-end";
constexpr FirmwareVersion kNewVersion{1, 20};

VirtualCardSettings QuickCard()
{
    return DefaultVirtualCardSettings(1); // an 11 Mbit card with local firmware updates
}

void ShortenRestarts(CVirtualCard& card)
{
    card.Timing().restartQuiet = 100ms;
    card.Timing().associateDelay = 50ms;
    card.Timing().flashWrite = 100ms;
}

// A local update of a 512 KiB image, from Update Firmware to the card listed again with the
// version the image names; the virtual card checks every block's number and the whole image.
class FirmwareEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Options() = {};
        Options().AutoDiscover = false;
        seams.Register(prompts.Dialogs());
        interfaces.pcmciaDevice = kSlot;
        UseImage(524288);
    }
    void TearDown() override
    {
        CVirtualPcmciaDevice::Unregister(kSlot);
        Options() = {};
    }

    // The firmware file the update sends: an image of size bytes announcing kNewVersion.
    void UseImage(std::size_t size)
    {
        Bytes body(size - kVirtualFirmwareTrailerSize);
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = std::uint8_t(i * 7 + (i >> 9));
        image = MakeVirtualFirmware(body, kNewVersion);
        imagePath = dir.filePath("fw120.bin").toStdString();
        WriteFile(imagePath, image);
    }

    const CUnit* OnlyCard()
    {
        return engine.Cards().Units().size() == 1 ? &engine.Cards().Units().front() : nullptr;
    }

    // Runs the method, discovers the card, updates it and waits until it is listed again with
    // the new version.
    void UpdateThrough(int method)
    {
        engine.Start();
        engine.Methods().OnMethodClicked(method);
        ASSERT_EQ(engine.Method(), method);
        engine.ListActions().OnDiscoverCards();
        ASSERT_TRUE(host.RunUntil([&] { return OnlyCard() != nullptr; }, 15s)) << "card not discovered";
        ASSERT_EQ(OnlyCard()->m_Version, (FirmwareVersion{1, 12}));

        seams.choice = FirmwareFileChoice{false, imagePath};
        engine.Part<FirmwareTransfer>()->OnUpdateFirmware();
        ASSERT_TRUE(host.RunUntil([&] { return host.TimerArmed(ID_TIMER_REQUERY) && !engine.Part<FirmwareTransfer>()->Transferring(); }, 300s))
            << "transfer did not end";
        EXPECT_TRUE(prompts.Boxes().empty());
        EXPECT_EQ(seams.progressPos, int(image.size()));
        EXPECT_FALSE(seams.progressOpen);

        // The card writes its flash and restarts; the re-discovery 4500 ms later finds it so.
        std::this_thread::sleep_for(400ms); // the card's own restart, in its real time
        host.Advance(4500ms);
        ASSERT_TRUE(host.RunUntil([&] { return OnlyCard() != nullptr && OnlyCard()->m_Version == kNewVersion; }, 15s))
            << "card not listed with its new firmware";
    }

    QTemporaryDir dir;
    LogCapture log{1};
    FakeEngineHost host;
    FakeUserPrompts prompts;
    MediaInterfaces interfaces;
    FakeFirmwareSeams seams;
    Engine engine{host, prompts, interfaces, CSettings(dir.path().toStdString())};
    Bytes image;
    std::string imagePath;
};

TEST_F(FirmwareEndToEndTest, LocalUpdateOverTheRuzudUrivivaMethodOnAPty)
{
    CSerialCarrier carrier(QuickCard());
    if (!carrier.CreatePty())
        GTEST_SKIP() << "no pseudo-terminal for the virtual card: " << carrier.Error();
    carrier.WithCard(ShortenRestarts);
    ASSERT_TRUE(carrier.Start()) << carrier.Error();
    interfaces.serialDevice = carrier.DevicePath();
    UpdateThrough(MethodPck);
    EXPECT_TRUE(carrier.WithCard([](CVirtualCard& card) { return card.FirmwareImage(); }) == image);
    engine.Shutdown();
}

// The card restarts with the last block and halts its host interface; the interface is brought
// back and the last acknowledgement still arrives.
TEST_F(FirmwareEndToEndTest, LocalUpdateOverThePcmciaMethodOnTheVirtualSlot)
{
    auto slot = std::make_shared<CVirtualPcmciaDevice>();
    slot->RunVirtualCard(QuickCard());
    slot->WithCard(ShortenRestarts);
    CVirtualPcmciaDevice::Register(kSlot, slot);
    UpdateThrough(MethodPcmcia);
    Bytes received;
    slot->WithCard([&](CVirtualCard& card) { received = card.FirmwareImage(); });
    EXPECT_TRUE(received == image);
    engine.Shutdown();
}

// How the host drove the line for its commands, in order: "RTS+" and "RTS-" for RTS raised and
// dropped, "break" for each break, and for each write the code of the command it carried, with
// the sequence number of a firmware block ("AE 2"). From the first command on.
std::vector<std::string> CommandLine(const std::vector<SerialEventRecord>& events)
{
    std::vector<std::string> line;
    CTextReceiver decoder("CommandLine");
    for (const SerialEventRecord& event : events) {
        if (event.kind == SerialEvent::Rts && (event.on || !line.empty()))
            line.push_back(event.on ? "RTS+" : "RTS-");
        else if (event.kind == SerialEvent::Break && event.on)
            line.push_back("break");
        else if (event.kind == SerialEvent::Write)
            decoder.Receive(event.bytes, [&](WnmpBytes message) {
                char text[16];
                const unsigned code = WnmpCommand(message);
                if (code == WNMP_FWDATA)
                    std::snprintf(text, sizeof text, "%02X %u", code, unsigned(WnmpSequence(message)));
                else
                    std::snprintf(text, sizeof text, "%02X", code);
                line.push_back(text);
            });
    }
    return line;
}

// The direct method sends the blocks in continuous mode: RTS raised once and held from the
// first block to the last, a break before each block, and the last block (and everything after
// it) out of continuous mode again, with RTS dropped after it.
TEST_F(FirmwareEndToEndTest, LocalUpdateOverTheDirectMethodSendsTheBlocksInContinuousMode)
{
    UseImage(1300); // blocks of 512, 512 and 276 bytes; each command costs a break of 200 ms
    auto ports = std::make_shared<FakeSerialPortProvider>();
    CardBehindFakePort card(ports->AddPort("COM1"), QuickCard());
    card.WithCard(ShortenRestarts);
    interfaces.serialPorts = ports;
    UpdateThrough(MethodDirect);
    EXPECT_TRUE(card.WithCard([](CVirtualCard& c) { return c.FirmwareImage(); }) == image);
    engine.Shutdown();

    std::vector<std::string> line = CommandLine(ports->Port("COM1")->Events());
    ASSERT_GE(line.size(), 20u) << ::testing::PrintToString(line);
    line.resize(20); // the re-discovery's query is the last command looked at
    EXPECT_THAT(line, ::testing::ElementsAre("RTS+", "break", "A7", "RTS-",                    // discovery
                                             "RTS+", "break", "AA", "RTS-",                    // start
                                             "RTS+", "break", "AE 1", "break", "AE 2",          // continuous
                                             "break", "AE 3", "RTS-",                          // last block
                                             "RTS+", "break", "A7", "RTS-"));                  // re-discovery
}

} // namespace
} // namespace kolvra
