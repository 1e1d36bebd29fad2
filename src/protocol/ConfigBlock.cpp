/*
 * Moves a card's configuration records in and out of the 1040-byte block. FactoryDefaults fills
 * the basic fields, and fills the extended ones only when the card type and firmware support
 * extended configuration. RecordWithChecksum lays out a record for sending or saving, and the two
 * Store functions take records back in after checking their lengths. WEP key slots are found by
 * offset arithmetic within the WepKeys field.
 */
#include "protocol/ConfigBlock.h"

#include "protocol/ConfigChecksum.h"

#include <algorithm>
#include <cstdio>

namespace kolvra {

namespace {

void SetBasicDefaults(ConfigBlock& block)
{
    using namespace CardConfig;
    block.Set<LocalIpAddr>({192, 168, 1, 100});
    block.Set<SubnetMask>({255, 255, 255, 0});
    block.Set<GatewayIpAddr>({192, 168, 1, 1});
    block.Set<RemoteIpAddr>({192, 168, 1, 10});
    block.Set<PspAlgorithm>(1);
    block.Set<PspBeaconMin>(1);
    block.Set<PspBeaconMax>(1);
    block.Set<ConnInitiative>(1);
    block.Set<CountryCode>(0x10);
    block.Set<TcpUdpPort>(8000);
    block.Set<CmdEscape>(0x05);
    block.Set<RetryTimeout>(1000);
    block.Set<Diversity>(1);
    block.Set<IoMode>(1);
    block.Set<DhcpTimeout>(10);
    block.Set<MsgPrefix>('#');
    block.Set<Protocol>(3);
    block.Set<DataFormat>(2);
    block.Set<SerialBaud>(3);
}

void SetExtendedDefaults(ConfigBlock& block)
{
    using namespace ExtConfig;
    // This makes the default extended record 541 bytes long, the shortest length that RecordLength
    // accepts.
    block.Set<StructLength>(kExtConfigFixedSize);
    block.Set<StructVersion>(1);
    block.Set<TxPower>(4);
    block.Set<BasicRates>(RateBits::Rate1 | RateBits::Rate2);
    block.Set<TxRates>(RateBits::Rate1 | RateBits::Rate2 | RateBits::Rate5_5 | RateBits::Rate11);
    block.Set<Serial2Baud>(8);
    block.Set<AuthAlgorithm>(1);
    block.Set<RestartDelay188>(36);
    block.Set<PowerOffTimeout>(5);
    block.Set<MinPowerOnTime>(5);
    block.Set<PowerOffIdleTimeout>(30);
}

std::size_t WepSlotOffset(int slot)
{
    // A slot is one length byte plus 13 key bytes, 14 in all. Slot 2 starts at 150 + 2 * 14 = 178,
    // and slot 3 ends at 150 + 4 * 14 = 206, the end of WepKeys.
    return ExtConfig::WepKeys.offset + std::size_t(slot) * (1 + ExtConfig::kWepKeyBytes);
}

bool ValidWepSlot(int slot)
{
    return slot >= 0 && slot < ExtConfig::kWepKeySlots;
}

} // namespace

bool CarriableExtendedLength(std::size_t structLength)
{
    return structLength >= kExtConfigFixedSize && structLength <= kConfigBlockSize;
}

ConfigBlock ConfigBlock::FactoryDefaults(std::uint8_t cardType, FirmwareVersion version)
{
    ConfigBlock block;
    SetBasicDefaults(block);
    if (FeatureSupported(cardType, version, FeatureExtendedConfig))
        SetExtendedDefaults(block);
    return block;
}

int ConfigBlock::RecordLength(ConfigRecordKind kind) const
{
    if (kind == ConfigRecordKind::Basic)
        return int(kCardConfigSize);
    const std::size_t length = Get<ExtConfig::StructLength>();
    return CarriableExtendedLength(length) ? int(length) : kRecordBadLength;
}

int ConfigBlock::RecordWithChecksum(ConfigRecordKind kind, std::vector<std::uint8_t>& out) const
{
    out.clear();
    const int length = RecordLength(kind);
    // Any negative length is a failure code and is passed on unchanged, with out left empty.
    if (length < 0)
        return length;
    out.assign(Data(), Data() + length);
    // The checksum covers only the record bytes, not the byte it is appended as.
    out.push_back(ConfigChecksum(Data(), std::size_t(length)));
    return int(out.size());
}

int ConfigBlock::StoreBasicRecord(const std::uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr || length < kCardConfigSize)
        return kRecordTruncated;
    // Only the first 128 bytes are taken; any bytes after them are ignored.
    std::copy_n(bytes, kCardConfigSize, m_Bytes.begin());
    return int(kCardConfigSize);
}

int ConfigBlock::StoreExtendedRecord(const std::uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr || length < ExtConfig::StructLength.offset + ExtConfig::StructLength.width)
        return kRecordTruncated;
    // The bytes must reach past the StructLength field before that field can be read.
    const std::size_t recordLength = ReadField(bytes, ExtConfig::StructLength);
    if (!CarriableExtendedLength(recordLength))
        return kRecordBadLength;
    // This is checked after the length rule, so a bad StructLength reports kRecordBadLength even
    // when the bytes are also short.
    if (length < recordLength)
        return kRecordTruncated;
    // Clearing the block first keeps bytes beyond a shorter new record from holding values left by
    // an earlier, longer one.
    m_Bytes.fill(0);
    std::copy_n(bytes, recordLength, m_Bytes.begin());
    return int(recordLength);
}

WepKey ConfigBlock::GetWepKey(int slot) const
{
    WepKey key;
    if (!ValidWepSlot(slot))
        return key;
    const std::uint8_t* start = Data() + WepSlotOffset(slot);
    key.Length = start[0];
    // All 13 key bytes are copied whatever Length says, so a 40-bit key also returns the 8 bytes
    // after its first 5.
    std::copy_n(start + 1, key.Bytes.size(), key.Bytes.begin());
    return key;
}

void ConfigBlock::SetWepKey(int slot, const WepKey& key)
{
    if (!ValidWepSlot(slot))
        return;
    std::uint8_t* start = Data() + WepSlotOffset(slot);
    start[0] = key.Length;
    std::copy(key.Bytes.begin(), key.Bytes.end(), start + 1);
}

int ConfigBlock::WepKeyIndexInUse() const
{
    const int index = Get<ExtConfig::WepKeyIndex>();
    return ValidWepSlot(index) ? index : 0;
}

std::string DhcpGroupName(unsigned groupIndex)
{
    char name[20];
    // Only the low four bits pick the group, so an index of 0x1A gives the same name as 0x0A,
    // ending in "A". The 15 characters and the NUL fit in 20.
    std::snprintf(name, sizeof name, "ZEPHRALINK OEM%X", groupIndex & CardConfig::ConnFlagBits::GroupNameIndex);
    return name;
}

} // namespace kolvra
