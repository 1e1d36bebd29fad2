#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolvra {

// printf into a string of whatever length the text needs.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// "%02X:%02X:%02X:%02X:%02X:%02X"
std::string MacText(const std::uint8_t* mac);

// "%d.%d.%d.%d" with the lowest byte of the value first.
std::string Ipv4Text(std::uint32_t value);

// Dotted text a.b.c.d to a value with a in the highest byte, d in the lowest. Each number is the
// decimal value that follows the previous point; missing numbers count 0.
std::uint32_t Ipv4Parse(const char* text);

// The value of the leading hexadecimal digits of text, stopping at the first other character.
std::uint32_t HexNumberParse(const char* text);

// A decimal number as the C library's atoi and the Windows profile functions read one: leading
// white space, an optional sign and the leading decimal digits, taken modulo 2^32 as a 32-bit
// counter takes them; text without digits ("off", "#ab") reads as 0.
int DecimalNumberParse(std::string_view text);

// Reverses the bit order of each byte (bit 0 becomes bit 7); used for Token Ring addresses.
std::uint8_t ReverseBits(std::uint8_t byte);
void ReverseBits(std::uint8_t* bytes, std::size_t length);

// Pairs of characters "0"-"9", "A"-"F" to bytes, high half first. Any other character makes
// the whole conversion fail (false); out then holds an unspecified prefix.
bool HexTextToBytes(const char* text, std::size_t byteCount, std::uint8_t* out);

// Two upper-case hexadecimal characters per byte into out (2 * length characters, no terminator).
void BytesToHexText(const std::uint8_t* bytes, std::size_t length, char* out);
std::string BytesToHexText(const std::uint8_t* bytes, std::size_t length);

// Text a card sent, safe to put on one line of a terminal: printable ASCII as it is, every other
// byte (tab, newline, escape, bytes above 126) and each character of alsoEscaped as \xNN.
std::string EscapedText(std::string_view text, std::string_view alsoEscaped = "\\");

} // namespace kolvra
