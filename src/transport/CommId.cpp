/*
 * Builds and prints Comm IDs. The setters fill all four fields together: network ends take a real
 * address, and the other ends take an address made from their type, role and port, so that
 * equality and printing treat every end alike. A network end's maker flag is never taken from the
 * caller; it comes from the first three address bytes. Text picks its brackets from the flag and
 * its body from the type.
 */
#include "transport/CommId.h"

#include "app/TextUtil.h"

#include <algorithm>

namespace kolvra {

namespace {

// Only the first three address bytes are compared, and a match sets the maker flag to 1.
constexpr std::array<std::uint8_t, 3> NorvikPrefix = {0x02, 0x5A, 0xC1};
constexpr std::uint8_t MakerAddressBit = 0x80;

std::int32_t MakerFlagOf(const MacAddress& address)
{
    return std::equal(NorvikPrefix.begin(), NorvikPrefix.end(), address.begin()) ? 1 : 0;
}

// Role values it does not know print as '?' rather than failing.
char RoleLetter(std::int32_t role)
{
    switch (role) {
    case RoleHost: return 'H';
    case RoleCard: return 'C';
    case RoleAny: return 'U';
    default: return '?';
    }
}

// Made-up address of a non-network end: 00 00 (80 for Norvik) type role port.
MacAddress MadeUpAddress(std::int32_t type, std::int32_t role, std::int32_t makerFlag, int port)
{
    // Only a flag of exactly 1 sets the 0x80 byte, and each number is cut to one byte. For
    // example, type 1, role 1, flag 1 and port 2 give 00 00 80 01 01 02.
    return {0x00, 0x00, static_cast<std::uint8_t>(makerFlag == 1 ? MakerAddressBit : 0x00),
            static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(role),
            static_cast<std::uint8_t>(port)};
}

} // namespace

void CCommId::SetNetwork(const MacAddress& address, std::int32_t role)
{
    m_Address = address;
    m_Type = IntfNetwork;
    m_Role = role;
    m_MakerFlag = MakerFlagOf(address);
}

void CCommId::SetSerial(std::int32_t type, int port, std::int32_t role, std::int32_t makerFlag)
{
    m_Address = MadeUpAddress(type, role, makerFlag, port);
    m_Type = type;
    m_Role = role;
    m_MakerFlag = makerFlag;
}

void CCommId::SetSerPck(int port, std::int32_t role, std::int32_t makerFlag)
{
    SetSerial(IntfSerPck, port, role, makerFlag);
}

void CCommId::SetSerDirect(int port, std::int32_t role, std::int32_t makerFlag)
{
    SetSerial(IntfSerDirect, port, role, makerFlag);
}

void CCommId::SetPcmcia(std::int32_t role, std::int32_t makerFlag)
{
    m_Address = MadeUpAddress(IntfPcmcia, role, makerFlag, 0);
    m_Type = IntfPcmcia;
    m_Role = role;
    m_MakerFlag = makerFlag;
}

void CCommId::Set(const MacAddress& address, std::int32_t type, std::int32_t role,
                  std::int32_t makerFlag)
{
    m_Address = address;
    m_Type = type;
    m_Role = role;
    // A network end ignores the caller's flag, so its flag always agrees with its address.
    m_MakerFlag = type == IntfNetwork ? MakerFlagOf(address) : makerFlag;
}

void CCommId::SetBroadcast()
{
    m_Address.fill(0xFF);
    m_Type = IntfNetwork;
    m_Role = RoleAny;
    m_MakerFlag = 0;
}

bool CCommId::HasBroadcastAddress() const
{
    return std::all_of(m_Address.begin(), m_Address.end(), [](std::uint8_t b) { return b == 0xFF; });
}

bool CCommId::IsBroadcast() const
{
    return m_Type == IntfNetwork && m_Role == RoleAny && HasBroadcastAddress();
}

std::string CCommId::BareText() const
{
    return MacText(m_Address.data());
}

std::string CCommId::Text() const
{
    const bool norvik = m_MakerFlag == 1;
    std::string text(1, norvik ? '{' : '<');
    // The port is read back from the last made-up byte: port 2, stored as 02, prints as '2'.
    const char portDigit = static_cast<char>('0' + m_Address[5]);
    switch (m_Type) {
    case IntfSerPck:
        text += std::string("SerPck/") + RoleLetter(m_Role) + portDigit;
        break;
    case IntfSerDirect:
        text += std::string("SerDirect/") + RoleLetter(m_Role) + portDigit;
        break;
    case IntfPcmcia:
        text += std::string("PCMCIA/") + RoleLetter(m_Role);
        break;
    // Network and IntfNone ends both print their address.
    default:
        text += BareText();
        break;
    }
    text += norvik ? '}' : '>';
    return text;
}

} // namespace kolvra
