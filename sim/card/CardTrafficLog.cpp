/*
 * Turns one WNMP message into log output: CommandText renders the command's name with its low
 * byte, or for an extended message the sub-command's name after "B2", and LogCardTraffic writes
 * that with the sequence number at information level and the raw bytes at debug level.
 */
#include "sim/card/CardTrafficLog.h"

#include "app/Log.h"

#include <cstdio>

namespace kolvra {

namespace {

// "WNMP_GETCFG (A0)", "EXT WNMP_REQCFG (B2 A0)", or the bare code for a message without a name.
std::string CommandText(WnmpBytes message)
{
    char text[80];
    const std::uint16_t command = WnmpCommand(message);
    const char* name = WnmpCommandName(command);
    if (IsWnmpExtMessage(message)) {
        const std::uint16_t sub = WnmpSubCommand(message);
        const char* extName = WnmpExtCommandName(sub);
        // Only the low byte of the sub-command is printed; a sub-command without a name reads "EXT
        // (B2 xx)".
        std::snprintf(text, sizeof text, "%s (B2 %02X)", extName ? extName : "EXT", sub & 0xFF);
    } else {
        std::snprintf(text, sizeof text, "%s (%02X)", name ? name : "command", command & 0xFF);
    }
    return text;
}

} // namespace

void LogCardTraffic(const char* label, const char* direction, const std::string& card,
                    WnmpBytes message, const std::string& peer)
{
    const std::string command = CommandText(message);
    // A direction starting with 'R', as "Recv", names the peer with "from"; any other direction
    // uses "to".
    if (peer.empty())
        KLOG(LogInfo, label, "Card %s %s %s seq %u", card.c_str(), direction, command.c_str(),
             unsigned(WnmpSequence(message)));
    else
        KLOG(LogInfo, label, "Card %s %s %s seq %u %s %s", card.c_str(), direction, command.c_str(),
             unsigned(WnmpSequence(message)), direction[0] == 'R' ? "from" : "to", peer.c_str());
    KLOG_HEX(LogDebug, label, message.data(), message.size(), false);
}

} // namespace kolvra
