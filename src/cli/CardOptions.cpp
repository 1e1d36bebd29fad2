#include "cli/CardOptions.h"

#include "protocol/RecordField.h"
#include "ui/main/engine/InterfaceFactory.h"

#include <algorithm>
#include <array>

namespace kolvra {

namespace {

const std::vector<std::string> kMethodNames = {"network", "pck", "direct", "pcmcia"};
constexpr std::array kMethods = {MethodNetwork, MethodPck, MethodDirect, MethodPcmcia};

} // namespace

void AddCardOptions(CLI::App& command, CardOptions& options)
{
    command.add_option("--method", options.MethodName, "how the cards are reached: network (default), pck, direct, pcmcia")
        ->check(CLI::IsMember(kMethodNames, CLI::ignore_case))
        ->option_text("network|pck|direct|pcmcia");
    command.add_option("--adapter", options.Adapter, "network interface to use (network method)");
    command.add_option("--port", options.Port,
                       "COM1..COM4 as mapped in Kolvra.ini, or a device path (serial and PCMCIA methods)");
    command.add_option("--baud", options.Baud, "serial bit rate")->check(CLI::PositiveNumber);
    command.add_option("--card", options.Cards, "a card by its MAC address; repeat for more cards")
        ->check(MacAddressValidator())
        ->allow_extra_args(false);
    command.add_flag("--all", options.All, "every card that answers discovery")->excludes("--card");
    command.add_option("--wait", options.WaitMs, "how long discovery listens in ms (network method)")
        ->capture_default_str()
        ->check(CLI::Range(0, 600000));
    command.add_flag("--json", options.Json, "print the result as JSON");
}

void FinishCardOptions(const CLI::App& command, CardOptions& options)
{
    options.Method = kMethods[std::ranges::find(kMethodNames, CLI::detail::to_lower(options.MethodName)) - kMethodNames.begin()];
    if (!options.Adapter.empty() && options.Method != MethodNetwork)
        throw CLI::ValidationError("--adapter", "names a network adapter: it needs --method network");
    if (!options.Port.empty() && options.Method == MethodNetwork)
        throw CLI::ValidationError("--port", "names a serial port or a device: it needs --method pck, direct or pcmcia");
    if (command.count("--baud") != 0 && !IsSerialMethod(options.Method))
        throw CLI::ValidationError("--baud", "is a serial bit rate: it needs --method pck or direct");
}

CLI::Validator MacAddressValidator()
{
    return CLI::Validator(
        [](std::string& text) {
            MacAddress mac;
            return MacAddressParse(text, mac) ? std::string() : "not a MAC address XX:XX:XX:XX:XX:XX";
        },
        "MAC");
}

} // namespace kolvra
