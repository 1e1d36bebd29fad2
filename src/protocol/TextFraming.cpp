/*
 * Frames WNMP messages as hex text between a start byte and an end byte, and builds the fixed
 * seven-byte run-time message.
 */
#include "protocol/TextFraming.h"

#include "app/TextUtil.h"

namespace kolvra {

std::size_t TextFrameSize(std::size_t messageLength)
{
    // One start byte, two hex characters per message byte, and one end byte: a 3-byte message
    // becomes 8 bytes.
    return 2 * messageLength + 2;
}

std::size_t EncodeTextFrame(std::span<const std::uint8_t> message, std::span<std::uint8_t> out)
{
    std::size_t frameSize = TextFrameSize(message.size());
    if (out.size() < frameSize)
        return 0;
    out[0] = TextCommandStart;
    BytesToHexText(message.data(), message.size(), reinterpret_cast<char*>(out.data() + 1));
    out[frameSize - 1] = TextCommandEnd;
    return frameSize;
}

std::vector<std::uint8_t> EncodeTextFrame(std::span<const std::uint8_t> message)
{
    std::vector<std::uint8_t> frame(TextFrameSize(message.size()));
    // The result is not checked, because the vector has exactly the size needed.
    EncodeTextFrame(message, frame);
    return frame;
}

std::array<std::uint8_t, RunTimeTextSize> EncodeRunTimeText(unsigned code, std::uint8_t trailer)
{
    // Taking the code modulo 100 keeps it to two digits: 123 becomes 23, which is sent as "#0023".
    code %= 100;
    return {TextRunTimeStart, '0', '0', std::uint8_t('0' + code / 10), std::uint8_t('0' + code % 10),
            trailer, TextRunTimeEnd};
}

} // namespace kolvra
