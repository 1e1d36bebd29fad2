/*
 * Adds the options shared by the card commands to a CLI11 command and checks them in two stages.
 * While parsing, validators check each value's form: a listed bit rate, a millisecond range or a
 * MAC address. After parsing, FinishCardOptions maps the method name to its id. It then rejects
 * options the method cannot use, and only then looks at the system for the adapter or port. So
 * AddCardOptions runs before parsing and FinishCardOptions after it, because it reads MethodName
 * and the option counts.
 */
#include "cli/CardOptions.h"

#include "platform/DeviceIo.h"
#include "platform/PacketDriver.h"
#include "platform/SerialPortMap.h"
#include "protocol/RecordField.h"
#include "ui/main/engine/InterfaceFactory.h"
#include "ui/main/engine/SerialCfgModel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <optional>

namespace kolvra {

namespace {

// Kept in the same order as kMethods: a name's index in this list picks its method id, so both
// lists change together.
const std::vector<std::string> kMethodNames = {"network", "pck", "direct", "pcmcia"};
constexpr std::array kMethods = {MethodNetwork, MethodPck, MethodDirect, MethodPcmcia};
// Read only by AnyCardOption, so an option added in AddCardOptions must be listed here to count.
constexpr std::array kOptionNames = {"--method", "--adapter", "--port", "--baud", "--card", "--all", "--wait", "--json", "--capture"};

// An adapter the system does not list is a mistake on the command line. When the list cannot be
// read the interface's start says why.
void CheckAdapter(const std::string& name)
{
    std::vector<PacketAdapterInfo> adapters;
    // When the list cannot be read the name is accepted here.
    if (!SystemPacketDriver()->GetAdapterList(adapters))
        return;
    std::string present;
    for (const PacketAdapterInfo& adapter : adapters) {
        // Case is ignored, so "ETH0" matches "eth0".
        if (CLI::detail::to_lower(adapter.name) == CLI::detail::to_lower(name))
            return;
        present += (present.empty() ? "" : ", ") + adapter.name;
    }
    throw CLI::ValidationError("--adapter", "no network adapter '" + name + "' (there are: " +
                                                (present.empty() ? "none" : present) + ")");
}

// A port is one of COM1..COM4, a device path that exists, or (PCMCIA) the virtual slot.
void CheckPort(const std::string& port, int method)
{
    // A nonzero number means a COM name mapped in Kolvra.ini.
    if (SerialPortMap::PortNumber(port) != 0)
        return;
    if (method == MethodPcmcia && port.starts_with(kVirtualDevicePrefix))
        return;
    std::error_code error;
    // With the error_code overload nothing is thrown. A path whose existence cannot be checked
    // counts as missing.
    if (!std::filesystem::exists(port, error))
        throw CLI::ValidationError("--port", "no port '" + port + "': name COM1..COM4 or a device that exists");
}

// The whole text as a decimal number, nothing when it is not one (or does not fit an int).
std::optional<int> WholeNumber(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no leading '+' or blank, and must reach the end. So "9600x", " 5" and "+5"
    // fail, and a value too big for int gives an error code.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The bit rates of the Serial Configuration dialog, the ones a card's line runs at.
CLI::Validator BaudRateValidator()
{
    return CLI::Validator(
        [](std::string& text) {
            const std::optional<int> rate = WholeNumber(text);
            if (rate && std::ranges::find(SerialCfgModel::BaudRates, *rate) != SerialCfgModel::BaudRates.end())
                return std::string();
            std::string rates;
            for (int accepted : SerialCfgModel::BaudRates)
                rates += (rates.empty() ? "" : ", ") + std::to_string(accepted);
            return "'" + text + "' is not a serial bit rate; use one of " + rates;
        },
        "RATE");
}

CLI::Validator MillisecondsValidator(int most)
{
    return CLI::Validator(
        [most](std::string& text) {
            const std::optional<int> ms = WholeNumber(text);
            if (!ms)
                return "'" + text + "' is not a number of milliseconds";
            // For --wait, 600000 ms is the upper limit, ten minutes.
            if (*ms < 0 || *ms > most)
                return "'" + text + "' is outside 0 to " + std::to_string(most) + " ms";
            return std::string();
        },
        "MS");
}

} // namespace

void AddCardOptions(CLI::App& command, CardOptions& options)
{
    command.add_option("--method", options.MethodName, "how the cards are reached: network (default), pck, direct, pcmcia")
        ->check(CLI::IsMember(kMethodNames, CLI::ignore_case))
        ->option_text("network|pck|direct|pcmcia");
    command.add_option("--adapter", options.Adapter, "network interface to use (network method)");
    command.add_option("--port", options.Port,
                       "COM1..COM4 as mapped in Kolvra.ini, or a device path (serial and PCMCIA methods)");
    command.add_option("--baud", options.Baud, "serial bit rate")->check(BaudRateValidator());
    command.add_option("--card", options.Cards, "a card by its MAC address; repeat for more cards")
        ->check(MacAddressValidator())
        ->allow_extra_args(false);
    // CLI11 then refuses --all together with --card while parsing.
    command.add_flag("--all", options.All, "every card that answers discovery")->excludes("--card");
    command.add_option("--wait", options.WaitMs, "how long discovery listens in ms (network method)")
        ->capture_default_str()
        ->check(MillisecondsValidator(600000));
    command.add_flag("--json", options.Json, "print the result as JSON");
    command.add_option("--capture", options.Capture,
                       "write every WNMP message sent and received to FILE (pcapng, for Wireshark)")
        ->option_text("FILE");
}

void FinishCardOptions(const CLI::App& command, CardOptions& options)
{
    // The find cannot reach the end: IsMember already accepted the name ignoring case, and the
    // default is in the list. For example, "PCK" lowers to "pck" at index 1, giving MethodPck.
    options.Method = kMethods[std::ranges::find(kMethodNames, CLI::detail::to_lower(options.MethodName)) - kMethodNames.begin()];
    if (!options.Adapter.empty() && options.Method != MethodNetwork)
        throw CLI::ValidationError("--adapter", "names a network adapter: it needs --method network");
    if (!options.Port.empty() && options.Method == MethodNetwork)
        throw CLI::ValidationError("--port", "names a serial port or a device: it needs --method pck, direct or pcmcia");
    // The count is checked, not Baud, so an explicit --baud is refused too.
    if (command.count("--baud") != 0 && !IsSerialMethod(options.Method))
        throw CLI::ValidationError("--baud", "is a serial bit rate: it needs --method pck or direct");
    // The system checks run last, so a wrong pairing of option and method is reported first.
    if (!options.Adapter.empty())
        CheckAdapter(options.Adapter);
    if (!options.Port.empty())
        CheckPort(options.Port, options.Method);
}

bool AnyCardOption(const CLI::App& command)
{
    return std::ranges::any_of(kOptionNames, [&](const char* name) { return command.count(name) != 0; });
}

void RequireOneCard(const CardOptions& options, const std::string& command)
{
    if (options.All)
        throw CLI::ValidationError("--all", command + " reads one card: name it with --card MAC instead");
    // No --card at all also passes this check.
    if (options.Cards.size() > 1)
        throw CLI::ValidationError("--card", command + " reads one card: name at most one");
}

CLI::Validator MacAddressValidator()
{
    return CLI::Validator(
        [](std::string& text) {
            MacAddress mac;
            // The parsed address is thrown away; only whether it parsed counts.
            return MacAddressParse(text, mac) ? std::string() : "not a MAC address XX:XX:XX:XX:XX:XX";
        },
        "MAC");
}

} // namespace kolvra
