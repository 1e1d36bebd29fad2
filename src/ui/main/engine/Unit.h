#pragma once

#include "protocol/ConfigBlock.h"
#include "protocol/StatsRecord.h"
#include "protocol/StatusRecord.h"
#include "transport/CommId.h"
#include "ui/main/engine/EngineHost.h"

#include <cstdint>
#include <vector>

namespace kolvra {

// Names one card in posted messages and list rows: the last four bytes of its address, byte 2 in
// the low 8 bits up to byte 5 in the high 8 bits.
using UnitKey = std::uint32_t;

UnitKey UnitKeyOf(const CCommId& id);
// The card's Comm ID rebuilt from its key: address 02 5A (Norvik's prefix) for the network
// type, 00 00 for the others, then the four key bytes; role card, maker flag 1.
CCommId CommIdOfKey(UnitKey key, std::int32_t intfType);

// One discovered card. A value: copies carry their own expansion information.
struct CUnit {
    CCommId m_CommId; // source of the card's status reply
    FirmwareVersion m_Version;
    std::int32_t m_nType = 0; // copy of status byte 1
    LocalTime m_DiscoveredAt;
    LocalTime m_LastSeen;

    bool m_bStatusValid = false;
    StatusRecord m_Status;

    // Set once a configuration was read; cleared when a new read starts.
    bool m_bConfigValid = false;
    ConfigBlock m_Config{};

    bool m_bStatsValid = false;
    StatsRecord m_Stats{};

    // The last expansion information as received; empty when there is none.
    std::vector<std::uint8_t> m_ExpansionInfo;

    UnitKey Key() const { return UnitKeyOf(m_CommId); }
};

} // namespace kolvra
