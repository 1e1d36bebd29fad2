/*
 * Builds, reads and names WNMP messages. Builders check the size limit, then AssembleMessage
 * writes the three big-endian header fields, an optional sub-command and the bytes. Readers go
 * through HasWnmpHeader and ReadBigEndian16, so a short message yields 0 or an empty span rather
 * than a read past its end. WnmpTrafficText ties the name tables and RequestCodes together into
 * one log line.
 */
#include "protocol/Wnmp.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kolvra {

namespace {

// Pairs a code with the name printed for it in traffic lines.
struct CommandEntry {
    std::uint16_t code;
    const char* name;
};

// The one table of names for log lines; extended sub-commands have names of their own.
constexpr CommandEntry CommandNames[] = {
    {WNMP_GETCFG, "WNMP_GETCFG"},       {WNMP_SENDCFG, "WNMP_SENDCFG"},
    {WNMP_SETCFG, "WNMP_SETCFG"},       {WNMP_SETCFGACK, "WNMP_SETCFGACK"},
    {WNMP_REQSTATS, "WNMP_REQSTATS"},   {WNMP_SENDSTATS, "WNMP_SENDSTATS"},
    {WNMP_CLRSTATS, "WNMP_CLRSTATS"},   {WNMP_REQSTATUS, "WNMP_REQSTATUS"},
    {WNMP_SENDSTATUS, "WNMP_SENDSTATUS"}, {WNMP_RESET, "WNMP_RESET"},
    {WNMP_TFTPSTART, "WNMP_TFTPSTART"}, {WNMP_INFO, "WNMP_INFO"},
    {WNMP_REQDEBUG, "WNMP_REQDEBUG"},   {WNMP_DEBUG, "WNMP_DEBUG"},
    {WNMP_FWDATA, "WNMP_FWDATA"},       {WNMP_FWACK, "WNMP_FWACK"},
    {WNMP_EXT, "EXT"},                  {WNMP_SARTEST, "WNMP_SARTEST"},
};

// Looked up by sub-command only, so the same codes as in CommandNames map to their EXT names here.
constexpr CommandEntry ExtCommandNames[] = {
    {EXT_WNMP_REQCFG, "EXT WNMP_REQCFG"},       {EXT_WNMP_SENDCFG, "EXT WNMP_SENDCFG"},
    {EXT_WNMP_SETCFG, "EXT WNMP_SETCFG"},       {EXT_WNMP_SETCFGACK, "EXT WNMP_SETCFGACK"},
    {EXT_WNMP_REQSTATUS, "EXT WNMP_REQSTATUS"}, {EXT_WNMP_SENDSTATS, "EXT WNMP_SENDSTATS"},
};

// The host-only codes; a code found here is logged as "Send", any other as "Recv".
constexpr std::uint16_t RequestCodes[] = {WNMP_GETCFG,   WNMP_SETCFG,    WNMP_REQSTATS,
                                          WNMP_CLRSTATS, WNMP_REQSTATUS, WNMP_RESET,
                                          WNMP_TFTPSTART, WNMP_REQDEBUG, WNMP_FWDATA,
                                          WNMP_SARTEST};

// Linear search; returns the first matching name, or nullptr when the code has no entry.
template <std::size_t N>
const char* FindName(const CommandEntry (&table)[N], std::uint16_t code)
{
    auto entry = std::find_if(std::begin(table), std::end(table),
                              [code](const CommandEntry& e) { return e.code == code; });
    return entry == std::end(table) ? nullptr : entry->name;
}

// Reads offset and offset+1 high byte first; a span too short for both gives 0.
std::uint16_t ReadBigEndian16(WnmpBytes bytes, std::size_t offset)
{
    if (bytes.size() < offset + 2)
        return 0;
    return std::uint16_t(bytes[offset] << 8 | bytes[offset + 1]);
}

void AppendBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value & 0xFF));
}

// Header, then the optional sub-command, then the bytes; the caller has checked the size.
void AssembleMessage(std::uint16_t command, std::uint16_t sequence, const std::uint16_t* subCommand,
                     WnmpBytes bytes, std::vector<std::uint8_t>& out)
{
    std::size_t payloadLength = bytes.size() + (subCommand ? WnmpSubCommandSize : 0);
    out.clear();
    out.reserve(WnmpHeaderSize + payloadLength);
    AppendBigEndian16(out, command);
    AppendBigEndian16(out, sequence);
    // Fits 16 bits: the builders allow at most 2042 payload bytes, sub-command included.
    AppendBigEndian16(out, std::uint16_t(payloadLength));
    if (subCommand)
        AppendBigEndian16(out, *subCommand);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

int BuildWnmpMessage(std::uint16_t command, std::uint16_t sequence, WnmpBytes payload,
                     std::vector<std::uint8_t>& out)
{
    // 2042 payload bytes plus the 6-byte header is the 2048-byte maximum; one byte more is
    // refused.
    if (payload.size() > WnmpMaxPayloadSize) {
        out.clear();
        return WnmpTooBig;
    }
    AssembleMessage(command, sequence, nullptr, payload, out);
    return int(out.size());
}

int BuildWnmpExtMessage(std::uint16_t subCommand, std::uint16_t sequence, WnmpBytes data,
                        std::vector<std::uint8_t>& out)
{
    // The sub-command takes 2 of the 2042 payload bytes, leaving 2040 for data.
    if (data.size() > WnmpMaxExtDataSize) {
        out.clear();
        return WnmpTooBig;
    }
    AssembleMessage(WNMP_EXT, sequence, &subCommand, data, out);
    return int(out.size());
}

bool HasWnmpHeader(WnmpBytes message)
{
    return message.size() >= WnmpHeaderSize;
}

std::uint16_t WnmpCommand(WnmpBytes message)
{
    return HasWnmpHeader(message) ? ReadBigEndian16(message, 0) : 0;
}

std::uint16_t WnmpSequence(WnmpBytes message)
{
    return HasWnmpHeader(message) ? ReadBigEndian16(message, 2) : 0;
}

std::uint16_t WnmpPayloadLength(WnmpBytes message)
{
    return HasWnmpHeader(message) ? ReadBigEndian16(message, 4) : 0;
}

bool IsValidWnmpMessage(WnmpBytes message)
{
    // A 10-byte message whose length field says 4 is valid; with 5 or with 3 it is not.
    return HasWnmpHeader(message) && message.size() == WnmpPayloadLength(message) + WnmpHeaderSize;
}

WnmpBytes WnmpPayload(WnmpBytes message)
{
    if (!HasWnmpHeader(message))
        return {};
    WnmpBytes present = message.subspan(WnmpHeaderSize);
    // An 8-byte message announcing 4 payload bytes yields the 2 present; a 12-byte one announcing
    // 4 yields 4 and ignores the rest.
    return present.first(std::min<std::size_t>(present.size(), WnmpPayloadLength(message)));
}

bool IsWnmpExtMessage(WnmpBytes message)
{
    return WnmpCommand(message) == WNMP_EXT && WnmpPayload(message).size() >= WnmpSubCommandSize;
}

std::uint16_t WnmpSubCommand(WnmpBytes message)
{
    return IsWnmpExtMessage(message) ? ReadBigEndian16(message, WnmpHeaderSize) : 0;
}

WnmpBytes WnmpExtData(WnmpBytes message)
{
    return IsWnmpExtMessage(message) ? WnmpPayload(message).subspan(WnmpSubCommandSize) : WnmpBytes{};
}

bool IsAcceptedWnmpCommand(std::uint16_t command)
{
    // 0x00B0 passes although it has no name, so its traffic text is empty; 0x00B1 is refused.
    return (command >= WNMP_GETCFG && command <= 0x00B0) || command == WNMP_EXT ||
           command == WNMP_SARTEST;
}

bool IsWnmpRequestCode(std::uint16_t code)
{
    return std::find(std::begin(RequestCodes), std::end(RequestCodes), code) != std::end(RequestCodes);
}

const char* WnmpCommandName(std::uint16_t command)
{
    return FindName(CommandNames, command);
}

const char* WnmpExtCommandName(std::uint16_t subCommand)
{
    return FindName(ExtCommandNames, subCommand);
}

std::string WnmpTrafficText(WnmpBytes message)
{
    if (!HasWnmpHeader(message))
        return {};
    std::uint16_t command = WnmpCommand(message);
    bool extended = command == WNMP_EXT;
    // For WNMP_EXT the sub-command chooses both the name and the direction, so the "EXT" entry of
    // CommandNames never appears here.
    std::uint16_t code = extended ? WnmpSubCommand(message) : command;
    const char* name = extended ? WnmpExtCommandName(code) : WnmpCommandName(code);
    if (!name || (extended && !IsWnmpExtMessage(message)))
        return {};
    char text[64];
    // Sub-command 0x00A7 is a request code, so its line reads "Send EXT WNMP_REQSTATUS (B2 A7)".
    const char* direction = IsWnmpRequestCode(code) ? "Send" : "Recv";
    if (extended)
        std::snprintf(text, sizeof text, "%s %s (%02X %02X)", direction, name, command & 0xFF, code & 0xFF);
    else
        std::snprintf(text, sizeof text, "%s %s (%02X)", direction, name, code & 0xFF);
    return text;
}

} // namespace kolvra
