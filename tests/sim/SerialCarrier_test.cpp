/*
 * Runs the virtual card behind a CSerialCarrier on a pseudo-terminal and talks to it as a host
 * through a TextHostLine opened by the device's path, so each check crosses the real framing and
 * line. StartCard fixes the order: create the carrier, create the PTY, shorten the card's timings
 * through WithCard, start it, and only then open the host line. Exchange sends one request and
 * expects its reply to be the next message, and ExpectSilence checks that nothing arrives within a
 * wait. WithCard runs a callable on the card and returns what it returns, which lets a test read
 * card state such as the firmware image. The tests cover discovery, configuration writes and
 * reset, firmware blocks, fault switches, the unlock mode and a host reopening the port.
 */
#include "sim/SerialCarrier.h"

#include "protocol/ConfigChecksum.h"
#include "protocol/UnlockSequence.h"
#include "sim/card/VirtualFirmware.h"
#include "support/TextHostLine.h"
#include "support/WnmpRequests.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using test::TextHostLine;
using Bytes = std::vector<std::uint8_t>;
using test::WnmpRequest;

// Copies the payload view into an owned vector so it can be compared and kept after the message
// goes away.
Bytes PayloadOf(const Bytes& message)
{
    WnmpBytes payload = WnmpPayload(message);
    return {payload.begin(), payload.end()};
}

// A card on a pseudo-terminal that the carrier created, and the host's end of that line.
class SerialCarrierTest : public ::testing::Test {
protected:
    void StartCard(const VirtualCardSettings& settings)
    {
        carrier = std::make_unique<CSerialCarrier>(settings);
        ASSERT_TRUE(carrier->CreatePty()) << carrier->Error();
        // Short restart, association and flash timings keep reset and firmware tests from waiting
        // long for announcements.
        carrier->WithCard([](CVirtualCard& card) {
            card.Timing().restartQuiet = 200ms;
            card.Timing().associateDelay = 100ms;
            card.Timing().flashWrite = 100ms;
        });
        ASSERT_TRUE(carrier->Start());
        // The host opens the device by the path the carrier reports, as it would open a serial
        // port.
        host = std::make_unique<TextHostLine>(carrier->DevicePath());
        ASSERT_TRUE(host->isOpen());
    }

    // The reply to one request, which must be the next thing on the line.
    Bytes Exchange(const Bytes& request)
    {
        // ASSERT cannot return from a helper that returns a value, so failures are recorded with
        // EXPECT and an empty vector is returned for later checks to fail on.
        EXPECT_TRUE(host->send(request));
        auto reply = host->next();
        EXPECT_TRUE(reply.has_value()) << "no reply to " << std::hex << WnmpCommand(request);
        return reply.value_or(Bytes{});
    }

    // Nothing arrives within a wait far longer than the card needs to answer.
    void ExpectSilence(int milliseconds = 400)
    {
        auto unexpected = host->next(milliseconds);
        // The text after << is only evaluated when the expectation fails, that is when a message
        // did arrive, so the dereference has a value.
        EXPECT_FALSE(unexpected.has_value()) << "command " << std::hex << WnmpCommand(*unexpected);
    }

    std::unique_ptr<CSerialCarrier> carrier;
    std::unique_ptr<TextHostLine> host;
};

TEST_F(SerialCarrierTest, DiscoveryReadsBackTheConfiguredCard)
{
    VirtualCardSettings settings = DefaultVirtualCardSettings(0);
    settings.mac = {0x02, 0x5A, 0xC1, 0x0A, 0x0B, 0x0C};
    settings.ip = {192, 168, 40, 2};
    settings.name = "PTY-CARD";
    StartCard(settings);

    Bytes reply = Exchange(WnmpRequest(WNMP_REQSTATUS, 1));
    ASSERT_EQ(WnmpCommand(reply), WNMP_SENDSTATUS);
    EXPECT_EQ(WnmpSequence(reply), 1);
    Bytes payload = PayloadOf(reply);
    StatusRecord status;
    // Store returns how many bytes it took; anything other than the full record size means the
    // reply was the wrong length.
    ASSERT_EQ(status.Store(payload.data(), payload.size()), int(kStatusRecordSize));
    EXPECT_EQ(status.Get<Status::CardType>(), 0);
    EXPECT_EQ(status.Get<Status::CardMacAddr>(), settings.mac);
    EXPECT_EQ(status.Get<Status::CardIpAddr>(), settings.ip);
    EXPECT_EQ(status.Get<Status::CardName>(), "PTY-CARD");
    FirmwareVersion version;
    status.ReadVersion(version);
    // The test expects the default type 0 settings to report firmware 4.44.
    EXPECT_EQ(version, (FirmwareVersion{4, 44}));
}

TEST_F(SerialCarrierTest, ConfigurationReadWriteAndReset)
{
    StartCard(DefaultVirtualCardSettings(1));
    Bytes read = Exchange(WnmpRequest(WNMP_GETCFG, 2));
    ASSERT_EQ(WnmpCommand(read), WNMP_SENDCFG);
    Bytes record = PayloadOf(read);
    ASSERT_EQ(record.size(), kCardConfigSize);

    ConfigBlock changed;
    // Starts from the record the card sent, so only the name and IP address change.
    changed.StoreBasicRecord(record.data(), record.size());
    changed.Set<CardConfig::UnitName>("WRITTEN");
    changed.Set<CardConfig::LocalIpAddr>({10, 20, 30, 40});
    Bytes written(changed.Data(), changed.Data() + kCardConfigSize);
    Bytes withChecksum = written;
    // The card takes the record followed by one checksum byte; its acknowledgement carries the
    // record without that byte.
    withChecksum.push_back(ConfigChecksum(written.data(), written.size()));
    Bytes ack = Exchange(WnmpRequest(WNMP_SETCFG, 3, withChecksum));
    ASSERT_EQ(WnmpCommand(ack), WNMP_SETCFGACK);
    EXPECT_EQ(WnmpSequence(ack), 3);
    EXPECT_EQ(PayloadOf(ack), written);

    ASSERT_TRUE(host->send(WnmpRequest(WNMP_RESET, 4)));
    // After a reset the card sends two run-time messages unasked, and they must arrive in this
    // order before any reply.
    for (const char* expected : {"#0001", "#0002"}) {
        auto runTime = host->next();
        ASSERT_TRUE(runTime.has_value()) << expected;
        EXPECT_EQ(WnmpCommand(*runTime), WNMP_INFO);
        Bytes text = PayloadOf(*runTime);
        EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    }
    // The status after the restart shows the written name and address, because written settings
    // are used from the next start.
    Bytes status = PayloadOf(Exchange(WnmpRequest(WNMP_REQSTATUS, 5)));
    StatusRecord after;
    after.Store(status.data(), status.size());
    EXPECT_EQ(after.Get<Status::CardName>(), "WRITTEN");
    EXPECT_EQ(after.Get<Status::CardIpAddr>(), (Ipv4Address{10, 20, 30, 40}));
}

TEST_F(SerialCarrierTest, FirmwareOf700BytesIsAcknowledgedBlockByBlock)
{
    StartCard(DefaultVirtualCardSettings(1));
    // The body is sized so that body and trailer make 700 bytes, sent as a 512-byte block and a
    // 188-byte block.
    Bytes body(700 - kVirtualFirmwareTrailerSize);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = std::uint8_t(i ^ 0x5A);
    Bytes image = MakeVirtualFirmware(body, {1, 20});

    EXPECT_EQ(WnmpCommand(Exchange(WnmpRequest(WNMP_TFTPSTART, 9))), WNMP_FWACK);
    // A block shorter than 512 bytes ends the transfer.
    Bytes first(image.begin(), image.begin() + 512);
    Bytes last(image.begin() + 512, image.end());
    Bytes ack1 = Exchange(WnmpRequest(WNMP_FWDATA, 1, first));
    EXPECT_EQ(WnmpCommand(ack1), WNMP_FWACK);
    EXPECT_EQ(WnmpSequence(ack1), 1);
    Bytes ack2 = Exchange(WnmpRequest(WNMP_FWDATA, 2, last));
    EXPECT_EQ(WnmpCommand(ack2), WNMP_FWACK);
    EXPECT_EQ(WnmpSequence(ack2), 2);

    // WithCard hands back the lambda's result, here the image the card stored.
    EXPECT_EQ(carrier->WithCard([](CVirtualCard& card) { return card.FirmwareImage(); }), image);
    // After writing its flash the card starts again and announces itself with a WNMP_INFO message.
    auto restarted = host->next();
    ASSERT_TRUE(restarted.has_value());
    EXPECT_EQ(WnmpCommand(*restarted), WNMP_INFO);
}

// The fault switches work through the whole line: what the card does wrong reaches the host.
TEST_F(SerialCarrierTest, FaultsReachTheHost)
{
    StartCard(DefaultVirtualCardSettings(1));
    // One dropped reply: the first request gets nothing and the next one is answered normally.
    carrier->WithCard([](CVirtualCard& card) { card.Faults().dropReplies = 1; });
    ASSERT_TRUE(host->send(WnmpRequest(WNMP_REQSTATUS, 1)));
    ExpectSilence();
    EXPECT_EQ(WnmpSequence(Exchange(WnmpRequest(WNMP_REQSTATUS, 2))), 2);

    // Each counted fault is switched on once through a pointer to member, spoils one reply and
    // then runs out, so the following exchange succeeds.
    for (auto fault : {&VirtualCardFaults::corruptFramings, &VirtualCardFaults::wrongLengths}) {
        carrier->WithCard([fault](CVirtualCard& card) { card.Faults().*fault = 1; });
        ASSERT_TRUE(host->send(WnmpRequest(WNMP_REQSTATUS, 3)));
        ExpectSilence(); // the host's receiver rejected the reply
        EXPECT_EQ(WnmpSequence(Exchange(WnmpRequest(WNMP_REQSTATUS, 4))), 4);
    }

    // A 1500 ms delay: nothing within 300 ms, but the reply still comes within 10 s.
    carrier->WithCard([](CVirtualCard& card) { card.Faults().replyDelay = 1500ms; });
    ASSERT_TRUE(host->send(WnmpRequest(WNMP_REQSTATUS, 5)));
    ExpectSilence(300);
    auto late = host->next(10000);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(WnmpSequence(*late), 5);
}

TEST_F(SerialCarrierTest, UrivivaModeAnswersOnlyAfterTheUnlockSequence)
{
    carrier = std::make_unique<CSerialCarrier>(DefaultVirtualCardSettings(0));
    ASSERT_TRUE(carrier->CreatePty());
    // The unlock requirement is set between CreatePty and Start.
    carrier->RequireUnlock(true);
    ASSERT_TRUE(carrier->Start());
    host = std::make_unique<TextHostLine>(carrier->DevicePath());

    ASSERT_TRUE(host->send(WnmpRequest(WNMP_REQSTATUS, 1)));
    // Until the unlock bytes arrive, framed requests go unanswered.
    ExpectSilence();
    const UnlockSequenceBytes unlock = UnlockSequence();
    // The unlock bytes are sent raw, without the text framing that send applies.
    ASSERT_TRUE(host->sendRaw(Bytes(unlock.begin(), unlock.end())));
    EXPECT_EQ(WnmpCommand(Exchange(WnmpRequest(WNMP_REQSTATUS, 2))), WNMP_SENDSTATUS);
}

// The host may close and open the port as often as it likes (each interface start does).
TEST_F(SerialCarrierTest, HostReopensTheLine)
{
    StartCard(DefaultVirtualCardSettings(1));
    for (std::uint16_t round = 1; round <= 3; ++round) {
        // Assigning the new line constructs it before the old one is destroyed, so each round
        // opens the device while the previous host end is still open, then closes the old end.
        host = std::make_unique<TextHostLine>(carrier->DevicePath());
        ASSERT_TRUE(host->isOpen());
        EXPECT_EQ(WnmpSequence(Exchange(WnmpRequest(WNMP_REQSTATUS, round))), round);
    }
    // Repeated opening and closing of the host end must leave the carrier working.
    EXPECT_TRUE(carrier->Healthy());
}

} // namespace
} // namespace kolvra
