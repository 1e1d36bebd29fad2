/*
 * Runs the card firmware's side of the two byte rings in shared RAM: LayOutRings writes both
 * descriptors, and each Serve pass drains the host-to-card ring into the text link, moves the
 * link's due bytes into the m_Outgoing queue, and copies as much of that queue as fits into the
 * card-to-host ring. Ring indexes wrap with a mask, so sizes must be powers of two. While a card
 * restart is pending, host bytes are still taken but nothing is handed back, and queued output is
 * discarded.
 */
#include "sim/card/PcmciaCarrier.h"

#include <vector>

namespace kolvra {

namespace {

// Byte offsets of the four u16 fields inside a ring descriptor.
constexpr std::uint32_t kStartField = 0;
constexpr std::uint32_t kSizeField = 2;
constexpr std::uint32_t kWriteField = 4;
constexpr std::uint32_t kReadField = 6;

} // namespace

CPcmciaCarrier::CPcmciaCarrier(const VirtualCardSettings& settings, std::span<std::uint8_t> ram,
                               const RingPlan& plan, Time now)
    : m_Card(settings, now), m_Link(m_Card, "VirtualPcmciaCard"), m_Ram(ram), m_Plan(plan),
      m_SeenRestarts(m_Card.Restarts())
{
}

std::uint16_t CPcmciaCarrier::LoadU16(std::uint32_t address) const
{
    // Little-endian: the byte at address is the low half. Nothing is bounds-checked here, so
    // address + 1 must lie inside the RAM span.
    return std::uint16_t(m_Ram[address] | m_Ram[address + 1] << 8);
}

void CPcmciaCarrier::StoreU16(std::uint32_t address, std::uint16_t value)
{
    m_Ram[address] = std::uint8_t(value);
    m_Ram[address + 1] = std::uint8_t(value >> 8);
}

void CPcmciaCarrier::LayOutRings()
{
    const std::uint16_t fields[2][2] = {{m_Plan.hostToCardStart, m_Plan.hostToCardSize},
                                        {m_Plan.cardToHostStart, m_Plan.cardToHostSize}};
    const std::uint32_t descriptors[2] = {m_Plan.hostToCardDescriptor, m_Plan.cardToHostDescriptor};
    for (int ring = 0; ring < 2; ++ring) {
        StoreU16(descriptors[ring] + kStartField, fields[ring][0]);
        StoreU16(descriptors[ring] + kSizeField, fields[ring][1]);
        StoreU16(descriptors[ring] + kWriteField, 0);
        StoreU16(descriptors[ring] + kReadField, 0);
    }
    m_Ram[m_Plan.hostFlag] = 0;
}

bool CPcmciaCarrier::ReadRing(std::uint32_t descriptor, Ring& ring) const
{
    ring = {LoadU16(descriptor + kStartField), LoadU16(descriptor + kSizeField),
            LoadU16(descriptor + kWriteField), LoadU16(descriptor + kReadField)};
    // size & (size - 1) is zero only for a power of two, e.g. 64 & 63 is 0 but 48 & 47 is 32; zero
    // passes that test too, so it is excluded on its own.
    bool powerOfTwo = ring.size != 0 && (ring.size & (ring.size - 1)) == 0;
    return powerOfTwo && ring.write < ring.size && ring.read < ring.size &&
           std::size_t(ring.start) + ring.size <= m_Ram.size();
}

void CPcmciaCarrier::Serve(Time now)
{
    TakeHostBytes(now);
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
    if (m_Ram[m_Plan.hostFlag] == 1) {
        m_Ram[m_Plan.hostFlag] = 0;
        m_Link.Pause(); // a new block: a command left half-written will not be finished
    }
    Ring ring{};
    if (!ReadRing(m_Plan.hostToCardDescriptor, ring) || ring.write == ring.read)
        return;
    std::vector<std::uint8_t> bytes;
    // Walks from read to write through the mask, e.g. size 16, read 14, write 2 copies the bytes
    // at 14, 15, 0 and 1.
    for (std::uint16_t read = ring.read; read != ring.write; read = (read + 1) & (ring.size - 1))
        bytes.push_back(m_Ram[ring.start + read]);
    // The read index is stored before the link sees the bytes, so the host may refill the ring
    // even if the link's handling produces output.
    StoreU16(m_Plan.hostToCardDescriptor + kReadField, ring.write);
    m_Link.Receive(bytes, now);
}

void CPcmciaCarrier::GiveHostBytes()
{
    Ring ring{};
    if (m_Outgoing.empty() || !ReadRing(m_Plan.cardToHostDescriptor, ring))
        return;
    std::uint16_t write = ring.write;
    for (;;) {
        // One slot always stays empty, so a full ring (next == read) is told apart from an empty
        // one (write == read); bytes that do not fit stay in m_Outgoing for a later pass.
        auto next = std::uint16_t((write + 1) & (ring.size - 1));
        if (m_Outgoing.empty() || next == ring.read)
            break;
        m_Ram[ring.start + write] = m_Outgoing.front();
        m_Outgoing.pop_front();
        write = next;
    }
    // The write index is stored once, after all the bytes it covers are in place.
    StoreU16(m_Plan.cardToHostDescriptor + kWriteField, write);
}

} // namespace kolvra
