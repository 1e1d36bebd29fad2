/*
 * Runs the card's side of the PCMCIA byte rings. Each Serve pass copies what the host wrote into
 * the host-to-card ring to the card's text link, then moves the link's due output through
 * m_Outgoing into the card-to-host ring. The ring indices live in RAM, and StoreIndex publishes
 * them after each pass. A card restart is detected by comparing the card's restart count with
 * m_SeenRestarts; it drops queued output and stops further output until the owner calls
 * TakeRestart.
 */
#include "sim/pcmcia/PcmciaCarrier.h"

#include <vector>

namespace kolvra {

using namespace pcmcia;

// m_SeenRestarts starts at the card's current count, so a new carrier has no restart pending.
CPcmciaCarrier::CPcmciaCarrier(const VirtualCardSettings& settings, std::span<std::uint8_t> ram,
                               const RingStorage& storage, Time now)
    : m_Card(settings, now), m_Link(m_Card, "VirtualPcmciaCard"), m_Ram(ram), m_Storage(storage),
      m_SeenRestarts(m_Card.Restarts())
{
}

void CPcmciaCarrier::StoreIndex(std::uint32_t field, std::uint16_t value)
{
    StoreLe16(&m_Ram[field], value);
}

void CPcmciaCarrier::LayOutRings()
{
    EncodeRing({m_Storage.hostToCardStart, m_Storage.hostToCardSize, 0, 0}, &m_Ram[kHostToCardRing]);
    EncodeRing({m_Storage.cardToHostStart, m_Storage.cardToHostSize, 0, 0}, &m_Ram[kCardToHostRing]);
    m_Ram[kHostFlag] = 0;
}

bool CPcmciaCarrier::ReadRing(std::uint32_t descriptor, RingDescriptor& ring) const
{
    ring = DecodeRing(&m_Ram[descriptor]);
    // The sum is taken in size_t, so a ring reaching past the end of RAM is refused rather than
    // read.
    return ring.Intact() && std::size_t(ring.start) + ring.size <= m_Ram.size();
}

void CPcmciaCarrier::Serve(Time now)
{
    TakeHostBytes(now);
    // Host bytes are still drained while a restart is pending; only output stops.
    if (RestartPending()) {
        m_Outgoing.clear(); // the restarting firmware lost its buffers
        return;
    }
    for (std::uint8_t byte : m_Link.TakeDue(now))
        m_Outgoing.push_back(byte);
    GiveHostBytes();
}

bool CPcmciaCarrier::TakeRestart()
{
    if (!RestartPending())
        return false;
    m_SeenRestarts = m_Card.Restarts();
    return true;
}

void CPcmciaCarrier::TakeHostBytes(Time now)
{
    if (m_Ram[kHostFlag] == 1) {
        m_Ram[kHostFlag] = 0;
        m_Link.Pause(); // a new block: a command left half-written will not be finished
    }
    RingDescriptor ring{};
    if (!ReadRing(kHostToCardRing, ring) || ring.Empty())
        return;
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t read = ring.read; read != ring.write; read = ring.Next(read))
        bytes.push_back(m_Ram[ring.start + read]);
    // The read index is published before the card handles the bytes, so the host may refill the
    // ring at once.
    StoreIndex(kHostToCardRing + kRingReadField, ring.write);
    m_Link.Receive(bytes, now);
}

void CPcmciaCarrier::GiveHostBytes()
{
    RingDescriptor ring{};
    if (m_Outgoing.empty() || !ReadRing(kCardToHostRing, ring))
        return;
    // Bytes that do not fit stay queued for the next pass, and the write index is stored once,
    // after the loop.
    while (!m_Outgoing.empty() && !ring.Full()) {
        m_Ram[ring.start + ring.write] = m_Outgoing.front();
        m_Outgoing.pop_front();
        ring.write = ring.Next(ring.write);
    }
    StoreIndex(kCardToHostRing + kRingWriteField, ring.write);
}

} // namespace kolvra
