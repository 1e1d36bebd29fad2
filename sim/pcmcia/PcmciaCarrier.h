#pragma once

#include "platform/PcmciaCardMap.h"
#include "sim/card/CardTextLink.h"
#include "sim/card/VirtualCard.h"
#include "sim/card/VirtualCardSettings.h"

#include <cstdint>
#include <deque>
#include <span>

namespace kolvra {

// A virtual card behind a PCMCIA host interface: the card firmware's side of the two byte
// rings in card RAM, laid out as the driver contract states (platform/PcmciaCardMap.h). It lays
// the rings out, takes what the host placed in the host-to-card ring (a raised host flag starts
// a new block, dropping any half-received command), hands it to the card through the text
// framing, and puts the card's text into the card-to-host ring as fast as the host empties it.
// A ring whose descriptor makes no sense is left alone.
//
// The owner (the virtual PCMCIA device) calls it while the card's host interface runs and
// serialises every call.
class CPcmciaCarrier {
public:
    using Time = CVirtualCard::Time;

    // Where this firmware keeps the rings' bytes in RAM (sizes are powers of two).
    struct RingStorage {
        std::uint16_t hostToCardStart;
        std::uint16_t hostToCardSize;
        std::uint16_t cardToHostStart;
        std::uint16_t cardToHostSize;
    };

    CPcmciaCarrier(const VirtualCardSettings& settings, std::span<std::uint8_t> ram,
                   const RingStorage& storage, Time now);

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
    bool ReadRing(std::uint32_t descriptor, pcmcia::RingDescriptor& ring) const;
    void StoreIndex(std::uint32_t field, std::uint16_t value);
    void TakeHostBytes(Time now);
    void GiveHostBytes();

    CVirtualCard m_Card;
    CCardTextLink m_Link;
    std::span<std::uint8_t> m_Ram;
    RingStorage m_Storage;
    std::deque<std::uint8_t> m_Outgoing;
    int m_SeenRestarts;
};

} // namespace kolvra
