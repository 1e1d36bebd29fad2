#pragma once

#include <memory>
#include <string>

namespace kolvra {

// One device an interface can open: a serial port, a network adapter or the PCMCIA slot.
// The list is a chain owned by the interface; walk it with `next.get()`.
struct AdapterNode {
    std::unique_ptr<AdapterNode> next;
    std::string name = "<error>";        // what opens it: "COM1", an adapter name, "PCMCIA"
    std::string description = "<error>"; // what the user sees
    int tokenRing = 0;                   // network adapters: 1 for Token Ring
};

} // namespace kolvra
