#include "protocol/SarTest.h"

namespace kolvra {

std::array<std::uint8_t, 2> SarTestPayload(const SarTestChoice& choice)
{
    return {choice.FrequencyIndex, choice.Duration};
}

} // namespace kolvra
