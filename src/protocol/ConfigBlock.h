#pragma once

// A card's configuration: one 1040-byte block that starts with its configuration record.
// Basic cards have the 128-byte CardConfig; cards with extended configuration data have
// ExtConfig, which is CardConfig followed by the extended fields and is StructLength bytes long.
// Fields are read and written only through the constants below:
//     block.Get<CardConfig::UnitName>()        block.Set<ExtConfig::TxPower>(3)
// Bytes that no constant names are reserved and keep whatever the card or file gave them.

#include "protocol/FeatureTable.h"
#include "protocol/RecordField.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kolvra {

inline constexpr std::size_t kConfigBlockSize = 1040;
inline constexpr std::size_t kCardConfigSize = 128;
// The extended fields end with PowerOffIdleTimeout at byte 540.
inline constexpr std::size_t kExtConfigFixedSize = 541;

namespace CardConfig {
inline constexpr Ipv4Field LocalIpAddr{2};
inline constexpr Ipv4Field SubnetMask{6};
inline constexpr Ipv4Field GatewayIpAddr{10};
// Cards may send 16 characters without a NUL; the editor writes at most 15 and one NUL.
inline constexpr TextField UnitName{14, 16, TextFill::Terminate};
inline constexpr ByteField PowerMode{30};    // 0 CAM, 1 PSP
inline constexpr ByteField PspAlgorithm{31}; // 1 to 10; 11 with feature 9
inline constexpr ByteField PspBeaconMin{32}; // 1 to 10
inline constexpr ByteField PspBeaconMax{33}; // 1 to 10, not below the minimum for algorithm 11
inline constexpr ByteField ConnInitiative{38}; // 0 None, 1 Listen, 2 Call
inline constexpr Ipv4Field RemoteIpAddr{40};
inline constexpr ByteField CountryCode{44};
inline constexpr MacField ManagerMacAddr{45};
inline constexpr Word16Field TcpUdpPort{61};
inline constexpr ByteField VendorId{63};
inline constexpr ByteField ModelId{64};
inline constexpr BytesField DeviceSpecificInfo{65, 16};
inline constexpr ByteField Wakeup{81};
inline constexpr ByteField ConnFlags{82};  // bits: ConnFlagBits
inline constexpr ByteField CmdEscape{83};  // bits: CmdEscapeBits
inline constexpr ByteField QuietFlag{84};  // 0 send run-time messages, 1 hide them
inline constexpr Word16Field RetryTimeout{85}; // milliseconds, 100 to 65535
inline constexpr ByteField Diversity{87};  // 0 primary, 1 both, 3 secondary antenna
inline constexpr ByteField IoMode{88};     // 0 serial, 1 ISA
inline constexpr ByteField DhcpFlags{89};  // bits: DhcpFlagBits
inline constexpr ByteField DhcpTimeout{90}; // iterations, 0 never times out
inline constexpr ByteField MsgPrefix{92};
inline constexpr ByteField Protocol{93};   // 2 UDP, 3 TCP, 4 Telnet, 5 LPD
inline constexpr ByteField DataFormat{94}; // 0 stream, 1 frame, 2 direct
// Empty means the broadcast ESS ID; the editor pads it with NUL bytes.
inline constexpr TextField EssId{95, 32, TextFill::PadWithNul};
inline constexpr ByteField SerialBaud{127}; // 1 = 2400 ... 7 = 115200

namespace ConnFlagBits {
inline constexpr std::uint8_t NoUnitNameInOption61 = 0x80;
inline constexpr std::uint8_t CloseOutOfRange = 0x40;
inline constexpr std::uint8_t GroupNameIndex = 0x0F;
} // namespace ConnFlagBits

namespace DhcpFlagBits {
inline constexpr std::uint8_t DhcpInUse = 0x80; // clear: BOOTP
inline constexpr std::uint8_t FlashDhcpSettings = 0x40;
inline constexpr std::uint8_t ReplaceRemoteIp = 0x20;
inline constexpr std::uint8_t CaptureBroadcastEssId = 0x10;
inline constexpr std::uint8_t Option11Index = 0x0F; // 0 = option 11 not used
} // namespace DhcpFlagBits

namespace CmdEscapeBits {
inline constexpr std::uint8_t Character = 0x7F;
inline constexpr std::uint8_t ByteStuffing = 0x80;
} // namespace CmdEscapeBits
} // namespace CardConfig

namespace ExtConfig {
inline constexpr Word16Field StructLength{128}; // bytes of the whole record from byte 0
inline constexpr Word16Field StructVersion{130};
inline constexpr ByteField TxPower{132};        // 0 to 4
inline constexpr ByteField RfPreamble{133};     // 0 long, 1 short
inline constexpr ByteField BasicRates{134};     // bits: RateBits
inline constexpr ByteField TxRates{135};        // bits: RateBits
inline constexpr ByteField OverrideChannel{136}; // 1 to 11; 0 with ad hoc mode off
inline constexpr ByteField Serial2Baud{137};    // 0 = 1200 ... 7 = 115200, 8 disabled
inline constexpr MacField PreferredApMac{138};
inline constexpr MacField MandatoryApMac{144};
inline constexpr BytesField WepKeys{150, 56};   // use GetWepKey()/SetWepKey()
inline constexpr ByteField WepKeyIndex{206};    // use WepKeyIndexInUse() to pick a slot
inline constexpr ByteField AuthAlgorithm{207};  // 1 open system, 2 shared keys
inline constexpr ByteField WepFlags{208};       // bits: WepFlagBits
inline constexpr ByteField EnableApplication{210};
inline constexpr ByteField RestartDelay188{279}; // ticks of 30.5 microseconds, 36 to 127
inline constexpr ByteField AdHocEnable{280};
inline constexpr BytesField ApplicationData{281, 256};
inline constexpr ByteField PowerDownEnable{537};
inline constexpr ByteField PowerOffTimeout{538};    // seconds
inline constexpr ByteField MinPowerOnTime{539};     // seconds
inline constexpr ByteField PowerOffIdleTimeout{540}; // seconds

namespace RateBits {
inline constexpr std::uint8_t Rate1 = 0x01;
inline constexpr std::uint8_t Rate2 = 0x02;
inline constexpr std::uint8_t Rate5_5 = 0x04;
inline constexpr std::uint8_t Rate11 = 0x08;
inline constexpr std::uint8_t Reserved = 0xF0;
} // namespace RateBits

namespace WepFlagBits {
inline constexpr std::uint8_t EncryptTx = 0x01;
inline constexpr std::uint8_t RejectUnencrypted = 0x02;
} // namespace WepFlagBits

inline constexpr int kWepKeySlots = 4;
inline constexpr std::size_t kWepKeyBytes = 13;
inline constexpr std::uint8_t kWepKeyLength40 = 5;
inline constexpr std::uint8_t kWepKeyLength128 = 13;
} // namespace ExtConfig

// One WEP key slot: a length byte (0 none, 5 for 40 bits, 13 for 128 bits) and 13 key bytes.
struct WepKey {
    std::uint8_t Length = 0;
    std::array<std::uint8_t, ExtConfig::kWepKeyBytes> Bytes{};
    bool operator==(const WepKey&) const = default;
};

// The one rule for a StructLength taken from a record: only 541 to 1040 bytes can be carried
// whole by the block with every fixed field inside the record.
bool CarriableExtendedLength(std::size_t structLength);

// Which record of the block is meant: the basic CardConfig or the whole ExtConfig.
enum class ConfigRecordKind { Basic, Extended };

class ConfigBlock : public FixedRecord<kConfigBlockSize> {
public:
    // A plausible configuration as a card leaves the factory with (DHCP off, TCP listening on
    // port 8000, direct data format, escape 0x05); an extended record of 541 bytes, version 1,
    // when the card has extended configuration data.
    static ConfigBlock FactoryDefaults(std::uint8_t cardType, FirmwareVersion version);

    // Length in bytes of the chosen record: 128 for the basic one; for the extended one its
    // StructLength, which must lie between 541 and 1040. A longer record cannot be carried
    // whole by the block and a shorter one lacks fixed fields, so kRecordBadLength is returned
    // and such a record is never sent or saved.
    int RecordLength(ConfigRecordKind kind) const;

    // The chosen record followed by its checksum byte, as it is written to a card or a file.
    // Returns the size of out, or kRecordBadLength (out is then empty).
    int RecordWithChecksum(ConfigRecordKind kind, std::vector<std::uint8_t>& out) const;

    // A basic record received from a card replaces bytes 0 to 127; the rest of the block stays.
    // Returns 128, or kRecordTruncated when fewer bytes came (the block is then unchanged).
    int StoreBasicRecord(const std::uint8_t* bytes, std::size_t length);

    // An extended record received from a card or read from a file: StructLength bytes become
    // the start of the block and the rest of the block is cleared. Returns the record length,
    // kRecordTruncated when the bytes end before StructLength or before the StructLength field,
    // or kRecordBadLength when StructLength lies outside 541 to 1040; on failure the block is
    // unchanged, so a card's earlier configuration is never replaced by part of a record.
    int StoreExtendedRecord(const std::uint8_t* bytes, std::size_t length);

    // Slot 0 to 3 of WepKeys; any other slot reads as an empty key and is not written.
    WepKey GetWepKey(int slot) const;
    void SetWepKey(int slot, const WepKey& key);

    // The slot that WepKeyIndex names; a value above 3 names slot 0.
    int WepKeyIndexInUse() const;
};

// "ZEPHRALINK OEM0" to "ZEPHRALINK OEMF": the DHCP group of ConnFlags bits 0 to 3.
std::string DhcpGroupName(unsigned groupIndex);

} // namespace kolvra
