/*
 * Compares two configuration records through a static table of NamedField entries, each giving a
 * name, an offset, a width and a function that renders the value. ConfigDifferences walks the
 * table in order and marks each field's bytes as named. It then walks every byte up to the longer
 * record's length and reports any unnamed byte that differs as "byte N". A RecordView bounds each
 * record by the length its kind holds, so a field beyond that length reads "(absent)". The
 * ValueText overloads pick each rendering by the type that Get<F>() returns.
 */
#include "config/ConfigDifference.h"

#include "app/TextUtil.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace kolvra {

namespace {

std::string ValueText(std::uint8_t value)
{
    return Format("%u", value);
}

std::string ValueText(std::uint16_t value)
{
    return Format("%u", value);
}

std::string ValueText(const Ipv4Address& address)
{
    return Ipv4AddressText(address);
}

std::string ValueText(const MacAddress& mac)
{
    return MacAddressText(mac);
}

// Quoted, with anything but printable ASCII as \xNN, so a line never breaks.
std::string ValueText(const std::string& text)
{
    return "\"" + EscapedText(text, "\"\\") + "\"";
}

std::string ValueText(std::span<const std::uint8_t> bytes)
{
    // Raw bytes are rendered as hexadecimal text.
    return BytesToHexText(bytes.data(), bytes.size());
}

std::string WepKeyText(const ConfigBlock& block, int slot)
{
    // Only the key's length is read, so no key byte is ever put into the text; a length of 7 reads
    // "length 7 (no key)".
    switch (WepKey key = block.GetWepKey(slot); key.Length) {
    case 0: return "none";
    case ExtConfig::kWepKeyLength40: return "40-bit key";
    case ExtConfig::kWepKeyLength128: return "128-bit key";
    default: return Format("length %u (no key)", key.Length);
    }
}

// A named stretch of the record and how its value reads.
struct NamedField {
    const char* Name;
    std::size_t Offset;
    std::size_t Width;
    // A plain function pointer; the lambdas in Named and WepKeySlot capture nothing, so they
    // convert to it.
    std::string (*Text)(const ConfigBlock& block);
};

// F is a field descriptor whose offset, width and typed Get<F>() fill the entry without any
// capture.
template <auto F>
NamedField Named(const char* name)
{
    return {name, F.offset, F.width, [](const ConfigBlock& block) { return ValueText(block.Get<F>()); }};
}

template <int Slot>
NamedField WepKeySlot(const char* name)
{
    // Each slot spans 1 + kWepKeyBytes bytes, so slot 2 starts 2 * (1 + kWepKeyBytes) bytes after
    // WepKeys.offset.
    constexpr std::size_t slotBytes = 1 + ExtConfig::kWepKeyBytes;
    return {name, ExtConfig::WepKeys.offset + Slot * slotBytes, slotBytes,
            [](const ConfigBlock& block) { return WepKeyText(block, Slot); }};
}

// The field's identifier is stringized, so its Name reads "UnitName" or "EssId" exactly as spelled
// in the table.
#define KOLVRA_NAMED(group, field) Named<group::field>(#field)

const std::vector<NamedField>& NamedFields()
{
    // Built once; the order of this list is the order in which named differences are reported.
    static const std::vector<NamedField> fields = {
        KOLVRA_NAMED(CardConfig, LocalIpAddr),      KOLVRA_NAMED(CardConfig, SubnetMask),
        KOLVRA_NAMED(CardConfig, GatewayIpAddr),    KOLVRA_NAMED(CardConfig, UnitName),
        KOLVRA_NAMED(CardConfig, PowerMode),        KOLVRA_NAMED(CardConfig, PspAlgorithm),
        KOLVRA_NAMED(CardConfig, PspBeaconMin),     KOLVRA_NAMED(CardConfig, PspBeaconMax),
        KOLVRA_NAMED(CardConfig, ConnInitiative),   KOLVRA_NAMED(CardConfig, RemoteIpAddr),
        KOLVRA_NAMED(CardConfig, CountryCode),      KOLVRA_NAMED(CardConfig, ManagerMacAddr),
        KOLVRA_NAMED(CardConfig, TcpUdpPort),       KOLVRA_NAMED(CardConfig, VendorId),
        KOLVRA_NAMED(CardConfig, ModelId),          KOLVRA_NAMED(CardConfig, DeviceSpecificInfo),
        KOLVRA_NAMED(CardConfig, Wakeup),           KOLVRA_NAMED(CardConfig, ConnFlags),
        KOLVRA_NAMED(CardConfig, CmdEscape),        KOLVRA_NAMED(CardConfig, QuietFlag),
        KOLVRA_NAMED(CardConfig, RetryTimeout),     KOLVRA_NAMED(CardConfig, Diversity),
        KOLVRA_NAMED(CardConfig, IoMode),           KOLVRA_NAMED(CardConfig, DhcpFlags),
        KOLVRA_NAMED(CardConfig, DhcpTimeout),      KOLVRA_NAMED(CardConfig, MsgPrefix),
        KOLVRA_NAMED(CardConfig, Protocol),         KOLVRA_NAMED(CardConfig, DataFormat),
        KOLVRA_NAMED(CardConfig, EssId),            KOLVRA_NAMED(CardConfig, SerialBaud),
        KOLVRA_NAMED(ExtConfig, StructLength),      KOLVRA_NAMED(ExtConfig, StructVersion),
        KOLVRA_NAMED(ExtConfig, TxPower),           KOLVRA_NAMED(ExtConfig, RfPreamble),
        KOLVRA_NAMED(ExtConfig, BasicRates),        KOLVRA_NAMED(ExtConfig, TxRates),
        KOLVRA_NAMED(ExtConfig, OverrideChannel),   KOLVRA_NAMED(ExtConfig, Serial2Baud),
        KOLVRA_NAMED(ExtConfig, PreferredApMac),    KOLVRA_NAMED(ExtConfig, MandatoryApMac),
        WepKeySlot<0>("WepKey1"),                   WepKeySlot<1>("WepKey2"),
        WepKeySlot<2>("WepKey3"),                   WepKeySlot<3>("WepKey4"),
        KOLVRA_NAMED(ExtConfig, WepKeyIndex),       KOLVRA_NAMED(ExtConfig, AuthAlgorithm),
        KOLVRA_NAMED(ExtConfig, WepFlags),          KOLVRA_NAMED(ExtConfig, EnableApplication),
        KOLVRA_NAMED(ExtConfig, RestartDelay188),   KOLVRA_NAMED(ExtConfig, AdHocEnable),
        KOLVRA_NAMED(ExtConfig, ApplicationData),   KOLVRA_NAMED(ExtConfig, PowerDownEnable),
        KOLVRA_NAMED(ExtConfig, PowerOffTimeout),   KOLVRA_NAMED(ExtConfig, MinPowerOnTime),
        KOLVRA_NAMED(ExtConfig, PowerOffIdleTimeout),
    };
    return fields;
}

#undef KOLVRA_NAMED

// One record as the comparison sees it: its bytes and how many of them it holds.
struct RecordView {
    const ConfigBlock& Block;
    std::size_t Length;

    // A field counts as held only when its last byte lies within the record: with Length 128, a
    // field at 126 of width 4 ends at 130 and reads "(absent)".
    bool Holds(std::size_t offset, std::size_t width) const { return offset + width <= Length; }
    const std::uint8_t* At(std::size_t offset) const { return Block.Data() + offset; }
};

std::size_t HeldLength(const ConfigBlock& block, ConfigRecordKind kind)
{
    const int length = block.RecordLength(kind);
    // A negative length is taken as zero bytes held, so every field of that record reads
    // "(absent)".
    return length < 0 ? 0 : std::size_t(length);
}

void CompareNamedField(const NamedField& field, const RecordView& a, const RecordView& b,
                       std::vector<ConfigDifference>& differences)
{
    const bool inA = a.Holds(field.Offset, field.Width);
    const bool inB = b.Holds(field.Offset, field.Width);
    if (!inA && !inB)
        return;
    // Equal bytes are skipped before any rendering, so only byte content decides whether a field
    // differs.
    if (inA && inB && std::equal(a.At(field.Offset), a.At(field.Offset + field.Width), b.At(field.Offset)))
        return;
    ConfigDifference difference{field.Name, inA ? field.Text(a.Block) : "(absent)",
                                inB ? field.Text(b.Block) : "(absent)"};
    // Equal texts from unequal bytes, such as two 40-bit WEP keys, get "(other bytes)" added to
    // the second side.
    if (difference.First == difference.Second)
        difference.Second += " (other bytes)";
    differences.push_back(std::move(difference));
}

} // namespace

std::vector<ConfigDifference> ConfigDifferences(const ConfigBlock& first, ConfigRecordKind firstKind,
                                                const ConfigBlock& second, ConfigRecordKind secondKind)
{
    const RecordView a{first, HeldLength(first, firstKind)};
    const RecordView b{second, HeldLength(second, secondKind)};
    std::vector<ConfigDifference> differences;
    // Marks every byte that any table field covers, even bytes that neither record holds, so the
    // byte walk never reports a named byte twice.
    std::array<bool, kConfigBlockSize> named{};
    for (const NamedField& field : NamedFields()) {
        std::fill_n(named.begin() + field.Offset, field.Width, true);
        CompareNamedField(field, a, b, differences);
    }
    // A byte held by only one record is reported with "(absent)" on the other side: a basic
    // 128-byte record against an extended one of 200 gives bytes 128 to 199 that way, unless a
    // field names them.
    for (std::size_t offset = 0; offset < std::max(a.Length, b.Length); ++offset) {
        if (named[offset])
            continue;
        const bool inA = a.Holds(offset, 1);
        const bool inB = b.Holds(offset, 1);
        if (inA && inB && *a.At(offset) == *b.At(offset))
            continue;
        // Unnamed bytes are shown in two-digit hex, such as "0x0A".
        differences.push_back({Format("byte %zu", offset), inA ? Format("0x%02X", *a.At(offset)) : "(absent)",
                               inB ? Format("0x%02X", *b.At(offset)) : "(absent)"});
    }
    return differences;
}

} // namespace kolvra
