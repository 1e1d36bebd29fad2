#include "protocol/UnlockSequence.h"

namespace kolvra {

namespace {

// The sequence is kept masked and unmasked only when it is needed, so that the ten bytes never
// stand together in the program image, where a plain search of the binary would show them.
constexpr std::uint8_t kUnlockMask = 0xA5;
constexpr UnlockSequenceBytes kMaskedUnlockSequence = {
    0x1B ^ kUnlockMask, 'R' ^ kUnlockMask, 'U' ^ kUnlockMask, '-' ^ kUnlockMask, 'U' ^ kUnlockMask,
    'N' ^ kUnlockMask,  'L' ^ kUnlockMask, 'K' ^ kUnlockMask, '!' ^ kUnlockMask, 0x0D ^ kUnlockMask,
};

} // namespace

UnlockSequenceBytes UnlockSequence()
{
    UnlockSequenceBytes bytes{};
    // volatile keeps the compiler from folding the unmasked bytes back into a constant.
    volatile std::uint8_t mask = kUnlockMask;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(kMaskedUnlockSequence[i] ^ mask);
    return bytes;
}

} // namespace kolvra
