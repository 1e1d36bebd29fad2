#pragma once

#include <chrono>

namespace kolvra {

// The carriers' clock for their virtual cards: milliseconds since the carrier was made.
class CCardClock {
public:
    std::chrono::milliseconds Now() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_Start);
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_Start = Clock::now();
};

} // namespace kolvra
