#pragma once

#include "protocol/MacAddress.h"

#include <cstdint>
#include <string>

namespace kolvra {

// How an end of a conversation is reached.
enum IntfType : std::int32_t {
    IntfNone = 0,
    IntfSerPck = 1,    // serial line to a Ruzud Uriviva unit
    IntfSerDirect = 2, // serial line straight to the card
    IntfNetwork = 3,
    IntfPcmcia = 4,
};

// What an end is; the letter appears in the text form.
enum CommRole : std::int32_t {
    RoleHost = 0, // "H"
    RoleCard = 1, // "C"
    RoleAny = 2,  // "U"
};

// One end of a conversation: an address, how it is reached, its role and whether it is known to
// be a Norvik device. A plain value, copied freely. Only network ends have real addresses; serial
// and PCMCIA ends get made-up ones so that every end compares and prints the same way.
class CCommId {
public:
    CCommId() = default;

    // Network end; the maker flag follows from the address (02-5A-C1 is Norvik's prefix).
    void SetNetwork(const MacAddress& address, std::int32_t role);
    void SetSerPck(int port, std::int32_t role, std::int32_t makerFlag);
    void SetSerDirect(int port, std::int32_t role, std::int32_t makerFlag);
    void SetPcmcia(std::int32_t role, std::int32_t makerFlag);
    // Stores all four as given, except that a network end's maker flag always follows its address.
    void Set(const MacAddress& address, std::int32_t type, std::int32_t role, std::int32_t makerFlag);
    // Every card on the network.
    void SetBroadcast();
    // The maker flag plays no part: any network end for every card is the broadcast.
    bool IsBroadcast() const;
    // True when the address alone is FF:FF:FF:FF:FF:FF, whatever the type.
    bool HasBroadcastAddress() const;

    const MacAddress& Address() const { return m_Address; }
    std::int32_t Type() const { return m_Type; }
    std::int32_t Role() const { return m_Role; }
    std::int32_t MakerFlag() const { return m_MakerFlag; }

    // "{SerPck/C1}", "<SerDirect/H2>", "{PCMCIA/C}", "{02:5A:C1:12:34:56}": braces for a Norvik
    // device, angle brackets otherwise. Returned by value so that the service thread and the
    // window can print the same Comm ID at the same time.
    std::string Text() const;
    // Only the six address bytes in MAC form, whatever the type.
    std::string BareText() const;

    // Address, type, role and maker flag.
    friend bool operator==(const CCommId& a, const CCommId& b) = default;

private:
    void SetSerial(std::int32_t type, int port, std::int32_t role, std::int32_t makerFlag);

    MacAddress m_Address{};
    std::int32_t m_Type = IntfNone;
    std::int32_t m_Role = RoleAny;
    std::int32_t m_MakerFlag = 0;
};

} // namespace kolvra
