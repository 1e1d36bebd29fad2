/*
 * Drives a CVirtualCard directly, without any line, by handing it requests with Receive at a
 * simulated time and taking what it has due with TakeDue and NextDue, so every timed phase is
 * checked at exact moments. Each output carries the message and flags such as a run-time code, its
 * prefix and a corrupt-framing mark. Parameterised suites check the status identity, which
 * requests each card type and firmware version answers, and the run-time messages of TFTP
 * transfers. Fixture tests cover configuration writes, the reset sequence, local firmware updates,
 * the SAR test, statistics, expansion information and each fault switch. Settings written by the
 * host take effect only at the card's next start.
 */
#include "sim/card/VirtualCard.h"

#include "protocol/ConfigChecksum.h"
#include "protocol/ExpansionInfo.h"
#include "protocol/StatsRecord.h"
#include "sim/card/VirtualFirmware.h"
#include "support/WnmpRequests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using Time = CVirtualCard::Time;
using Bytes = std::vector<std::uint8_t>;
using test::WnmpExtRequest;
using test::WnmpRequest;

// The payload of a plain reply; ExtDataOf gives the data after the sub-command of a WNMP_EXT
// reply.
Bytes PayloadOf(const VirtualCardOutput& output)
{
    WnmpBytes payload = WnmpPayload(output.message);
    return {payload.begin(), payload.end()};
}

Bytes ExtDataOf(const VirtualCardOutput& output)
{
    WnmpBytes data = WnmpExtData(output.message);
    return {data.begin(), data.end()};
}

// The codes of the run-time messages among outputs, in order.
std::vector<unsigned> RunTimeCodes(const std::vector<VirtualCardOutput>& outputs)
{
    // Outputs with a zero code are plain replies and are left out.
    std::vector<unsigned> codes;
    for (const auto& output : outputs) {
        if (output.runTimeCode != 0)
            codes.push_back(output.runTimeCode);
    }
    return codes;
}

VirtualCardSettings Settings(std::uint8_t type, std::uint8_t major, std::uint8_t minor)
{
    VirtualCardSettings settings = DefaultVirtualCardSettings(type);
    settings.firmwareMajor = major;
    settings.firmwareMinor = minor;
    return settings;
}

// A card with short, distinct timings so that each phase of a restart can be told apart.
class VirtualCardTest : public ::testing::Test {
protected:
    explicit VirtualCardTest(VirtualCardSettings settings = DefaultVirtualCardSettings(1))
        : card(settings)
    {
        // The reset test shows the first two values as the quiet time and the associate delay: a
        // reset at 1000 ms announces at 1100 ms and again at 1150 ms.
        card.Timing() = {100ms, 50ms, 300ms, 200ms, 1000ms};
    }

    // Sends a request at `at` and returns what the card has due at the same moment.
    std::vector<VirtualCardOutput> Ask(const Bytes& request, Time at = 0ms)
    {
        // Only outputs due by `at` are returned; later ones stay queued for TakeDue or Collect.
        card.Receive(request, at);
        return card.TakeDue(at);
    }

    // Everything the card sends from `from` until `until`, in order.
    std::vector<VirtualCardOutput> Collect(Time until)
    {
        std::vector<VirtualCardOutput> all;
        // Takes the outputs of each due time in turn and stops at the first time after `until` or
        // when nothing is queued.
        while (auto due = card.NextDue()) {
            if (*due > until)
                break;
            for (auto& output : card.TakeDue(*due))
                all.push_back(std::move(output));
        }
        return all;
    }

    // A basic record with a new IP address and unit name, followed by its checksum.
    Bytes ChangedBasicRecord(const Ipv4Address& ip, const char* name)
    {
        // Starting from the card's own configuration keeps every other field unchanged; the record
        // ends with its checksum byte.
        ConfigBlock changed = card.Config();
        changed.Set<CardConfig::LocalIpAddr>(ip);
        changed.Set<CardConfig::UnitName>(name);
        Bytes record;
        changed.RecordWithChecksum(ConfigRecordKind::Basic, record);
        return record;
    }

    CVirtualCard card;
};

struct StatusCase {
    VirtualCardSettings settings;
};

class VirtualCardStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(VirtualCardStatus, DiscoveryAnswersWithTheConfiguredIdentity)
{
    const VirtualCardSettings& settings = GetParam().settings;
    CVirtualCard card(settings);
    // An unusual sequence number makes sure the reply echoes the request's and does not use its
    // own.
    card.Receive(WnmpRequest(WNMP_REQSTATUS, 0x1234), 0ms);
    auto outputs = card.TakeDue(0ms);

    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(WnmpCommand(outputs[0].message), WNMP_SENDSTATUS);
    EXPECT_EQ(WnmpSequence(outputs[0].message), 0x1234);
    Bytes payload = PayloadOf(outputs[0]);
    StatusRecord status;
    ASSERT_EQ(status.Store(payload.data(), payload.size()), int(kStatusRecordSize));
    EXPECT_EQ(status.Get<Status::CardType>(), settings.type);
    EXPECT_EQ(status.Get<Status::CardMacAddr>(), settings.mac);
    EXPECT_EQ(status.Get<Status::CardIpAddr>(), settings.ip);
    EXPECT_EQ(status.Get<Status::CardName>(), settings.name);
    // The test expects a non-zero marker field in the status record.
    EXPECT_NE(status.Get<Status::Marker>(), 0);
    EXPECT_THAT(std::string(status.Get<Status::FirmwareVersionText>()), ::testing::HasSubstr("."));
    FirmwareVersion version;
    // The test expects ReadVersion to return 2 for these cards.
    EXPECT_EQ(status.ReadVersion(version), 2);
    EXPECT_EQ(version, (FirmwareVersion{settings.firmwareMajor, settings.firmwareMinor}));
}

VirtualCardSettings Named(VirtualCardSettings settings, MacAddress mac, Ipv4Address ip, const char* name)
{
    settings.mac = mac;
    settings.ip = ip;
    settings.name = name;
    return settings;
}

// The cards differ in type, version, address and name, including a 15-character name and a
// one-character one.
INSTANTIATE_TEST_SUITE_P(
    Cards, VirtualCardStatus,
    ::testing::Values(
        StatusCase{Named(Settings(0, 4, 44), {0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56}, {192, 168, 7, 9}, "KIOSK-7")},
        StatusCase{Named(Settings(1, 1, 12), {0x02, 0x5A, 0xC1, 0, 0, 1}, {10, 0, 0, 101}, "SIMCARD")},
        StatusCase{Named(Settings(0, 5, 1), {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {1, 2, 3, 4}, "FIFTEEN-CHARS-X")},
        StatusCase{Named(Settings(1, 1, 9), {0x02, 0x5A, 0xC1, 0xFF, 0xFF, 0xFE}, {172, 16, 0, 1}, "A")}));

// Which requests a card answers depends on its firmware's features; requests it does not support
// and codes a card only sends go unanswered.
struct AnswerCase {
    const char* name;
    std::uint8_t type, major, minor;
    Bytes request;
    std::uint16_t replyCommand;   // 0: no answer
    std::uint16_t replySub;       // for WNMP_EXT replies
    std::size_t replyPayloadSize; // for WNMP_EXT: data after the sub-command
};

class VirtualCardAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(VirtualCardAnswers, AnswerFollowsTheFirmwareFeatures)
{
    const AnswerCase& c = GetParam();
    CVirtualCard card(Settings(c.type, c.major, c.minor));
    card.Receive(c.request, 0ms);
    auto outputs = card.TakeDue(0ms);
    // A zero reply command means nothing is sent now and nothing is queued for later, which
    // NextDue confirms.
    if (c.replyCommand == 0) {
        EXPECT_TRUE(outputs.empty());
        EXPECT_FALSE(card.NextDue().has_value());
        return;
    }
    ASSERT_EQ(outputs.size(), 1u);
    const Bytes& reply = outputs[0].message;
    EXPECT_TRUE(IsValidWnmpMessage(reply));
    EXPECT_EQ(WnmpCommand(reply), c.replyCommand);
    EXPECT_EQ(WnmpSequence(reply), WnmpSequence(c.request));
    if (c.replyCommand == WNMP_EXT) {
        EXPECT_EQ(WnmpSubCommand(reply), c.replySub);
        EXPECT_EQ(WnmpExtData(reply).size(), c.replyPayloadSize);
    } else {
        EXPECT_EQ(WnmpPayload(reply).size(), c.replyPayloadSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Features, VirtualCardAnswers,
    ::testing::Values(
        AnswerCase{"FhConfig", 0, 4, 44, WnmpRequest(WNMP_GETCFG, 3), WNMP_SENDCFG, 0, 128},
        AnswerCase{"DsConfig", 1, 1, 12, WnmpRequest(WNMP_GETCFG, 3), WNMP_SENDCFG, 0, 128},
        AnswerCase{"FhStats444", 0, 4, 44, WnmpRequest(WNMP_REQSTATS, 4), WNMP_SENDSTATS, 0, 88},
        AnswerCase{"FhStats445", 0, 4, 45, WnmpRequest(WNMP_REQSTATS, 4), 0, 0, 0},
        AnswerCase{"DsStats", 1, 1, 12, WnmpRequest(WNMP_REQSTATS, 4), 0, 0, 0},
        AnswerCase{"DsExtConfig", 1, 1, 12, WnmpExtRequest(EXT_WNMP_REQCFG, 5), WNMP_EXT, EXT_WNMP_SENDCFG, 541},
        AnswerCase{"FhExtConfig", 0, 4, 44, WnmpExtRequest(EXT_WNMP_REQCFG, 5), 0, 0, 0},
        AnswerCase{"DsExpansion112", 1, 1, 12, WnmpExtRequest(EXT_WNMP_REQSTATUS, 6), WNMP_EXT, EXT_WNMP_SENDSTATS, 3 * kExpansionEntrySize},
        AnswerCase{"DsExpansion111", 1, 1, 11, WnmpExtRequest(EXT_WNMP_REQSTATUS, 6), 0, 0, 0},
        AnswerCase{"FhLocalUpdate449", 0, 4, 49, WnmpRequest(WNMP_TFTPSTART, 7), WNMP_FWACK, 0, 0},
        AnswerCase{"FhLocalUpdate455", 0, 4, 55, WnmpRequest(WNMP_TFTPSTART, 7), 0, 0, 0},
        AnswerCase{"DsLocalUpdate111", 1, 1, 11, WnmpRequest(WNMP_TFTPSTART, 7), 0, 0, 0},
        AnswerCase{"ReplyCodeIgnored", 1, 1, 12, WnmpRequest(WNMP_SENDCFG, 8, Bytes(128)), 0, 0, 0},
        AnswerCase{"UnknownCodeIgnored", 1, 1, 12, WnmpRequest(0x00C1, 8), 0, 0, 0},
        AnswerCase{"FwDataWithoutStart", 1, 1, 12, WnmpRequest(WNMP_FWDATA, 9, Bytes(512)), 0, 0, 0},
        AnswerCase{"StatsClearNotBuilt", 0, 4, 44, WnmpRequest(WNMP_CLRSTATS, 9), 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualCardTest, ExtendedConfigurationIsTheFullRecordOfItsType)
{
    auto outputs = Ask(WnmpExtRequest(EXT_WNMP_REQCFG, 1));
    ASSERT_EQ(outputs.size(), 1u);
    Bytes data = ExtDataOf(outputs[0]);
    ConfigBlock block;
    // The extended record of this card is 541 bytes, and StoreExtendedRecord must take all of
    // them.
    ASSERT_EQ(block.StoreExtendedRecord(data.data(), data.size()), 541);
    EXPECT_EQ(block.Get<ExtConfig::StructVersion>(), 1);
    // The default command escape and message prefix appear inside the extended record.
    EXPECT_EQ(block.Get<CardConfig::CmdEscape>(), 0x05);
    EXPECT_EQ(block.Get<CardConfig::MsgPrefix>(), '#');
}

TEST_F(VirtualCardTest, BasicWriteIsStoredAndAcknowledgedAsSent)
{
    Bytes record = ChangedBasicRecord({10, 1, 2, 3}, "NEWNAME");
    auto outputs = Ask(WnmpRequest(WNMP_SETCFG, 11, record));

    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(WnmpCommand(outputs[0].message), WNMP_SETCFGACK);
    // The acknowledgement repeats the written record without its checksum byte.
    EXPECT_EQ(PayloadOf(outputs[0]), Bytes(record.begin(), record.end() - 1));
    EXPECT_EQ(card.Config().Get<CardConfig::UnitName>(), "NEWNAME");
    // The extended part of a DS card survives a basic write.
    EXPECT_EQ(card.Config().Get<ExtConfig::StructLength>(), 541);
}

TEST_F(VirtualCardTest, ExtendedWriteIsStoredAndAcknowledgedAsSent)
{
    ConfigBlock changed = card.Config();
    changed.Set<ExtConfig::TxPower>(2);
    changed.Set<ExtConfig::AdHocEnable>(1);
    changed.Set<CardConfig::UnitName>("EXTNAME");
    Bytes record;
    changed.RecordWithChecksum(ConfigRecordKind::Extended, record);

    auto outputs = Ask(WnmpExtRequest(EXT_WNMP_SETCFG, 12, record));
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(WnmpSubCommand(outputs[0].message), EXT_WNMP_SETCFGACK);
    EXPECT_EQ(ExtDataOf(outputs[0]), Bytes(record.begin(), record.end() - 1));
    // The whole configuration, basic and extended fields alike, must equal the block that was
    // written.
    EXPECT_EQ(card.Config(), changed);
}

// A damaged write is not taken; the acknowledgement carries what the card keeps, so the host's
// verification fails instead of the card storing garbage.
TEST_F(VirtualCardTest, DamagedWritesAreRefusedAndAcknowledgedWithTheKeptRecord)
{
    const ConfigBlock before = card.Config();
    Bytes good = ChangedBasicRecord({10, 9, 9, 9}, "BROKEN");
    Bytes badChecksum = good;
    // Flipping one bit of the checksum makes the checksum wrong.
    badChecksum.back() ^= 0x01;
    Bytes noChecksum(good.begin(), good.end() - 1);
    Bytes extended;
    ConfigBlock changed = before;
    changed.Set<ExtConfig::TxPower>(1);
    changed.RecordWithChecksum(ConfigRecordKind::Extended, extended);
    // Dropping the last two bytes removes the checksum and one data byte.
    Bytes extendedShort(extended.begin(), extended.end() - 2);

    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"bad checksum", WnmpRequest(WNMP_SETCFG, 1, badChecksum)},
        {"no checksum", WnmpRequest(WNMP_SETCFG, 2, noChecksum)},
        {"extended cut short", WnmpExtRequest(EXT_WNMP_SETCFG, 3, extendedShort)},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        auto outputs = Ask(request);
        ASSERT_EQ(outputs.size(), 1u);
        Bytes acknowledged = WnmpCommand(request) == WNMP_EXT ? ExtDataOf(outputs[0]) : PayloadOf(outputs[0]);
        // Compares the acknowledgement with the start of the configuration from before any write,
        // over the acknowledgement's length.
        EXPECT_TRUE(std::equal(acknowledged.begin(), acknowledged.end(), before.Data()));
        EXPECT_EQ(card.Config(), before);
    }
}

// An FH card without the passthru command has no manager address to set: it keeps its own, which
// the host's verification deliberately leaves out.
TEST(VirtualCardFh, ManagerAddressIsNotTakenWithoutPassthru)
{
    CVirtualCard card(Settings(0, 4, 44));
    ConfigBlock changed = card.Config();
    changed.Set<CardConfig::ManagerMacAddr>({1, 2, 3, 4, 5, 6});
    changed.Set<CardConfig::Wakeup>(1);
    Bytes record;
    changed.RecordWithChecksum(ConfigRecordKind::Basic, record);

    card.Receive(WnmpRequest(WNMP_SETCFG, 1, record), 0ms);
    auto outputs = card.TakeDue(0ms);
    ASSERT_EQ(outputs.size(), 1u);
    Bytes ack = PayloadOf(outputs[0]);
    // The acknowledgement differs from what was sent because the manager address stayed zero, yet
    // SameBasicConfig still matches and the wakeup flag was taken.
    EXPECT_NE(ack, Bytes(record.begin(), record.end() - 1));
    EXPECT_TRUE(SameBasicConfig(ack, record));
    EXPECT_EQ(card.Config().Get<CardConfig::Wakeup>(), 1);
    EXPECT_EQ(card.Config().Get<CardConfig::ManagerMacAddr>(), (MacAddress{}));
}

TEST_F(VirtualCardTest, ResetGoesQuietThenAnnouncesItselfWithTheWrittenSettings)
{
    Ask(WnmpRequest(WNMP_SETCFG, 1, ChangedBasicRecord({10, 4, 4, 4}, "AFTER")));
    EXPECT_EQ(card.Status().Get<Status::CardIpAddr>(), (Ipv4Address{10, 0, 0, 101}));

    // Reset at 1000 ms: nothing comes at once, a request at 1050 ms is ignored, and nothing is due
    // before 1100 ms.
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_RESET, 2), 1000ms).empty());
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_REQSTATUS, 3), 1050ms).empty()); // deaf while restarting
    EXPECT_TRUE(card.TakeDue(1099ms).empty());

    // At 1100 ms, 100 ms quiet after the reset, comes code 1 with text "#0001"; 50 ms later comes
    // code 2.
    auto started = card.TakeDue(1100ms);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].runTimeCode, 1u);
    EXPECT_EQ(WnmpCommand(started[0].message), WNMP_INFO);
    EXPECT_EQ(PayloadOf(started[0]), Bytes({'#', '0', '0', '0', '1'}));
    EXPECT_EQ(RunTimeCodes(card.TakeDue(1150ms)), std::vector<unsigned>{2});

    auto status = Ask(WnmpRequest(WNMP_REQSTATUS, 4), 1150ms);
    ASSERT_EQ(status.size(), 1u);
    StatusRecord record;
    Bytes payload = PayloadOf(status[0]);
    record.Store(payload.data(), payload.size());
    EXPECT_EQ(record.Get<Status::CardIpAddr>(), (Ipv4Address{10, 4, 4, 4}));
    EXPECT_EQ(record.Get<Status::CardName>(), "AFTER");
    // One reset counts as one restart.
    EXPECT_EQ(card.Restarts(), 1);
}

// The line settings a host writes only change how the card talks after its next start.
TEST_F(VirtualCardTest, QuietFlagEscapeAndPrefixTakeEffectAtTheReset)
{
    ConfigBlock changed = card.Config();
    changed.Set<CardConfig::QuietFlag>(1);
    changed.Set<CardConfig::CmdEscape>(0x02);
    changed.Set<CardConfig::MsgPrefix>('$');
    changed.Set<CardConfig::SerialBaud>(7);
    Bytes record;
    changed.RecordWithChecksum(ConfigRecordKind::Basic, record);
    Ask(WnmpRequest(WNMP_SETCFG, 1, record));
    // Before the reset the card keeps escape 0x05, shows its messages and runs at 19200 baud.
    EXPECT_EQ(card.CommandEscape(), 0x05);
    EXPECT_FALSE(card.RunTimeMessagesHidden());
    EXPECT_EQ(card.SerialBaudRate(), 19200);

    Ask(WnmpRequest(WNMP_RESET, 2), 0ms);
    EXPECT_TRUE(Collect(10s).empty()); // no "#0001" nor "#0002"
    // After the restart the written escape and prefix are in use, messages are hidden, and the
    // test expects baud setting 7 to give 115200.
    EXPECT_EQ(card.CommandEscape(), 0x02);
    EXPECT_EQ(card.MessagePrefix(), '$');
    EXPECT_TRUE(card.RunTimeMessagesHidden());
    EXPECT_EQ(card.SerialBaudRate(), 115200);
}

TEST_F(VirtualCardTest, PrefixChangeShowsInRunTimeMessages)
{
    ConfigBlock changed = card.Config();
    changed.Set<CardConfig::MsgPrefix>('$');
    Bytes record;
    changed.RecordWithChecksum(ConfigRecordKind::Basic, record);
    Ask(WnmpRequest(WNMP_SETCFG, 1, record));
    Ask(WnmpRequest(WNMP_RESET, 2));
    // The restart gives both announcements, and the first one carries the new '$' prefix in its
    // text.
    auto outputs = Collect(10s);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].runTimePrefix, '$');
    EXPECT_EQ(PayloadOf(outputs[0]), Bytes({'$', '0', '0', '0', '1'}));
}

// An image of size bytes in the virtual card's firmware format, for release version.
Bytes FirmwareOf(std::size_t size, FirmwareVersion version)
{
    // The byte pattern depends on the size, so images of different sizes differ throughout.
    Bytes body(size - kVirtualFirmwareTrailerSize);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = std::uint8_t(i * 7 + size);
    return MakeVirtualFirmware(body, version);
}

// The image in blocks of 512 bytes (a shorter or empty last one), numbered from first on.
std::vector<Bytes> BlocksOf(const Bytes& image)
{
    // A 1024-byte image gives 512, 512 and an empty block, 700 gives 512 and 188, 100 gives one
    // block of 100, and 1600 gives 512, 512, 512 and 64. An offset never passes the image size,
    // because the loop only goes on after a full block.
    std::vector<Bytes> blocks;
    for (std::size_t offset = 0;; offset += 512) {
        const std::size_t length = std::min<std::size_t>(512, image.size() - offset);
        blocks.emplace_back(image.begin() + offset, image.begin() + offset + length);
        if (length < 512)
            return blocks;
    }
}

// The trailer as README describes it (bytes made with the README's Python recipe).
TEST(VirtualFirmware, TrailerLayoutIsTheDocumentedOne)
{
    const Bytes image = {0x00, 0x00, 0x00, 0x00, 0x4B, 0x56, 0x46, 0x57, 0x01, 0x14,
                         0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x1F, 0x6C, 0x96, 0x38};
    // Four zero bytes with version 1.20 must give exactly the bytes above.
    EXPECT_EQ(MakeVirtualFirmware(Bytes(4), {1, 20}), image);
    const VirtualFirmwareVerdict verdict = CheckVirtualFirmware(image);
    EXPECT_EQ(verdict.check, VirtualFirmwareCheck::Valid);
    EXPECT_EQ(verdict.version, (FirmwareVersion{1, 20}));
    // Removing the first byte is reported as a wrong length, removing the last as not firmware.
    EXPECT_EQ(CheckVirtualFirmware(Bytes(image.begin() + 1, image.end())).check, VirtualFirmwareCheck::WrongLength);
    EXPECT_EQ(CheckVirtualFirmware(Bytes(image.begin(), image.end() - 1)).check, VirtualFirmwareCheck::NotFirmware);
}

// The image is taken in blocks of 512 bytes; a shorter block (even an empty one) ends it, and
// the card starts again running the version the image names.
TEST_F(VirtualCardTest, LocalFirmwareUpdateAcknowledgesEveryBlock)
{
    // The sizes end in a short block (700), an empty block (1024) and a single short block (100);
    // the minor versions are 0, 24 and 0.
    for (std::size_t size : {700u, 1024u, 100u}) {
        SCOPED_TRACE(size);
        const FirmwareVersion version{2, std::uint8_t(size % 100)};
        Bytes image = FirmwareOf(size, version);
        // Each round starts 10000 time units after the previous restart, so time only moves
        // forward: 0, then 10000, then 20000.
        Time now = Time(card.Restarts() * 10000);
        auto ack = Ask(WnmpRequest(WNMP_TFTPSTART, 1), now);
        ASSERT_EQ(ack.size(), 1u);
        EXPECT_EQ(WnmpCommand(ack[0].message), WNMP_FWACK);
        std::uint16_t sequence = 1;
        for (const Bytes& block : BlocksOf(image)) {
            auto blockAck = Ask(WnmpRequest(WNMP_FWDATA, sequence, block), now);
            ASSERT_EQ(blockAck.size(), 1u);
            EXPECT_EQ(WnmpCommand(blockAck[0].message), WNMP_FWACK);
            EXPECT_EQ(WnmpSequence(blockAck[0].message), sequence);
            ++sequence;
        }
        EXPECT_EQ(card.FirmwareImage(), image);
        // Flash written, then the card starts again with its new image.
        EXPECT_TRUE(Ask(WnmpRequest(WNMP_REQSTATUS, 99), now + 250ms).empty());
        EXPECT_EQ(RunTimeCodes(Collect(now + 5s)), (std::vector<unsigned>{1, 2}));
        EXPECT_EQ(card.Version(), version);
        EXPECT_THAT(card.Status().Get<Status::FirmwareVersionText>(), ::testing::HasSubstr(version.Text()));
    }
}

// A transfer that lost, repeated or reordered a block, or whose bytes were damaged, ends with
// the card's run-time message and no acknowledgement; the card keeps its firmware and listens.
TEST_F(VirtualCardTest, DamagedFirmwareTransferIsReportedAndChangesNothing)
{
    const Bytes image = FirmwareOf(1600, {3, 4}); // blocks of 512, 512, 512, 64
    auto flipped = image;
    flipped[700] ^= 0x10;
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        std::vector<std::uint16_t> sequences;
        // The run-time code each broken transfer must report; all four sequence faults share code
        // 27.
        unsigned code;
    } cases[] = {
        {"LostBlock", {BlocksOf(image)[0], BlocksOf(image)[2], BlocksOf(image)[3]}, {1, 3, 4}, 27},
        {"Reordered", {BlocksOf(image)[1], BlocksOf(image)[0]}, {2, 1}, 27},
        {"Repeated", {BlocksOf(image)[0], BlocksOf(image)[0]}, {1, 1}, 27},
        {"FirstNotOne", {BlocksOf(image)[0]}, {0}, 27},
        {"ByteChanged", BlocksOf(flipped), {1, 2, 3, 4}, 5},
        {"NotFirmware", BlocksOf(Bytes(1000, 0x5A)), {1, 2}, 5},
        {"DataLost", {BlocksOf(image)[0], BlocksOf(image)[2], BlocksOf(image)[3]}, {1, 2, 3}, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra 1000 keeps each case clear of the announcements of earlier restarts.
        Time now = Time(card.Restarts() * 10000 + 1000);
        Ask(WnmpRequest(WNMP_TFTPSTART, 9), now);
        std::vector<unsigned> codes;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            auto outputs = Ask(WnmpRequest(WNMP_FWDATA, c.sequences[i], c.blocks[i]), now);
            // Outside the sequence cases every block but the last must be acknowledged; in the
            // sequence cases the card can stop at a middle block.
            if (i + 1 < c.blocks.size() && c.code != 27) {
                ASSERT_EQ(outputs.size(), 1u);
            }
            for (auto code : RunTimeCodes(outputs))
                codes.push_back(code);
        }
        EXPECT_EQ(codes, std::vector<unsigned>{c.code});
        EXPECT_TRUE(card.FirmwareImage().empty());
        // The card keeps the 1.12 firmware it started with.
        EXPECT_EQ(card.Version(), (FirmwareVersion{1, 12}));
        // The card answers at once, so a broken transfer does not restart it.
        EXPECT_EQ(Ask(WnmpRequest(WNMP_REQSTATUS, 99), now).size(), 1u);
        // The update is over: further blocks are not taken.
        EXPECT_TRUE(Ask(WnmpRequest(WNMP_FWDATA, std::uint16_t(c.sequences.back() + 1), Bytes(10)), now).empty());
    }
}

TEST_F(VirtualCardTest, OversizedFirmwareBlockAbandonsTheUpdate)
{
    Ask(WnmpRequest(WNMP_TFTPSTART, 1));
    // 513 bytes is one more than a block may hold; the card reports code 25 and stops the update.
    auto outputs = Ask(WnmpRequest(WNMP_FWDATA, 1, Bytes(513)));
    EXPECT_EQ(RunTimeCodes(outputs), std::vector<unsigned>{25});
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_FWDATA, 2, Bytes(10))).empty()); // no update running any more
    EXPECT_TRUE(card.FirmwareImage().empty());
}

// The flash write fault: every block is acknowledged, the last one too, and only once the card
// has worked on its flash does it report "#0026"; it keeps its old firmware and answers again.
TEST_F(VirtualCardTest, FlashWriteFailureIsReportedAfterTheLastBlockWasAcknowledged)
{
    // One flash failure is queued, and the counter runs down once it is used.
    card.Faults().flashWriteFailures = 1;
    const Bytes image = FirmwareOf(700, {2, 0});
    Ask(WnmpRequest(WNMP_TFTPSTART, 1));
    std::uint16_t sequence = 1;
    for (const Bytes& block : BlocksOf(image)) {
        auto outputs = Ask(WnmpRequest(WNMP_FWDATA, sequence++, block), 0ms);
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(WnmpCommand(outputs[0].message), WNMP_FWACK);
    }
    // At 150 ms the card is still working on its flash and ignores requests.
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_REQSTATUS, 99), 150ms).empty()); // busy with its flash
    EXPECT_EQ(RunTimeCodes(Collect(5s)), std::vector<unsigned>{26});
    EXPECT_EQ(card.Faults().flashWriteFailures, 0);
    EXPECT_TRUE(card.FirmwareImage().empty());
    EXPECT_EQ(card.Version(), (FirmwareVersion{1, 12}));
    EXPECT_EQ(Ask(WnmpRequest(WNMP_REQSTATUS, 100), 5s).size(), 1u);
}

Bytes TftpPayload(Ipv4Address server, const std::string& file, bool terminated = true)
{
    // Four address bytes, then the file name, then a zero byte unless terminated is false.
    Bytes payload(server.begin(), server.end());
    for (char character : file)
        payload.push_back(std::uint8_t(character));
    if (terminated)
        payload.push_back(0);
    return payload;
}

struct TftpCase {
    const char* name;
    std::uint8_t type, major, minor;
    Ipv4Address cardIp;
    Bytes payload;
    std::vector<unsigned> codes;
};

class VirtualCardTftp : public ::testing::TestWithParam<TftpCase> {};

// The card reports each stage of a TFTP transfer, or why it could not start one.
TEST_P(VirtualCardTftp, RunTimeMessagesTellTheTransfer)
{
    const TftpCase& c = GetParam();
    VirtualCardSettings settings = Settings(c.type, c.major, c.minor);
    settings.ip = c.cardIp;
    CVirtualCard card(settings);
    card.Receive(WnmpRequest(WNMP_TFTPSTART, 1, c.payload), 0ms);
    std::vector<unsigned> codes;
    while (auto due = card.NextDue()) {
        for (const auto& output : card.TakeDue(*due)) {
            EXPECT_EQ(WnmpCommand(output.message), WNMP_INFO);
            codes.push_back(output.runTimeCode);
        }
    }
    EXPECT_EQ(codes, c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, VirtualCardTftp,
    ::testing::Values(
        TftpCase{"Completes", 1, 1, 12, {10, 0, 0, 101}, TftpPayload({10, 1, 2, 3}, "fw.bin"), {8, 6, 21, 1, 2}},
        TftpCase{"SameSubnetWithoutCrossSubnet", 0, 4, 44, {10, 0, 0, 101}, TftpPayload({10, 0, 0, 7}, "a.cmp"), {8, 6, 21, 1, 2}},
        TftpCase{"OtherSubnetWithoutCrossSubnet", 0, 4, 44, {10, 0, 0, 101}, TftpPayload({10, 9, 0, 1}, "a.cmp"), {18}},
        TftpCase{"ServerZero", 1, 1, 12, {10, 0, 0, 101}, TftpPayload({0, 0, 0, 0}, "fw.bin"), {19}},
        TftpCase{"ServerBroadcast", 1, 1, 12, {10, 0, 0, 101}, TftpPayload({255, 255, 255, 255}, "fw.bin"), {19}},
        TftpCase{"EmptyName", 1, 1, 12, {10, 0, 0, 101}, TftpPayload({10, 1, 2, 3}, ""), {19}},
        TftpCase{"NameNotTerminated", 1, 1, 12, {10, 0, 0, 101}, TftpPayload({10, 1, 2, 3}, "fw.bin", false), {19}},
        TftpCase{"BytesAfterTheName", 1, 1, 12, {10, 0, 0, 101}, TftpPayload({10, 1, 2, 3}, std::string("fw.bin\0x", 8), false), {19}},
        TftpCase{"AddressCutShort", 1, 1, 12, {10, 0, 0, 101}, Bytes{10, 1}, {19}},
        TftpCase{"NoLocalAddress", 1, 1, 12, {0, 0, 0, 0}, TftpPayload({10, 1, 2, 3}, "fw.bin"), {24}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualCardTest, SarTestKeepsTheCardDeafForItsMinutes)
{
    // A two-unit test keeps the card deaf through 1999 ms and through its restart; "#0001" follows
    // at 2100 ms, after which the card answers again.
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_SARTEST, 1, {37, 2}), 0ms).empty());
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_REQSTATUS, 2), 1999ms).empty());
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_REQSTATUS, 3), 2099ms).empty()); // restarting after the test
    EXPECT_EQ(RunTimeCodes(card.TakeDue(2100ms)), std::vector<unsigned>{1});
    EXPECT_EQ(Ask(WnmpRequest(WNMP_REQSTATUS, 4), 2100ms).size(), 1u);
}

TEST_F(VirtualCardTest, SarTestWithoutDurationIsNotStarted)
{
    // None of these payloads starts a test, so the card answers the next request at once.
    for (const Bytes& payload : {Bytes{37, 0}, Bytes{37}, Bytes{100, 5}}) {
        EXPECT_TRUE(Ask(WnmpRequest(WNMP_SARTEST, 1, payload)).empty());
        EXPECT_EQ(Ask(WnmpRequest(WNMP_REQSTATUS, 2)).size(), 1u);
    }
}

TEST(VirtualCardFh, StatisticsCountTraffic)
{
    // The card starts at 5000 ms, so at 17500 ms it has run 12500 ms, counted as 12 seconds.
    CVirtualCard card(Settings(0, 4, 44), 5000ms);
    for (std::uint16_t i = 0; i < 3; ++i) {
        card.Receive(WnmpRequest(WNMP_REQSTATUS, i), 6000ms);
        card.TakeDue(6000ms);
    }
    Bytes broken = WnmpRequest(WNMP_REQSTATUS, 9);
    broken.push_back(0xEE); // one byte more than the header says
    card.Receive(broken, 6000ms);
    card.Receive(WnmpRequest(WNMP_REQSTATS, 10), 17500ms);
    auto outputs = card.TakeDue(17500ms);
    ASSERT_EQ(outputs.size(), 1u);
    Bytes payload = PayloadOf(outputs[0]);
    StatsRecord stats;
    ASSERT_EQ(stats.Store(payload.data(), payload.size()), int(kStatsRecordSize));
    EXPECT_EQ(stats.Get<Stats::usSecondsOfOperation>(), 12);
    // Five packets received: three status requests, the broken one and the statistics request.
    // Three replies were sent, and one packet was invalid.
    EXPECT_EQ(stats.Get<Stats::usPacketsReceived>(), 5);
    EXPECT_EQ(stats.Get<Stats::usPacketsTransmitted>(), 3);
    EXPECT_EQ(stats.Get<Stats::usInvalidPackets>(), 1);
}

TEST_F(VirtualCardTest, ExpansionInformationListsTheFirmwareBlocks)
{
    auto outputs = Ask(WnmpExtRequest(EXT_WNMP_REQSTATUS, 1));
    ASSERT_EQ(outputs.size(), 1u);
    Bytes data = ExtDataOf(outputs[0]);
    auto entries = ParseExpansionInfo(data.data(), data.size());
    // The test expects three entries, the second carrying the running version "1.12".
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].Version, "1.12");
}

// Each fault switch changes exactly the outcome it promises, and the counted ones run down.
TEST_F(VirtualCardTest, DropRepliesSilencesTheNextReplies)
{
    // Two drops silence two replies to different commands and the counter runs down to 0.
    card.Faults().dropReplies = 2;
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_REQSTATUS, 1)).empty());
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_GETCFG, 2)).empty());
    EXPECT_EQ(Ask(WnmpRequest(WNMP_REQSTATUS, 3)).size(), 1u);
    EXPECT_EQ(card.Faults().dropReplies, 0);
}

TEST_F(VirtualCardTest, ReplyDelayHoldsRepliesButNotRunTimeMessages)
{
    // The reply to a request at 1000 ms comes at 1300 ms, 300 ms later.
    card.Faults().replyDelay = 300ms;
    EXPECT_TRUE(Ask(WnmpRequest(WNMP_REQSTATUS, 1), 1000ms).empty());
    EXPECT_TRUE(card.TakeDue(1299ms).empty());
    EXPECT_EQ(card.TakeDue(1300ms).size(), 1u);

    Ask(WnmpRequest(WNMP_RESET, 2), 2000ms);
    // With the delay still set, the announcement comes 100 ms after the reset, so run-time
    // messages are not delayed.
    EXPECT_EQ(RunTimeCodes(card.TakeDue(2100ms)), std::vector<unsigned>{1});
}

TEST_F(VirtualCardTest, AlteredAcknowledgementFailsVerificationButTheWriteIsStored)
{
    // The first acknowledgement is altered but the write is stored; the second acknowledgement is
    // correct again.
    card.Faults().alteredConfigAcks = 1;
    Bytes record = ChangedBasicRecord({10, 7, 7, 7}, "ALTERED");
    auto outputs = Ask(WnmpRequest(WNMP_SETCFG, 1, record));
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_FALSE(SameBasicConfig(PayloadOf(outputs[0]), record));
    EXPECT_TRUE(SameBasicConfig({card.Config().Data(), kCardConfigSize}, record));

    auto second = Ask(WnmpRequest(WNMP_SETCFG, 2, record));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(SameBasicConfig(PayloadOf(second[0]), record));
}

TEST_F(VirtualCardTest, CorruptFramingMarksOnlyTheNextReply)
{
    // Only the output's flag marks the fault; the carrier applies it when framing the reply.
    card.Faults().corruptFramings = 1;
    auto first = Ask(WnmpRequest(WNMP_REQSTATUS, 1));
    auto second = Ask(WnmpRequest(WNMP_REQSTATUS, 2));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(first[0].corruptFraming);
    EXPECT_FALSE(second[0].corruptFraming);
}

TEST_F(VirtualCardTest, WrongLengthAnnouncesOneByteMore)
{
    // The length field of the altered reply says one byte more than the status record it carries.
    card.Faults().wrongLengths = 1;
    auto first = Ask(WnmpRequest(WNMP_REQSTATUS, 1));
    auto second = Ask(WnmpRequest(WNMP_REQSTATUS, 2));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(IsValidWnmpMessage(first[0].message));
    EXPECT_EQ(WnmpPayloadLength(first[0].message), kStatusRecordSize + 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(IsValidWnmpMessage(second[0].message));
}

TEST_F(VirtualCardTest, ResetForgetsRepliesNotYetSent)
{
    // The delayed reply would be due at 500 ms, but the reset at 100 ms drops it, so only the two
    // announcements follow.
    card.Faults().replyDelay = 500ms;
    Ask(WnmpRequest(WNMP_REQSTATUS, 1), 0ms);
    card.Faults().replyDelay = 0ms;
    Ask(WnmpRequest(WNMP_RESET, 2), 100ms);
    EXPECT_EQ(RunTimeCodes(Collect(10s)), (std::vector<unsigned>{1, 2}));
}

} // namespace
} // namespace kolvra
