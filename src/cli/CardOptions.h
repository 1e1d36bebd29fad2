#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace kolvra {

// The options every card command shares: how to reach the cards (method, adapter or port, bit
// rate), which of the cards that answer discovery to act on, and the output form. What is not
// given comes from Kolvra.ini, as the window reads it.
struct CardOptions {
    std::string MethodName = "network"; // --method as typed
    int Method = 0;                     // its InterfaceMethod id, once FinishCardOptions ran
    std::string Adapter;      // --adapter: the network interface by name
    std::string Port;         // --port: COM1..COM4 as mapped in Kolvra.ini, or a device path
    int Baud = 0;             // --baud; 0 keeps Kolvra.ini's
    std::vector<std::string> Cards; // --card, as typed (already checked to be MAC addresses)
    bool All = false;
    int WaitMs = 2000;        // how long network discovery listens
    bool Json = false;
    std::string Capture; // --capture: pcapng file of every WNMP message; empty: Kolvra.ini's
};

// Adds the shared card options to a card command.
void AddCardOptions(CLI::App& command, CardOptions& options);

// Run in the command's callback: the method's id from its name, then CLI::ValidationError for an
// option that the chosen method has no use for.
void FinishCardOptions(const CLI::App& command, CardOptions& options);

// Whether the command line gave any of the shared card options.
bool AnyCardOption(const CLI::App& command);

// For the commands that act on one card: CLI::ValidationError when --all or more than one --card
// is given.
void RequireOneCard(const CardOptions& options, const std::string& command);

// Accepts exactly "XX:XX:XX:XX:XX:XX" (MacAddressParse).
CLI::Validator MacAddressValidator();

} // namespace kolvra
