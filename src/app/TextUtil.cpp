/*
 * Text helpers: printf-style formatting into std::string, dotted IPv4 and hexadecimal text in both
 * directions, atoi-style decimal parsing with 32-bit wrapping, bit reversal within bytes, and
 * escaping for terminal output. None of them keeps state; the pointer forms rely on their callers
 * for buffer lengths.
 */
#include "app/TextUtil.h"

#include <bit>
#include <cctype>
#include <cstdio>

namespace kolvra {

std::string FormatV(const char* format, va_list args)
{
    va_list copy;
    // The first vsnprintf uses up its va_list, so it measures with a copy and leaves args for the
    // real write.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Zero means empty text and a negative count a formatting error; both give an empty string.
    if (length <= 0)
        return {};
    std::string text(std::size_t(length), '\0');
    // size + 1 lets vsnprintf write its terminator into the string's own terminating slot, so the
    // full length is kept.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

std::string MacText(const std::uint8_t* mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

std::string Ipv4Text(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(value & 0xFF), int((value >> 8) & 0xFF),
                  int((value >> 16) & 0xFF), int(value >> 24));
    return text;
}

std::uint32_t Ipv4Parse(const char* text)
{
    std::uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        std::uint32_t number = 0;
        while (text && *text >= '0' && *text <= '9')
            number = number * 10 + std::uint32_t(*text++ - '0');
        result = (result << 8) | (number & 0xFF);
        // Anything after the digits, up to the next point, is skipped.
        while (text && *text && *text != '.')
            ++text;
        if (text && *text == '.')
            ++text;
    }
    return result;
}

static int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::uint32_t HexNumberParse(const char* text)
{
    std::uint32_t value = 0;
    // Digits past the eighth shift the first ones out of 32 bits; "1A2g" stops at 'g' and gives
    // 0x1A2.
    for (int digit; text && (digit = HexDigitValue(*text)) >= 0; ++text)
        value = (value << 4) | std::uint32_t(digit);
    return value;
}

int DecimalNumberParse(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    // Only one sign is taken; "--5" reads as 0.
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    std::uint32_t number = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        number = number * 10 + std::uint32_t(text[at] - '0');
    // The count wraps modulo 2^32 and the bit cast reads it as two's complement: "-5" is
    // 0xFFFFFFFB, or -5, and "4294967295" is -1.
    return std::bit_cast<std::int32_t>(negative ? 0 - number : number);
}

std::uint8_t ReverseBits(std::uint8_t byte)
{
    // Swaps halves, then bit pairs, then single bits: 0x01 becomes 0x10, 0x40, then 0x80.
    byte = std::uint8_t((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
    byte = std::uint8_t((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
    return std::uint8_t((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

void ReverseBits(std::uint8_t* bytes, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = ReverseBits(bytes[i]);
}

// The card's digits: "0"-"9" and upper-case "A"-"F" only. (The card's own arithmetic, c - '0'
// below ':' else c - '7', would also let ":" to "@" through as 3 to 9; they are refused here.)
static int CardHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool HexTextToBytes(const char* text, std::size_t byteCount, std::uint8_t* out)
{
    for (std::size_t i = 0; i < byteCount; ++i) {
        // Reads 2 * byteCount characters; "0A1b" stores 0x0A and then fails on 'b'.
        int high = CardHexDigit(text[2 * i]);
        int low = CardHexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = std::uint8_t(high << 4 | low);
    }
    return true;
}

void BytesToHexText(const std::uint8_t* bytes, std::size_t length, char* out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < length; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
    }
}

std::string BytesToHexText(const std::uint8_t* bytes, std::size_t length)
{
    std::string text(2 * length, '\0');
    BytesToHexText(bytes, length, text.data());
    return text;
}

std::string EscapedText(std::string_view text, std::string_view alsoEscaped)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Backslash is escaped by default so an escape already in the text can't be mistaken for
        // one added here: "a\tb\" gives "a\x09b\x5C".
        if (byte >= 0x20 && byte < 0x7F && alsoEscaped.find(c) == std::string_view::npos)
            escaped += c;
        else
            escaped += Format("\\x%02X", byte);
    }
    return escaped;
}

} // namespace kolvra
