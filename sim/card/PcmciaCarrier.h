#pragma once

#include "sim/card/CardTextLink.h"
#include "sim/card/VirtualCard.h"
#include "sim/card/VirtualCardSettings.h"

#include <cstdint>
#include <deque>
#include <span>

namespace kolvra {

// A virtual card behind a PCMCIA host interface: the card firmware's side of the two byte
// rings in card RAM. It lays the rings out, takes what the host placed in the host-to-card ring
// (a raised host flag starts a new block, dropping any half-received command), hands it to the
// card through the text framing, and puts the card's text into the card-to-host ring as fast
// as the host empties it. Each ring is described by four little-endian u16 fields (start, size,
// write index, read index); a ring whose fields make no sense is left alone.
//
// The owner (the virtual PCMCIA device) calls it while the card's host interface runs and
// serialises every call.
class CPcmciaCarrier {
public:
    using Time = CVirtualCard::Time;

    // Where the rings live: the descriptor and host flag addresses both sides agree on, and the
    // storage this firmware chooses (sizes are powers of two).
    struct RingPlan {
        std::uint32_t hostToCardDescriptor;
        std::uint32_t cardToHostDescriptor;
        std::uint32_t hostFlag;
        std::uint16_t hostToCardStart;
        std::uint16_t hostToCardSize;
        std::uint16_t cardToHostStart;
        std::uint16_t cardToHostSize;
    };

    CPcmciaCarrier(const VirtualCardSettings& settings, std::span<std::uint8_t> ram,
                   const RingPlan& plan, Time now);

    // The firmware (re)starts the host interface: both rings empty, host flag down.
    void LayOutRings();
    // One pass over both rings at now. Nothing more is served once the card restarted, until
    // the owner took note of it (TakeRestart) and the rings were laid out again.
    void Serve(Time now);
    // True once after the card restarted (reset, firmware update): its firmware then stops
    // serving the host interface until the host brings it back, and what it had not yet
    // handed to the host is gone.
    bool TakeRestart();
    bool RestartPending() const { return m_Card.Restarts() != m_SeenRestarts; }

    CVirtualCard& Card() { return m_Card; }

private:
    struct Ring {
        std::uint16_t start, size, write, read;
    };
    bool ReadRing(std::uint32_t descriptor, Ring& ring) const;
    std::uint16_t LoadU16(std::uint32_t address) const;
    void StoreU16(std::uint32_t address, std::uint16_t value);
    void TakeHostBytes(Time now);
    void GiveHostBytes();

    CVirtualCard m_Card;
    CCardTextLink m_Link;
    std::span<std::uint8_t> m_Ram;
    RingPlan m_Plan;
    std::deque<std::uint8_t> m_Outgoing;
    int m_SeenRestarts;
};

} // namespace kolvra
