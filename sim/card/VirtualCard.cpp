/*
 * Simulates the card's protocol engine: Receive filters messages by listening time and validity,
 * Dispatch routes each command to a handler gated by the firmware's feature table, and handlers
 * answer through Reply, ReplyExtended or RunTime, which put VirtualCardOutput entries into
 * m_Pending keyed by due time for TakeDue to hand out. Two configurations are kept: m_Config is
 * what hosts read and write, m_Running is what the card runs on, copied from m_Config only at
 * construction and in Restart, so a written configuration takes effect after a restart. Restart
 * also drops pending output, rebuilds the status record and schedules the start-up run-time
 * messages.
 */
#include "sim/card/VirtualCard.h"

#include "app/Log.h"
#include "app/TextUtil.h"
#include "protocol/ConfigChecksum.h"
#include "protocol/ExpansionInfo.h"
#include "protocol/FeatureTable.h"
#include "protocol/StatsRecord.h"
#include "sim/card/VirtualFirmware.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace kolvra {

namespace {

// UnitName holds at most this many characters; a longer name from the settings is cut.
constexpr std::size_t kUnitNameCharacters = 15;
constexpr std::uint8_t kSerialBaud19200 = 4; // SerialBaud code

// Run-time message codes the card sends.
enum RunTimeCode : unsigned {
    RtInitialized = 1,
    RtAssociated = 2,
    RtChecksumError = 5,
    RtTftpCompleted = 6,
    RtTftpRequestReceived = 8,
    RtTftpNoConnection = 18,
    RtTftpBadNameOrAddress = 19,
    RtTftpFlashed = 21,
    RtTftpNoLocalIp = 24,
    RtWrongFileSize = 25,
    RtFlashError = 26,
    RtOutOfSequence = 27,
};

// What the card reports about its firmware blocks.
std::vector<std::uint8_t> ExpansionInformation(const std::string& firmwareText)
{
    // Three fixed entries; only the radio firmware's version text follows the running version, the
    // other two are constants.
    const ExpansionEntry entries[] = {
        {"Boot Loader", 0xF000, 0x0400, "1.00"},
        {"Radio Firmware", 0x1000, 0x2000, firmwareText},
        {"Network Stack", 0x3000, 0x1800, "2.10"},
    };
    std::vector<std::uint8_t> bytes;
    for (const ExpansionEntry& entry : entries)
        AppendExpansionEntry(bytes, entry);
    return bytes;
}

bool SameSubnet(const Ipv4Address& a, const Ipv4Address& b, const Ipv4Address& mask)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((a[i] & mask[i]) != (b[i] & mask[i]))
            return false;
    }
    return true;
}

bool IsUnusableServer(const Ipv4Address& server)
{
    // Neither the all-zero nor the broadcast address is accepted as a TFTP server.
    return server == Ipv4Address{0, 0, 0, 0} || server == Ipv4Address{255, 255, 255, 255};
}

} // namespace

CVirtualCard::CVirtualCard(const VirtualCardSettings& settings, Time now)
    : m_Settings(settings),
      m_Config(ConfigBlock::FactoryDefaults(settings.type, Version())),
      m_StartedAt(now),
      m_DeafUntil(now)
{
    m_Config.Set<CardConfig::LocalIpAddr>(settings.ip);
    // The host's serial interface starts at 19200 baud; a card that does too is found at once.
    m_Config.Set<CardConfig::SerialBaud>(kSerialBaud19200);
    m_Config.Set<CardConfig::UnitName>(settings.name.substr(0, kUnitNameCharacters));
    // Must come before BuildStatus, which reads the IP address and unit name from m_Running.
    m_Running = m_Config;
    BuildStatus();
}

void CVirtualCard::Receive(WnmpBytes message, Time now)
{
    // A message arriving while the card is not listening is dropped before it is counted.
    if (!Listening(now))
        return;
    // m_Received counts every message heard, valid or not; m_Invalid counts the invalid ones among
    // them.
    ++m_Received;
    if (!IsValidWnmpMessage(message)) {
        ++m_Invalid;
        KLOG(LogDebug, "CVirtualCard::Receive", "Invalid message ignored (%zu bytes)", message.size());
        return;
    }
    Dispatch(message, now);
}

// Codes the card does not know, codes only a card sends and requests its firmware does not
// support are ignored without an answer, as the real firmware does.
void CVirtualCard::Dispatch(WnmpBytes message, Time now)
{
    const std::uint16_t command = WnmpCommand(message);
    // Fault: only status requests are answered; every other command is ignored.
    if (m_Faults.answerOnlyDiscovery && command != WNMP_REQSTATUS)
        return;
    switch (command) {
    case WNMP_REQSTATUS: SendStatus(message, now); break;
    case WNMP_GETCFG: SendConfig(message, now); break;
    case WNMP_SETCFG: SetConfig(message, now); break;
    case WNMP_REQSTATS:
        if (Has(FeatureStatistics))
            SendStats(message, now);
        break;
    // A reset gets no reply; the start-up run-time messages Restart schedules are the card's only
    // answer.
    case WNMP_RESET: Restart(now, m_Timing.restartQuiet); break;
    case WNMP_TFTPSTART: StartTransfer(message, now); break;
    case WNMP_FWDATA: TakeFirmwareBlock(message, now); break;
    case WNMP_EXT: DispatchExtended(message, now); break;
    case WNMP_SARTEST:
        if (Has(FeatureSarTest))
            StartSarTest(message, now);
        break;
    default: break;
    }
}

void CVirtualCard::DispatchExtended(WnmpBytes message, Time now)
{
    switch (WnmpSubCommand(message)) {
    case EXT_WNMP_REQCFG:
        if (Has(FeatureExtendedConfig))
            SendExtConfig(message, now);
        break;
    case EXT_WNMP_SETCFG:
        if (Has(FeatureExtendedConfig))
            SetExtConfig(message, now);
        break;
    case EXT_WNMP_REQSTATUS:
        if (Has(FeatureExpansionInfo))
            SendExpansionInfo(message, now);
        break;
    default: break;
    }
}

bool CVirtualCard::Has(int feature) const
{
    // Decided by the card type and Version(), not by any configuration field.
    return FeatureSupported(m_Settings.type, Version(), feature);
}

void CVirtualCard::SendStatus(WnmpBytes request, Time now)
{
    Reply(WNMP_SENDSTATUS, request, {m_Status.Data(), kStatusRecordSize}, now);
}

void CVirtualCard::SendConfig(WnmpBytes request, Time now)
{
    Reply(WNMP_SENDCFG, request, {m_Config.Data(), kCardConfigSize}, now);
}

void CVirtualCard::SendExtConfig(WnmpBytes request, Time now)
{
    // The extended record is the first length bytes of the same configuration block the short
    // record comes from.
    const int length = m_Config.RecordLength(ConfigRecordKind::Extended);
    ReplyExtended(EXT_WNMP_SENDCFG, request, {m_Config.Data(), std::size_t(length)}, now);
}

// A record whose checksum or length is wrong is not taken; the acknowledgement then carries the
// configuration the card keeps, so the host sees that the write did not verify.
void CVirtualCard::SetConfig(WnmpBytes request, Time now)
{
    WnmpBytes record = WnmpPayload(request);
    // The payload must be exactly the record plus one checksum byte over it; any other size is
    // refused.
    if (record.size() == kCardConfigSize + 1
        && ConfigChecksum(record.data(), kCardConfigSize) == record[kCardConfigSize])
        TakeConfig(record.data(), kCardConfigSize);
    else
        KLOG(LogWarning, "CVirtualCard::SetConfig", "Configuration with bad checksum or length refused");
    // The acknowledgement is built from m_Config after the attempt, so a refused record
    // acknowledges the unchanged configuration.
    std::vector<std::uint8_t> ack = ConfigAck(kCardConfigSize);
    Reply(WNMP_SETCFGACK, request, ack, now);
}

void CVirtualCard::SetExtConfig(WnmpBytes request, Time now)
{
    WnmpBytes record = WnmpExtData(request);
    const std::size_t ownLength = std::size_t(m_Config.RecordLength(ConfigRecordKind::Extended));
    const std::size_t lengthEnd = ExtConfig::StructLength.offset + ExtConfig::StructLength.width;
    // A record too short to hold its length field counts as stating zero, which the range check
    // below refuses.
    const std::size_t stated = record.size() >= lengthEnd ? ReadField(record.data(), ExtConfig::StructLength) : 0;
    // The stated length must lie between the fixed part and the whole block and the payload must
    // be exactly that plus its checksum byte; a record longer than this firmware's own is cut to
    // ownLength, a shorter one overwrites only its own bytes.
    if (stated >= kExtConfigFixedSize && stated <= kConfigBlockSize && record.size() == stated + 1
        && ConfigChecksum(record.data(), stated) == record[stated])
        TakeConfig(record.data(), std::min(stated, ownLength));
    else
        KLOG(LogWarning, "CVirtualCard::SetExtConfig", "Configuration with bad checksum or length refused");
    // Always this firmware's own record length, whatever length the host stated.
    std::vector<std::uint8_t> ack = ConfigAck(ownLength);
    ReplyExtended(EXT_WNMP_SETCFGACK, request, ack, now);
}

void CVirtualCard::TakeConfig(const std::uint8_t* record, std::size_t length)
{
    // Works on a copy so the kept fields can still be read from m_Config before it is replaced.
    ConfigBlock taken = m_Config;
    std::copy_n(record, length, taken.Data());
    // Firmware without the passthru command has no manager address to set.
    if (!Has(FeaturePassthru))
        taken.Set<CardConfig::ManagerMacAddr>(m_Config.Get<CardConfig::ManagerMacAddr>());
    // The layout of the record is the firmware's, whatever a host or a saved file says.
    if (length > kCardConfigSize) {
        taken.Set<ExtConfig::StructLength>(m_Config.Get<ExtConfig::StructLength>());
        taken.Set<ExtConfig::StructVersion>(m_Config.Get<ExtConfig::StructVersion>());
    }
    m_Config = taken;
}

std::vector<std::uint8_t> CVirtualCard::ConfigAck(std::size_t length)
{
    std::vector<std::uint8_t> ack(m_Config.Data(), m_Config.Data() + length);
    // Fault: each of the next alteredConfigAcks acknowledgements has one address byte flipped, so
    // it differs from the stored configuration.
    if (m_Faults.alteredConfigAcks > 0) {
        --m_Faults.alteredConfigAcks;
        ack[CardConfig::LocalIpAddr.offset + 3] ^= 0xFF; // a field the host compares
    }
    return ack;
}

void CVirtualCard::SendStats(WnmpBytes request, Time now)
{
    StatsRecord stats;
    // Uptime counts from m_StartedAt, the end of the last restart's quiet time, and is cut to 16
    // bits, e.g. 70000 seconds reads as 4464.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m_StartedAt).count();
    stats.Set<Stats::usSecondsOfOperation>(std::uint16_t(seconds));
    stats.Set<Stats::usPacketsReceived>(m_Received);
    stats.Set<Stats::usPacketsTransmitted>(m_Transmitted);
    stats.Set<Stats::usFramesReceived>(m_Received);
    stats.Set<Stats::usFramesTransmitted>(m_Transmitted);
    // The sum of both counters, cut to 16 bits.
    stats.Set<Stats::usInterrupts>(std::uint16_t(m_Received + m_Transmitted));
    stats.Set<Stats::usInvalidPackets>(m_Invalid);
    stats.Set<Stats::usMacRx>(m_Received);
    stats.Set<Stats::usMacTx>(m_Transmitted);
    stats.Set<Stats::usNumAp>(1);
    // Fixed values for the access point fields.
    stats.Set<Stats::ApMacAddr>(MacAddress{0x02, 0x5A, 0xC1, 0xA0, 0x00, 0x01});
    stats.Set<Stats::usApRssI>(42);
    stats.Set<Stats::usNumBufs>(32);
    Reply(WNMP_SENDSTATS, request, {stats.Data(), kStatsRecordSize}, now);
}

void CVirtualCard::SendExpansionInfo(WnmpBytes request, Time now)
{
    std::vector<std::uint8_t> entries = ExpansionInformation(Version().Text());
    ReplyExtended(EXT_WNMP_SENDSTATS, request, entries, now);
}

void CVirtualCard::StartTransfer(WnmpBytes request, Time now)
{
    // An empty payload asks for a local update by WNMP_FWDATA blocks, ignored without the feature;
    // any payload is a TFTP request.
    if (WnmpPayloadLength(request) == 0) {
        if (Has(FeatureLocalFirmwareUpdate))
            StartLocalUpdate(request, now);
    } else {
        StartTftpUpdate(request, now);
    }
}

void CVirtualCard::StartLocalUpdate(WnmpBytes request, Time now)
{
    KLOG(LogInfo, "CVirtualCard::StartLocalUpdate", "Card %s: local firmware update started",
         MacText(m_Settings.mac.data()).c_str());
    // From here TakeFirmwareBlock accepts blocks, expecting sequence 1 first.
    m_Updating = true;
    m_Image.clear();
    m_NextBlock = 1;
    Reply(WNMP_FWACK, request, {}, now);
}

// Blocks are 512 bytes, numbered from 1 by their sequence numbers; a shorter one (even an empty
// one) is the last. The card then checks the whole image (VirtualFirmware.h), writes it into
// flash and starts again with it. A block out of order, too much data or an image that fails
// its check ends the update with the run-time message a card sends; the card keeps its old
// firmware.
void CVirtualCard::TakeFirmwareBlock(WnmpBytes request, Time now)
{
    if (!m_Updating)
        return;
    WnmpBytes block = WnmpPayload(request);
    // e.g. after blocks 1 and 2, a block with sequence 4 abandons the update with RtOutOfSequence.
    if (WnmpSequence(request) != m_NextBlock) {
        AbandonUpdate(RtOutOfSequence, now, "block %u arrived where block %u was due",
                      unsigned(WnmpSequence(request)), unsigned(m_NextBlock));
        return;
    }
    // Checked before appending, so a rejected block never enters the image.
    if (block.size() > kFirmwareBlockSize || m_Image.size() + block.size() > kMaxFirmwareImage) {
        AbandonUpdate(RtWrongFileSize, now, "image too large");
        return;
    }
    ++m_NextBlock;
    m_Image.insert(m_Image.end(), block.begin(), block.end());
    // A full block means more follow, e.g. a 1300-byte image arrives as 512, 512 and a final 276
    // bytes, while an image of exactly 1024 bytes needs an empty third block.
    if (block.size() == kFirmwareBlockSize) {
        Reply(WNMP_FWACK, request, {}, now);
        return;
    }
    const VirtualFirmwareVerdict verdict = CheckVirtualFirmware(m_Image);
    if (verdict.check != VirtualFirmwareCheck::Valid) {
        const bool length = verdict.check == VirtualFirmwareCheck::WrongLength;
        AbandonUpdate(length ? RtWrongFileSize : RtChecksumError, now, "image of %zu bytes %s",
                      m_Image.size(), length ? "has the wrong length" : "fails its checksum");
        return;
    }
    // Fault: the verified image is discarded as if writing it into flash failed.
    if (m_Faults.flashWriteFailures > 0) {
        --m_Faults.flashWriteFailures;
        FailFlashWrite(request, now);
        return;
    }
    KLOG(LogInfo, "CVirtualCard::TakeFirmwareBlock", "Card %s: firmware %s received (%zu bytes)",
         MacText(m_Settings.mac.data()).c_str(), verdict.version.Text().c_str(), m_Image.size());
    // Recorded before Restart, which rebuilds the status record and queues the start-up messages.
    m_Settings.firmwareMajor = verdict.version.Major;
    m_Settings.firmwareMinor = verdict.version.Minor;
    // m_LastImage keeps the flashed image; the clear leaves m_Image empty after the move.
    m_LastImage = std::move(m_Image);
    m_Image.clear();
    // The card stays deaf through the flash write and then the restart's quiet time.
    Restart(now, m_Timing.flashWrite + m_Timing.restartQuiet);
    Reply(WNMP_FWACK, request, {}, now); // after the restart began, so it is not forgotten
}

void CVirtualCard::AbandonUpdate(unsigned runTimeCode, Time now, const char* format, ...)
{
    char reason[128];
    va_list arguments;
    va_start(arguments, format);
    // A reason longer than 127 characters is truncated.
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    KLOG(LogWarning, "CVirtualCard::TakeFirmwareBlock", "Firmware update abandoned: %s", reason);
    m_Updating = false;
    m_Image.clear();
    // Due at once; no restart follows, so the card keeps its running state and the host may start
    // over.
    RunTime(runTimeCode, now);
}

// The whole image arrived and passed its checks, and then the flash write fails: the failure
// comes after the last block's acknowledgement, while the card is busy with its flash.
void CVirtualCard::FailFlashWrite(WnmpBytes lastBlock, Time now)
{
    KLOG(LogWarning, "CVirtualCard::TakeFirmwareBlock", "Card %s: writing the firmware into flash failed (fault)",
         MacText(m_Settings.mac.data()).c_str());
    m_Updating = false;
    m_Image.clear();
    // The last block is still acknowledged at now; only the run-time failure waits for the flash
    // time.
    Reply(WNMP_FWACK, lastBlock, {}, now);
    // max keeps a longer deaf period that is already running.
    m_DeafUntil = std::max(m_DeafUntil, now + m_Timing.flashWrite);
    RunTime(RtFlashError, now + m_Timing.flashWrite);
}

// Payload: the server's IPv4 address, then the file name and a NUL. The card reports each stage
// of the transfer with a run-time message; it cannot fetch a file, so every well-formed request
// to a reachable server succeeds.
void CVirtualCard::StartTftpUpdate(WnmpBytes request, Time now)
{
    WnmpBytes payload = WnmpPayload(request);
    // The search for the NUL starts after the four address bytes, or at the end when the payload
    // is shorter.
    const auto nul = std::find(payload.begin() + std::min<std::size_t>(4, payload.size()), payload.end(), 0);
    Ipv4Address server{};
    if (payload.size() >= 4)
        std::copy_n(payload.begin(), 4, server.begin());
    // The name ends with the payload: its terminator is the last byte.
    const bool named = payload.size() > 5 && nul == payload.end() - 1 && nul != payload.begin() + 4;
    // The checks use the running configuration, not one written since the last restart.
    const Ipv4Address own = m_Running.Get<CardConfig::LocalIpAddr>();
    if (!named || IsUnusableServer(server)) {
        RunTime(RtTftpBadNameOrAddress, now);
    } else if (own == Ipv4Address{0, 0, 0, 0}) {
        RunTime(RtTftpNoLocalIp, now);
    } else if (!Has(FeatureCrossSubnetTftp)
               && !SameSubnet(server, own, m_Running.Get<CardConfig::SubnetMask>())) {
        // Without cross-subnet support the server must share the card's subnet under the running
        // mask.
        RunTime(RtTftpNoConnection, now);
    } else {
        const Time transferred = now + m_Timing.tftpTransfer;
        // Restart comes first because it clears m_Pending; the three TFTP messages queued after it
        // survive. With transfer 10 s, flash 5 s and quiet 2 s they are due at 0, 10 and 15 s, and
        // RtInitialized at 17 s.
        Restart(now, m_Timing.tftpTransfer + m_Timing.flashWrite + m_Timing.restartQuiet);
        RunTime(RtTftpRequestReceived, now);
        RunTime(RtTftpCompleted, transferred);
        RunTime(RtTftpFlashed, transferred + m_Timing.flashWrite);
    }
}

// Payload: frequency index (2400 + index MHz) and minutes. The card transmits for that long,
// deaf to the host, and then starts again.
void CVirtualCard::StartSarTest(WnmpBytes request, Time now)
{
    WnmpBytes payload = WnmpPayload(request);
    // Frequency index 0 to 99 (2400 to 2499 MHz) and 1 to 99 minutes; anything else is ignored
    // without an answer.
    if (payload.size() < 2 || payload[0] > 99 || payload[1] < 1 || payload[1] > 99)
        return;
    KLOG(LogInfo, "CVirtualCard::StartSarTest", "Card %s: SAR test at %d MHz for %d minutes",
         MacText(m_Settings.mac.data()).c_str(), 2400 + payload[0], payload[1]);
    // e.g. 3 minutes keeps the card deaf for three sarTestMinute periods plus the restart quiet
    // time.
    Restart(now, payload[1] * m_Timing.sarTestMinute + m_Timing.restartQuiet);
}

void CVirtualCard::Restart(Time now, Time deafFor)
{
    KLOG(LogInfo, "CVirtualCard::Restart", "Card %s restarts", MacText(m_Settings.mac.data()).c_str());
    // Every entry not yet handed out is lost, replies and run-time messages alike; callers queue
    // their own output after calling Restart.
    m_Pending.clear();
    m_Updating = false;
    m_Image.clear();
    // A configuration written since the last start takes effect here, including the framing
    // characters and quiet flag.
    m_Running = m_Config;
    BuildStatus();
    m_DeafUntil = now + deafFor;
    // Uptime then counts from the moment the card listens again.
    m_StartedAt = m_DeafUntil;
    m_Received = m_Transmitted = m_Invalid = 0;
    // Owners notice a restart by comparing this count with one they saved.
    ++m_Restarts;
    // RtInitialized when the quiet time ends, RtAssociated associateDelay after that.
    RunTime(RtInitialized, m_DeafUntil);
    RunTime(RtAssociated, m_DeafUntil + m_Timing.associateDelay);
}

void CVirtualCard::BuildStatus()
{
    m_Status = StatusRecord{};
    m_Status.Set<Status::CardType>(m_Settings.type);
    m_Status.Set<Status::CardMacAddr>(m_Settings.mac);
    m_Status.Set<Status::CardIpAddr>(m_Running.Get<CardConfig::LocalIpAddr>());
    const std::string firmware = (m_Settings.type == kCardTypeDs ? "OEM11 FW " : "OEM2 FW ") + Version().Text();
    m_Status.Set<Status::FirmwareVersionText>(firmware);
    m_Status.SetSoftwareVersion(Version());
    const std::string name = m_Running.Get<CardConfig::UnitName>();
    m_Status.Set<Status::CardName>(name);
    m_Status.Set<Status::Marker>(1);
}

void CVirtualCard::Reply(std::uint16_t command, WnmpBytes request, WnmpBytes payload, Time now)
{
    std::vector<std::uint8_t> message;
    // When BuildWnmpMessage returns zero, nothing is queued.
    if (BuildWnmpMessage(command, WnmpSequence(request), payload, message) > 0)
        Queue(std::move(message), now);
}

void CVirtualCard::ReplyExtended(std::uint16_t subCommand, WnmpBytes request, WnmpBytes data, Time now)
{
    std::vector<std::uint8_t> message;
    if (BuildWnmpExtMessage(subCommand, WnmpSequence(request), data, message) > 0)
        Queue(std::move(message), now);
}

void CVirtualCard::Queue(std::vector<std::uint8_t> message, Time now)
{
    // Each fault counter affects that many replies and then runs out; a dropped reply never
    // reaches m_Pending.
    if (m_Faults.dropReplies > 0) {
        --m_Faults.dropReplies;
        KLOG(LogDebug, "CVirtualCard::Queue", "Reply dropped (fault)");
        return;
    }
    VirtualCardOutput output;
    if (m_Faults.wrongLengths > 0) {
        --m_Faults.wrongLengths;
        // The header then claims one byte more payload than the message carries.
        const std::uint16_t wrong = std::uint16_t(WnmpPayloadLength(message) + 1);
        message[4] = std::uint8_t(wrong >> 8); // big-endian payload length of the header
        message[5] = std::uint8_t(wrong);
    }
    if (m_Faults.corruptFramings > 0) {
        --m_Faults.corruptFramings;
        output.corruptFraming = true;
    }
    output.message = std::move(message);
    // replyDelay shifts the due time of every reply.
    m_Pending.emplace(now + m_Faults.replyDelay, std::move(output));
}

void CVirtualCard::RunTime(unsigned code, Time due)
{
    // A quiet card makes no run-time messages at all, not even the start-up ones Restart queues.
    if (RunTimeMessagesHidden())
        return;
    char text[8];
    // e.g. code 21 with prefix '#' gives "#0021"; those five characters, without the terminating
    // NUL, become a WNMP_INFO payload with sequence 0.
    std::snprintf(text, sizeof text, "%c%04u", MessagePrefix(), code);
    VirtualCardOutput output;
    output.runTimeCode = code;
    // The prefix is read from m_Running when the message is queued, not when it is sent.
    output.runTimePrefix = MessagePrefix();
    BuildWnmpMessage(WNMP_INFO, 0, {reinterpret_cast<const std::uint8_t*>(text), 5}, output.message);
    m_Pending.emplace(due, std::move(output));
}

std::vector<VirtualCardOutput> CVirtualCard::TakeDue(Time now)
{
    std::vector<VirtualCardOutput> due;
    // Hands out entries in due-time order up to now; each one counts as transmitted, run-time
    // messages included.
    while (!m_Pending.empty() && m_Pending.begin()->first <= now) {
        due.push_back(std::move(m_Pending.begin()->second));
        m_Pending.erase(m_Pending.begin());
        ++m_Transmitted;
    }
    return due;
}

std::optional<CVirtualCard::Time> CVirtualCard::NextDue() const
{
    if (m_Pending.empty())
        return std::nullopt;
    return m_Pending.begin()->first;
}

std::uint8_t CVirtualCard::CommandEscape() const
{
    // The mask keeps only the character bits of the CmdEscape field.
    return std::uint8_t(m_Running.Get<CardConfig::CmdEscape>() & CardConfig::CmdEscapeBits::Character);
}

std::uint8_t CVirtualCard::MessagePrefix() const
{
    return m_Running.Get<CardConfig::MsgPrefix>();
}

bool CVirtualCard::RunTimeMessagesHidden() const
{
    return m_Running.Get<CardConfig::QuietFlag>() != 0;
}

int CVirtualCard::SerialBaudRate() const
{
    static constexpr int kRates[] = {0, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    const unsigned code = m_Running.Get<CardConfig::SerialBaud>();
    // A code outside the table gives 0, e.g. code 4 is 19200 baud and code 9 gives 0.
    return code < std::size(kRates) ? kRates[code] : 0;
}

} // namespace kolvra
