#pragma once

// WNMP, the card management protocol: message layout, command codes, extended commands, the
// validity rule and the names used in traffic log lines. The same bytes travel on every medium;
// only their carriage differs (text framing or network frames).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kolvra {

using WnmpBytes = std::span<const std::uint8_t>;

// Header: command, sequence number, payload length; each 16 bits, most significant byte first.
inline constexpr std::size_t WnmpHeaderSize = 6;
inline constexpr std::size_t WnmpMaxMessageSize = 2048;
inline constexpr std::size_t WnmpMaxPayloadSize = WnmpMaxMessageSize - WnmpHeaderSize;
// An extended command's payload starts with its 16-bit sub-command.
inline constexpr std::size_t WnmpSubCommandSize = 2;
inline constexpr std::size_t WnmpExtHeaderSize = WnmpHeaderSize + WnmpSubCommandSize;
inline constexpr std::size_t WnmpMaxExtDataSize = WnmpMaxPayloadSize - WnmpSubCommandSize;

// Result of a builder asked for a message beyond WnmpMaxMessageSize (the code the interfaces
// return when they refuse such a message).
inline constexpr int WnmpTooBig = -5;

// Command codes.
inline constexpr std::uint16_t WNMP_GETCFG = 0x00A0;
inline constexpr std::uint16_t WNMP_SENDCFG = 0x00A1;
inline constexpr std::uint16_t WNMP_SETCFG = 0x00A2;
inline constexpr std::uint16_t WNMP_SETCFGACK = 0x00A3;
inline constexpr std::uint16_t WNMP_REQSTATS = 0x00A4;
inline constexpr std::uint16_t WNMP_SENDSTATS = 0x00A5;
inline constexpr std::uint16_t WNMP_CLRSTATS = 0x00A6;
inline constexpr std::uint16_t WNMP_REQSTATUS = 0x00A7;
inline constexpr std::uint16_t WNMP_SENDSTATUS = 0x00A8;
inline constexpr std::uint16_t WNMP_RESET = 0x00A9;
inline constexpr std::uint16_t WNMP_TFTPSTART = 0x00AA;
inline constexpr std::uint16_t WNMP_INFO = 0x00AB;
inline constexpr std::uint16_t WNMP_REQDEBUG = 0x00AC;
inline constexpr std::uint16_t WNMP_DEBUG = 0x00AD;
inline constexpr std::uint16_t WNMP_FWDATA = 0x00AE;
inline constexpr std::uint16_t WNMP_FWACK = 0x00AF;
inline constexpr std::uint16_t WNMP_EXT = 0x00B2;
inline constexpr std::uint16_t WNMP_SARTEST = 0x00B3;

// Sub-commands of WNMP_EXT in use (they reuse the basic codes under their own names).
inline constexpr std::uint16_t EXT_WNMP_REQCFG = 0x00A0;
inline constexpr std::uint16_t EXT_WNMP_SENDCFG = 0x00A1;
inline constexpr std::uint16_t EXT_WNMP_SETCFG = 0x00A2;
inline constexpr std::uint16_t EXT_WNMP_SETCFGACK = 0x00A3;
inline constexpr std::uint16_t EXT_WNMP_REQSTATUS = 0x00A7;
inline constexpr std::uint16_t EXT_WNMP_SENDSTATS = 0x00A8;

// Builders. Each replaces out with the whole message and returns its length, or returns
// WnmpTooBig (out emptied) when the message would exceed WnmpMaxMessageSize.
int BuildWnmpMessage(std::uint16_t command, std::uint16_t sequence, WnmpBytes payload,
                     std::vector<std::uint8_t>& out);
int BuildWnmpExtMessage(std::uint16_t subCommand, std::uint16_t sequence, WnmpBytes data,
                        std::vector<std::uint8_t>& out);

// Readers. A message may be short or damaged; none of these reads past its end. Header fields of
// a message shorter than the header read as 0.
bool HasWnmpHeader(WnmpBytes message);
std::uint16_t WnmpCommand(WnmpBytes message);
std::uint16_t WnmpSequence(WnmpBytes message);
std::uint16_t WnmpPayloadLength(WnmpBytes message);
// Valid: the total length equals the header's payload length + 6.
bool IsValidWnmpMessage(WnmpBytes message);
// The payload bytes present: as many as the header announces, fewer when the message is short.
WnmpBytes WnmpPayload(WnmpBytes message);
// True for a WNMP_EXT message long enough to hold its sub-command.
bool IsWnmpExtMessage(WnmpBytes message);
// Sub-command of an extended message, 0 when there is none.
std::uint16_t WnmpSubCommand(WnmpBytes message);
// An extended message's own data (payload after the sub-command), limited like WnmpPayload.
WnmpBytes WnmpExtData(WnmpBytes message);

// The codes a card may send or receive: 0x00A0 to 0x00B0, 0x00B2 and 0x00B3. Inbound text whose
// command code is none of these is rejected as soon as the code has arrived.
bool IsAcceptedWnmpCommand(std::uint16_t command);

// Codes that only a host sends (A0, A2, A4, A6, A7, A9, AA, AC, AE, B3); for WNMP_EXT the same set
// applies to the sub-command.
bool IsWnmpRequestCode(std::uint16_t code);

// Name of a command ("WNMP_GETCFG") or of an extended sub-command ("EXT WNMP_REQCFG"); nullptr
// for codes without a name.
const char* WnmpCommandName(std::uint16_t command);
const char* WnmpExtCommandName(std::uint16_t subCommand);

// Traffic text of a message for log lines: "Send WNMP_GETCFG (A0)", "Recv WNMP_SENDCFG (A1)",
// "Send EXT WNMP_REQCFG (B2 A0)". "Send" for request codes, "Recv" otherwise. Empty for a code
// without a name, an extended message without a known sub-command, or a message too short.
std::string WnmpTrafficText(WnmpBytes message);

} // namespace kolvra
