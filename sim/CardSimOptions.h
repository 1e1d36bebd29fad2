#pragma once

#include "sim/card/VirtualCardSettings.h"

#include <string>
#include <vector>

namespace kolvra {

// The command line of kolvra-cardsim.
struct CardSimOptions {
    enum class Medium { None, Pty, Serial, Network };

    Medium medium = Medium::None;
    std::string device; // serial device or network interface
    int count = 1;      // cards on a network interface
    VirtualCardSettings card = DefaultVirtualCardSettings(1);
    std::string logFile;
    std::string captureFile; // pcapng of the WNMP messages the cards receive and send
    bool help = false;
};

// Reads the arguments after the program name. False with a one-line reason in error when they
// do not make a complete, sensible command line (help alone is always complete).
bool ParseCardSimOptions(const std::vector<std::string>& args, CardSimOptions& options,
                         std::string& error);

// The --help text.
std::string CardSimUsage();

// The settings of card `index` (0-based) of a network run: the MAC counts up from the given one
// (carrying into the higher bytes), the IPv4 address likewise.
VirtualCardSettings NthCardSettings(const VirtualCardSettings& first, int index);

} // namespace kolvra
