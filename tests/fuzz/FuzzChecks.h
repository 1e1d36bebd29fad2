#pragma once

// The properties the fuzz targets hold the protocol code to, shared by the libFuzzer entry points
// and the unit test that replays kept inputs. Each check returns "" or the first broken promise.

#include "app/Options.h"
#include "protocol/ConfigBlock.h"
#include "protocol/ConfigChecksum.h"
#include "protocol/ExpansionInfo.h"
#include "protocol/StatsRecord.h"
#include "protocol/StatusRecord.h"
#include "protocol/NetFrame.h"
#include "protocol/TextFraming.h"
#include "protocol/TextReceiver.h"
#include "protocol/Wnmp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kolvra::fuzz {

inline bool Within(std::span<const std::uint8_t> inner, std::span<const std::uint8_t> outer)
{
    return inner.empty() ||
           (inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size());
}

// Every reader on a message from the wire, checked against the message's bounds.
inline std::string CheckReaders(WnmpBytes message)
{
    if (!Within(WnmpPayload(message), message) || !Within(WnmpExtData(message), message))
        return "reader span outside the message";
    if (IsValidWnmpMessage(message) && WnmpPayload(message).size() != WnmpPayloadLength(message))
        return "valid message with a short payload";
    WnmpTrafficText(message);
    return {};
}

// A handed-on text message is either a valid command or the 12-byte run-time WNMP_INFO; a
// command framed again is received again unchanged.
inline std::string CheckReceivedMessage(WnmpBytes message)
{
    if (std::string fault = CheckReaders(message); !fault.empty())
        return fault;
    bool runTime = message.size() == 12 && WnmpCommand(message) == WNMP_INFO && WnmpPayloadLength(message) == 5 &&
                   message[6] == TextRunTimeStart;
    if (runTime)
        return {};
    if (!IsValidWnmpMessage(message) || !IsAcceptedWnmpCommand(WnmpCommand(message)))
        return "handed on a command that is not valid";
    std::vector<std::uint8_t> frame = EncodeTextFrame(message);
    CTextReceiver again("FuzzAgain");
    std::vector<std::uint8_t> copy;
    again.Receive(frame, [&](WnmpBytes m) { copy.assign(m.begin(), m.end()); });
    if (!std::equal(copy.begin(), copy.end(), message.begin(), message.end()))
        return "re-framed command not received back unchanged";
    return {};
}

// The input is a byte stream as a serial line or the PCMCIA ring would deliver it; a 0xFF byte
// followed by 0xFE stands for a read time-out (both are also fed as data).
inline std::string CheckTextReceiver(const std::uint8_t* data, std::size_t size)
{
    CTextReceiver receiver("Fuzz", Options().LogRawPackets);
    std::string fault;
    for (std::size_t i = 0; i < size && fault.empty(); ++i) {
        if (i > 0 && data[i - 1] == 0xFF && data[i] == 0xFE)
            receiver.Reset();
        WnmpBytes message = receiver.Receive(data[i]);
        if (!message.empty())
            fault = CheckReceivedMessage(message);
        if (receiver.PartialMessage().size() >= CTextReceiver::BufferSize)
            fault = "receive buffer full without an end character";
    }
    receiver.DumpPartialMessage();
    return fault;
}

// The first byte picks the adapter (bit 0: Token Ring); the rest is one captured frame, copied
// into a buffer of exactly its size.
inline std::string CheckNetFrame(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    AdapterMedium medium = (data[0] & 1) ? AdapterMedium::TokenRing : AdapterMedium::Ethernet;
    auto frameBytes = std::make_unique<std::uint8_t[]>(size - 1);
    std::copy_n(data + 1, size - 1, frameBytes.get());
    std::span<const std::uint8_t> frame(frameBytes.get(), size - 1);

    ReceivedFrame parsed;
    if (ParseNetFrame(medium, frame, parsed) != FrameParse::Wnmp)
        return {};
    if (!Within(parsed.message, frame) || !Within(parsed.routingField, frame))
        return "parsed span outside the frame";
    if (parsed.routingField.size() > 31 || (!parsed.hasRoutingField && !parsed.routingField.empty()))
        return "routing field inconsistent";
    LogRoutingField(parsed, "Fuzz");
    if (std::string fault = CheckReaders(parsed.message); !fault.empty())
        return fault;

    // Sending the message back out: within the transmit buffer, or refused whole.
    std::vector<std::uint8_t> out(MaxNetFrameSize + 64);
    for (FrameLayout layout : {FrameLayout::EthernetII, FrameLayout::Ieee8023Snap, FrameLayout::TokenRing}) {
        int length = BuildNetFrame(layout, parsed.source, parsed.destination, parsed.message, out);
        bool fits = NetFrameHeaderSize(layout) + parsed.message.size() <= MaxNetFrameSize;
        if (fits != (length > 0) || (fits && std::size_t(length) > MaxNetFrameSize))
            return "frame built beyond the transmit buffer or refused although it fits";
        // In Ethernet II a message that begins like an LLC/SNAP header (0xAA) is read as 802.3;
        // WNMP messages begin with 0x00, so only those need to come back.
        bool unambiguous = layout == FrameLayout::Ieee8023Snap || parsed.message.empty() || parsed.message[0] != 0xAA;
        if (fits && layout != FrameLayout::TokenRing && unambiguous) {
            ReceivedFrame back;
            if (ParseNetFrame(AdapterMedium::Ethernet, {out.data(), std::size_t(length)}, back) != FrameParse::Wnmp ||
                !std::equal(back.message.begin(), back.message.end(), parsed.message.begin(), parsed.message.end()))
                return "built Ethernet frame does not parse back";
        }
    }
    return {};
}

// The record readers on the payload of a reply. The first byte picks the reader, the rest is the
// payload, copied into a buffer of exactly its size.
enum class RecordReader { Status, BasicConfig, ExtendedConfig, Stats, ExpansionInfo, Count };

inline std::string CheckStatusRecord(std::span<const std::uint8_t> bytes)
{
    StatusRecord status;
    if (status.Store(bytes.data(), bytes.size()) < 0)
        return bytes.size() < kStatusRecordSize ? "" : "whole status record refused";
    FirmwareVersion version;
    if (int taken = status.ReadVersion(version); taken < 0 || taken > 2)
        return "version reader took an impossible count";
    if (status.Get<Status::CardName>().size() > 16 || status.Get<Status::SoftwareVersionText>().size() > 16 ||
        status.Get<Status::FirmwareVersionText>().size() > 16)
        return "status text longer than its field";
    if (!SameStatusParameters(status, status))
        return "status record differs from itself";
    return {};
}

// A block filled with a pattern, so that a refused record shows if it changed anything.
inline ConfigBlock PatternedBlock()
{
    ConfigBlock block;
    for (std::size_t i = 0; i < kConfigBlockSize; ++i)
        block.Data()[i] = std::uint8_t(i * 7 + 3);
    return block;
}

inline std::string CheckRecordWithChecksum(const ConfigBlock& block, ConfigRecordKind kind, int length)
{
    std::vector<std::uint8_t> out;
    if (block.RecordWithChecksum(kind, out) != length + 1 || out.size() != std::size_t(length) + 1)
        return "record with checksum has the wrong length";
    if (out.back() != ConfigChecksum(out.data(), out.size() - 1) || !std::equal(out.begin(), out.end() - 1, block.Data()))
        return "record with checksum does not carry the record and its sum";
    return {};
}

inline std::string CheckConfigRecord(std::span<const std::uint8_t> bytes, ConfigRecordKind kind)
{
    const ConfigBlock before = PatternedBlock();
    ConfigBlock block = before;
    int stored = kind == ConfigRecordKind::Basic ? block.StoreBasicRecord(bytes.data(), bytes.size())
                                                 : block.StoreExtendedRecord(bytes.data(), bytes.size());
    if (stored < 0)
        return block == before ? "" : "refused record changed the block";
    if (std::size_t(stored) > bytes.size() || !std::equal(block.Data(), block.Data() + stored, bytes.data()))
        return "stored record is not the bytes received";
    if (kind == ConfigRecordKind::Extended) {
        if (!CarriableExtendedLength(std::size_t(stored)) || stored != block.Get<ExtConfig::StructLength>())
            return "extended record taken with a length that cannot be carried";
        if (std::any_of(block.Data() + stored, block.Data() + kConfigBlockSize, [](std::uint8_t b) { return b != 0; }))
            return "block not cleared after the extended record";
    } else if (stored != int(kCardConfigSize) ||
               !std::equal(block.Data() + kCardConfigSize, block.Data() + kConfigBlockSize, before.Data() + kCardConfigSize)) {
        return "basic record reached beyond its 128 bytes";
    }
    if (std::string fault = CheckRecordWithChecksum(block, kind, stored); !fault.empty())
        return fault;
    for (int slot = -1; slot <= ExtConfig::kWepKeySlots; ++slot)
        block.GetWepKey(slot);
    if (int slot = block.WepKeyIndexInUse(); slot < 0 || slot >= ExtConfig::kWepKeySlots)
        return "WEP key index names no slot";
    return {};
}

inline std::string CheckStatsRecord(std::span<const std::uint8_t> bytes)
{
    StatsRecord stats;
    if (stats.Store(bytes.data(), bytes.size()) < 0)
        return bytes.size() < kStatsRecordSize ? "" : "whole statistics record refused";
    for (const StatsCounter& counter : StatsRecord::Counters())
        stats.Counter(counter); // under the sanitizers: every field lies inside the record
    return {};
}

inline std::string CheckExpansionInfo(std::span<const std::uint8_t> bytes)
{
    std::vector<ExpansionEntry> entries = ParseExpansionInfo(bytes.data(), bytes.size());
    if (entries.size() > bytes.size() / kExpansionEntrySize)
        return "more entries than whole 48-byte entries received";
    for (const ExpansionEntry& entry : entries)
        if (entry.BlockName.empty() || entry.BlockName.size() > 24 || entry.Version.size() > 20 ||
            entry.SegmentText().size() != 4 || entry.LengthText().size() != 5)
            return "expansion entry outside its fields";
    return {};
}

inline std::string CheckRecordReaders(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    auto payload = std::make_unique<std::uint8_t[]>(size - 1);
    std::copy_n(data + 1, size - 1, payload.get());
    std::span<const std::uint8_t> bytes(payload.get(), size - 1);
    switch (RecordReader(data[0] % unsigned(RecordReader::Count))) {
    case RecordReader::Status: return CheckStatusRecord(bytes);
    case RecordReader::BasicConfig: return CheckConfigRecord(bytes, ConfigRecordKind::Basic);
    case RecordReader::ExtendedConfig: return CheckConfigRecord(bytes, ConfigRecordKind::Extended);
    case RecordReader::Stats: return CheckStatsRecord(bytes);
    case RecordReader::ExpansionInfo: return CheckExpansionInfo(bytes);
    case RecordReader::Count: break;
    }
    return {};
}

} // namespace kolvra::fuzz
