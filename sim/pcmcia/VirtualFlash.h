#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace kolvra {

// An AMD-style flash chip as the card maps it: sector erase to 0xFF with data polling,
// byte programming that can only clear bits, and the reset command.
// Not locked: the virtual device that owns it serialises every call.
class CVirtualFlash {
public:
    using Clock = std::chrono::steady_clock;

    struct Geometry {
        std::uint32_t sectorSize = 0x10000;
        std::int8_t sectorCount = 8;
        std::int8_t flashType = 1;
    };

    // cells: the chip's bytes, seen at card addresses baseAddress onwards.
    CVirtualFlash(std::span<std::uint8_t> cells, std::uint32_t baseAddress);

    bool Contains(std::uint32_t address) const;
    const Geometry& GetGeometry() const { return m_Geometry; }
    void SetGeometry(const Geometry& geometry) { m_Geometry = geometry; }

    // Starts erasing the sector holding address; refused while an erase runs.
    bool StartErase(std::uint32_t address, Clock::time_point now);
    // Programs one byte; refused while an erase runs.
    bool Program(std::uint32_t address, std::uint8_t value);
    // A read through the data port: the byte, or the polling status while an erase runs.
    std::uint8_t Read(std::uint32_t address, Clock::time_point now);
    // A write through the data port: part of a command sequence, never a change of a cell.
    void Write(std::uint32_t address, std::uint8_t value);

    // How long an erase takes.
    void SetEraseTime(std::chrono::milliseconds time) { m_EraseTime = time; }
    // The next erase never completes: it reports the time-limit bit until a reset command.
    void FailNextEraseWithTimeLimit() { m_NextEraseFails = true; }
    // The next erase leaves the first byte of its sector at this value instead of 0xFF.
    void LeaveNextEraseResidue(std::uint8_t value);

private:
    void Settle(Clock::time_point now);
    void FinishErase();
    std::uint32_t SectorStart(std::uint32_t address) const;

    std::span<std::uint8_t> m_Cells;
    std::uint32_t m_Base;
    Geometry m_Geometry;
    std::chrono::milliseconds m_EraseTime{20};

    bool m_Erasing = false;
    bool m_EraseFails = false;
    bool m_NextEraseFails = false;
    bool m_NextEraseResidue = false;
    std::uint8_t m_ResidueValue = 0;
    bool m_EraseResidue = false;
    std::uint32_t m_EraseSector = 0;
    Clock::time_point m_EraseDone{};
    std::uint8_t m_Toggle = 0;
};

} // namespace kolvra
