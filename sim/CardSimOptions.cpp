/*
 * Turns the kolvra-cardsim argument list into CardSimOptions in three passes. ReadArguments
 * applies each option through a table of value readers, which also record side facts in a
 * ParseState. CheckCombination then demands exactly one medium, and --count only with --net.
 * ApplyType fills in the card type and its default firmware last. Help ends parsing before the
 * checks, and NthCardSettings derives each further network card from the first by counting its MAC
 * and IPv4 address upwards.
 */
#include "sim/CardSimOptions.h"

#include "app/TextUtil.h"
#include "protocol/FirmwareVersion.h"
#include "protocol/RecordField.h"

#include <cstdio>
#include <functional>
#include <map>

namespace kolvra {

namespace {

constexpr int kMaxCards = 1000;
constexpr std::size_t kMaxNameLength = 15; // UnitName holds 15 characters and a NUL

// Strict whole-text readers: a typing error in an address must not become a different address.
bool ReadIpv4(const std::string& text, std::array<std::uint8_t, 4>& ip)
{
    // Only digits and dots may pass, so sscanf, which would otherwise skip leading spaces and
    // accept a sign, sees nothing it could read loosely.
    if (text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    unsigned part[4];
    int used = 0;
    // Each part takes at most three digits and %n records how far the scan got, so trailing text
    // makes used fall short of the length: "1.2.3.4.5" scans four parts, but used is 7 while the
    // text has 9 characters.
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%n", &part[0], &part[1], &part[2], &part[3],
                    &used) != 4
        || static_cast<std::size_t>(used) != text.size())
        return false;
    for (int i = 0; i < 4; ++i) {
        if (part[i] > 255)
            return false;
        ip[i] = static_cast<std::uint8_t>(part[i]);
    }
    return true;
}

bool ReadNumber(const std::string& text, int low, int high, int& value)
{
    // At most nine digits keeps std::stoi within an int (999999999 fits), and the digit-only check
    // rejects signs, spaces and an empty value, on which stoi would throw.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}

bool ReadFirmware(const std::string& text, VirtualCardSettings& card)
{
    FirmwareVersion version;
    // A text FirmwareVersion::Parse rejects leaves the card's firmware numbers untouched.
    if (!FirmwareVersion::Parse(text, version))
        return false;
    card.firmwareMajor = version.Major;
    card.firmwareMinor = version.Minor;
    return true;
}

// Parsing state beyond the options themselves.
struct ParseState {
    CardSimOptions& options;
    std::string& error;
    // Counts every medium option seen, repeats of the same one included, so "--pty --pty" gives 2
    // and is rejected as a conflict.
    int media = 0;
    bool typeGiven = false;
    // Presence flags: firmwareGiven keeps ApplyType from overwriting an explicit release, and
    // countGiven lets CheckCombination reject --count without --net even when N equals the default
    // 1.
    bool firmwareGiven = false;
    bool countGiven = false;
    // Held here until ApplyType copies it into the card; it defaults to 1, like the card settings
    // CardSimOptions starts with.
    int type = 1;
};

using ValueReader = std::function<bool(ParseState&, const std::string&)>;

bool SetMedium(ParseState& state, CardSimOptions::Medium medium, const std::string& device)
{
    // Counts the medium and overwrites any earlier one; the count, not the stored medium, is what
    // catches conflicts. An empty device fails for --serial and --net, while --pty always
    // succeeds.
    ++state.media;
    state.options.medium = medium;
    state.options.device = device;
    return !device.empty() || medium == CardSimOptions::Medium::Pty;
}

const std::map<std::string, ValueReader>& ValueOptions()
{
    using Medium = CardSimOptions::Medium;
    // Built once on first use. Each reader stores its value and returns whether it was acceptable,
    // and ReadArguments turns false into an error naming the option.
    static const std::map<std::string, ValueReader> readers = {
        {"--serial", [](ParseState& s, const std::string& v) { return SetMedium(s, Medium::Serial, v); }},
        {"--net", [](ParseState& s, const std::string& v) { return SetMedium(s, Medium::Network, v); }},
        {"--count",
         [](ParseState& s, const std::string& v) {
             s.countGiven = true;
             return ReadNumber(v, 1, kMaxCards, s.options.count);
         }},
        {"--type",
         [](ParseState& s, const std::string& v) {
             s.typeGiven = true;
             return ReadNumber(v, 0, 1, s.type);
         }},
        {"--firmware",
         [](ParseState& s, const std::string& v) {
             s.firmwareGiven = true;
             return ReadFirmware(v, s.options.card);
         }},
        {"--mac", [](ParseState& s, const std::string& v) { return MacAddressParse(v, s.options.card.mac); }},
        {"--ip", [](ParseState& s, const std::string& v) { return ReadIpv4(v, s.options.card.ip); }},
        {"--name",
         [](ParseState& s, const std::string& v) {
             // The name is stored before its length is checked; an empty name, or one of 16
             // characters or more, fails the parse.
             s.options.card.name = v;
             return !v.empty() && v.size() <= kMaxNameLength;
         }},
        {"--log",
         [](ParseState& s, const std::string& v) {
             s.options.logFile = v;
             return !v.empty();
         }},
        {"--capture",
         [](ParseState& s, const std::string& v) {
             s.options.captureFile = v;
             return !v.empty();
         }},
    };
    return readers;
}

bool ReadArguments(const std::vector<std::string>& args, ParseState& state)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // --help only sets a flag and reading goes on, so a later unknown option or a missing
        // value still fails.
        if (option == "--help" || option == "-h") {
            state.options.help = true;
            continue;
        }
        if (option == "--pty") {
            // The result is ignored because --pty carries no device that could be empty.
            SetMedium(state, CardSimOptions::Medium::Pty, {});
            continue;
        }
        auto reader = ValueOptions().find(option);
        if (reader == ValueOptions().end()) {
            state.error = "unknown option " + option;
            return false;
        }
        if (i + 1 >= args.size()) {
            state.error = option + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like: "--name --pty" names the
        // card "--pty" and selects no medium.
        const std::string& value = args[++i];
        if (!reader->second(state, value)) {
            state.error = "invalid value for " + option + ": " + value;
            return false;
        }
    }
    return true;
}

bool CheckCombination(ParseState& state)
{
    // A count of 0 means no medium was named; 2 or more means two collided or one was repeated.
    if (state.media != 1) {
        state.error = state.media == 0 ? "choose one of --pty, --serial DEVICE, --net INTERFACE"
                                       : "--pty, --serial and --net exclude each other";
        return false;
    }
    if (state.countGiven && state.options.medium != CardSimOptions::Medium::Network) {
        state.error = "--count applies to --net only";
        return false;
    }
    return true;
}

// The card type decides the default firmware release, so it is applied after every option
// has been read, whatever their order.
void ApplyType(ParseState& state)
{
    VirtualCardSettings& card = state.options.card;
    // Applied even when --type was absent, which gives the default 1.
    card.type = static_cast<std::uint8_t>(state.type);
    if (!state.firmwareGiven) {
        VirtualCardSettings defaults = DefaultVirtualCardSettings(card.type);
        card.firmwareMajor = defaults.firmwareMajor;
        card.firmwareMinor = defaults.firmwareMinor;
    }
}

} // namespace

bool ParseCardSimOptions(const std::vector<std::string>& args, CardSimOptions& options,
                         std::string& error)
{
    // Options are reset first so nothing from an earlier call survives; state holds references, so
    // the readers write straight into options and error.
    options = CardSimOptions{};
    ParseState state{options, error};
    error.clear();
    if (!ReadArguments(args, state))
        return false;
    // Help is complete on its own: no medium is required and the type is not applied.
    if (options.help)
        return true;
    if (!CheckCombination(state))
        return false;
    ApplyType(state);
    return true;
}

std::string CardSimUsage()
{
    return "Usage: kolvra-cardsim MEDIUM [--count N] [card options] [--log FILE] [--capture FILE]\n"
           "Serves virtual Zephralink OEM cards until SIGINT or SIGTERM.\n"
           "\n"
           "Medium (exactly one):\n"
           "  --pty               create a pseudo-terminal, print its device path alone on the\n"
           "                      first line of standard output and serve one card on it\n"
           "  --serial DEVICE     serve one card on a serial device (e.g. /dev/ttyUSB0)\n"
           "  --net INTERFACE     serve cards on a network interface (frames of type 0x88B5,\n"
           "                      Ethernet II or 802.3 LLC/SNAP; needs capture rights)\n"
           "  --count N           number of cards on the network interface, 1 to 1000\n"
           "                      (default 1); card n gets the MAC and IPv4 address n-1 above\n"
           "                      the first card's\n"
           "\n"
           "Card options:\n"
           "  --type 0|1          0: 1/2 Mbit FH card, 1: 11 Mbit DS card (default 1)\n"
           "  --firmware MAJOR.MINOR\n"
           "                      firmware release, minor with two digits (default 4.44 for\n"
           "                      type 0, 1.12 for type 1)\n"
           "  --mac XX:XX:XX:XX:XX:XX\n"
           "                      the (first) card's MAC address (default 02:5A:C1:00:00:01)\n"
           "  --ip A.B.C.D        the (first) card's IPv4 address (default 10.0.0.101)\n"
           "  --name TEXT         unit name, at most 15 characters (default SIMCARD)\n"
           "\n"
           "Other:\n"
           "  --log FILE          log the card side's traffic to FILE in the utility's log format\n"
           "  --capture FILE      write every WNMP message the cards receive and send to FILE\n"
           "                      (pcapng, for Wireshark)\n"
           "  --help, -h          show this text\n";
}

VirtualCardSettings NthCardSettings(const VirtualCardSettings& first, int index)
{
    VirtualCardSettings card = first;
    for (int step = 0; step < index; ++step) {
        // The loop has no body: its condition increments byte i and moves on to the next higher
        // byte only while that byte wrapped to 0.
        for (int i = 5; i >= 0 && ++card.mac[i] == 0; --i) {
        }
        for (int i = 3; i >= 0 && ++card.ip[i] == 0; --i) {
        }
    }
    return card;
}

} // namespace kolvra
