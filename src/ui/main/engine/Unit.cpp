/*
 * Converts between a card's Comm ID and its 32-bit key, which keeps only the last four address
 * bytes.
 */
#include "ui/main/engine/Unit.h"

namespace kolvra {

UnitKey UnitKeyOf(const CCommId& id)
{
    const MacAddress& address = id.Address();
    return UnitKey(address[2]) | UnitKey(address[3]) << 8 | UnitKey(address[4]) << 16 | UnitKey(address[5]) << 24;
}

CCommId CommIdOfKey(UnitKey key, std::int32_t intfType)
{
    const bool network = intfType == IntfNetwork;
    // The two bytes the key drops are rebuilt from the interface type alone, and the key's bytes
    // go back low byte first.
    const MacAddress address{std::uint8_t(network ? 0x02 : 0x00), std::uint8_t(network ? 0x5A : 0x00),
                              std::uint8_t(key),       std::uint8_t(key >> 8),
                              std::uint8_t(key >> 16), std::uint8_t(key >> 24)};
    CCommId id;
    id.Set(address, intfType, RoleCard, 1);
    return id;
}

} // namespace kolvra
