#include "sim/pcmcia/VirtualFlash.h"

#include "platform/PcmciaCardMap.h"

#include <algorithm>
#include <utility>

namespace kolvra {

CVirtualFlash::CVirtualFlash(std::span<std::uint8_t> cells, std::uint32_t baseAddress)
    : m_Cells(cells), m_Base(baseAddress)
{
}

bool CVirtualFlash::Contains(std::uint32_t address) const
{
    return address >= m_Base && address - m_Base < m_Cells.size();
}

std::uint32_t CVirtualFlash::SectorStart(std::uint32_t address) const
{
    // A geometry without a sector size makes the whole chip one sector.
    std::uint32_t size = m_Geometry.sectorSize ? m_Geometry.sectorSize : std::uint32_t(m_Cells.size());
    return (address - m_Base) / size * size;
}

bool CVirtualFlash::StartErase(std::uint32_t address, Clock::time_point now)
{
    Settle(now);
    if (m_Erasing || !Contains(address))
        return false;
    m_Erasing = true;
    m_EraseSector = SectorStart(address);
    m_EraseDone = now + m_EraseTime;
    m_EraseFails = std::exchange(m_NextEraseFails, false);
    m_EraseResidue = std::exchange(m_NextEraseResidue, false);
    return true;
}

void CVirtualFlash::LeaveNextEraseResidue(std::uint8_t value)
{
    m_NextEraseResidue = true;
    m_ResidueValue = value;
}

void CVirtualFlash::Settle(Clock::time_point now)
{
    if (m_Erasing && !m_EraseFails && now >= m_EraseDone)
        FinishErase();
}

void CVirtualFlash::FinishErase()
{
    std::uint32_t size = m_Geometry.sectorSize ? m_Geometry.sectorSize : std::uint32_t(m_Cells.size());
    std::size_t end = std::min<std::size_t>(m_EraseSector + std::size_t(size), m_Cells.size());
    std::fill(m_Cells.begin() + m_EraseSector, m_Cells.begin() + std::ptrdiff_t(end), 0xFF);
    if (m_EraseResidue)
        m_Cells[m_EraseSector] = m_ResidueValue;
    m_Erasing = false;
}

bool CVirtualFlash::Program(std::uint32_t address, std::uint8_t value)
{
    if (m_Erasing || !Contains(address))
        return false;
    m_Cells[address - m_Base] &= value;
    return true;
}

std::uint8_t CVirtualFlash::Read(std::uint32_t address, Clock::time_point now)
{
    Settle(now);
    if (!m_Erasing)
        return m_Cells[address - m_Base];
    // Data polling: the erased bit reads as its complement (0), bit 6 toggles on every read,
    // bit 5 reports an exceeded time limit once the erase should have finished.
    m_Toggle ^= pcmcia::kFlashPollToggle;
    std::uint8_t status = m_Toggle;
    if (m_EraseFails && now >= m_EraseDone)
        status |= pcmcia::kFlashPollTimeLimit;
    return status;
}

void CVirtualFlash::Write(std::uint32_t, std::uint8_t value)
{
    // The reset command (alone, or after the unlock cycles, which change nothing by
    // themselves) abandons an erase that exceeded its time limit. Erasing and programming
    // are started by the driver's own requests, so no other command needs decoding here.
    if (value == pcmcia::kFlashReset && m_Erasing && m_EraseFails)
        m_Erasing = false;
}

} // namespace kolvra
