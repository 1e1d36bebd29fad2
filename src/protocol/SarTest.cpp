/*
 * Checks a typed text against a fixed access code and packs a SAR test choice into two payload
 * bytes.
 */
#include "protocol/SarTest.h"

namespace kolvra {

namespace {

constexpr std::string_view kAccessCode = "Tamrin QRX";

} // namespace

bool SarAccessCodeAccepted(std::string_view typed)
{
    return typed == kAccessCode;
}

std::array<std::uint8_t, 2> SarTestPayload(const SarTestChoice& choice)
{
    return {choice.FrequencyIndex, choice.Duration};
}

} // namespace kolvra
