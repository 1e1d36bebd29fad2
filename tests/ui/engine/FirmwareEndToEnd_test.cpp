#include "ui/main/engine/FirmwareTransfer.h"

#include "sim/SerialCarrier.h"
#include "sim/card/VirtualFirmware.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/DirectImages.h"
#include "support/FirmwareSeams.h"
#include "support/MediaInterfaces.h"
#include "ui/engine/EngineFixture.h"

#include <gtest/gtest.h>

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
        Bytes body(524288 - kVirtualFirmwareTrailerSize);
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = std::uint8_t(i * 7 + (i >> 9));
        image = MakeVirtualFirmware(body, kNewVersion);
        imagePath = dir.filePath("fw120.bin").toStdString();
        WriteFile(imagePath, image);
    }
    void TearDown() override { Options() = {}; }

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

} // namespace
} // namespace kolvra
