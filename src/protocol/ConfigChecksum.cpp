#include "protocol/ConfigChecksum.h"

#include "protocol/ConfigBlock.h"

#include <algorithm>
#include <numeric>

namespace kolvra {

std::uint8_t ConfigChecksum(const std::uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr)
        return 0;
    return std::accumulate(bytes, bytes + length, std::uint8_t(0),
                           [](std::uint8_t sum, std::uint8_t byte) { return std::uint8_t(sum + byte); });
}

namespace {

// The byte ranges [first, last] that must be equal byte for byte.
struct ExactRange {
    std::size_t first;
    std::size_t last;
};

constexpr ExactRange kExactRanges[] = {
    {0, 13},    // reserved and the three addresses before the unit name
    {30, 44},   // power save to country code
    {61, 94},   // port to data format
    {127, 127}, // serial baud rate
};

} // namespace

bool SameBasicConfig(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    if (a.size() < kCardConfigSize || b.size() < kCardConfigSize)
        return false;
    const bool exactPartsEqual = std::all_of(std::begin(kExactRanges), std::end(kExactRanges), [&](ExactRange range) {
        return std::equal(a.begin() + range.first, a.begin() + range.last + 1, b.begin() + range.first);
    });
    return exactPartsEqual && SameFieldText(a.data(), b.data(), CardConfig::UnitName) &&
           SameFieldText(a.data(), b.data(), CardConfig::EssId);
}

} // namespace kolvra
