/*
 * Reads and writes typed fields at fixed offsets in raw record bytes, and converts MAC and IPv4
 * addresses to and from text. Overload resolution on the field type picks the encoding: single
 * bytes are copied as they are, 16-bit words are little-endian, addresses are copied byte for
 * byte, and texts end at a NUL or at the field width. No function here checks offsets against the
 * record size; the static_asserts in FixedRecord do that for typed records.
 */
#include "protocol/RecordField.h"

#include "app/TextUtil.h"
#include "protocol/LittleEndian.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kolvra {

std::string MacAddressText(const MacAddress& mac)
{
    return MacText(mac.data());
}

bool MacAddressParse(std::string_view text, MacAddress& mac)
{
    // Six hex pairs plus five colons give 17 characters.
    constexpr std::size_t kTextLength = 17;
    if (text.size() != kTextLength)
        return false;
    std::string hex;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Positions 2, 5, 8, 11 and 14 must be colons. "0a:1B:..." collects "0A1B..." as twelve
        // upper-case digits, which are then turned into the six bytes.
        if (i % 3 == 2) {
            if (text[i] != ':')
                return false;
            continue;
        }
        hex += char(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return HexTextToBytes(hex.c_str(), mac.size(), mac.data());
}

std::string Ipv4AddressText(const Ipv4Address& address)
{
    // Ipv4Text takes the address as loaded from memory on a little-endian machine.
    return Ipv4Text(LoadLe32(address.data()));
}

Ipv4Address Ipv4AddressParse(const char* text)
{
    const std::uint32_t value = Ipv4Parse(text); // first number in the highest byte
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

std::uint8_t ReadField(const std::uint8_t* record, ByteField field)
{
    return record[field.offset];
}

std::uint16_t ReadField(const std::uint8_t* record, Word16Field field)
{
    return LoadLe16(record + field.offset);
}

Ipv4Address ReadField(const std::uint8_t* record, Ipv4Field field)
{
    Ipv4Address address;
    std::memcpy(address.data(), record + field.offset, address.size());
    return address;
}

MacAddress ReadField(const std::uint8_t* record, MacField field)
{
    MacAddress mac;
    std::memcpy(mac.data(), record + field.offset, mac.size());
    return mac;
}

static std::size_t TextLength(const std::uint8_t* record, TextField field)
{
    const std::uint8_t* start = record + field.offset;
    // Counts bytes up to the first NUL inside the field, or the whole width if there is none. With
    // width 16 and "abc" followed by a NUL, the length is 3.
    return std::size_t(std::find(start, start + field.width, 0) - start);
}

std::string ReadField(const std::uint8_t* record, TextField field)
{
    return std::string(reinterpret_cast<const char*>(record + field.offset), TextLength(record, field));
}

std::span<const std::uint8_t> ReadField(const std::uint8_t* record, BytesField field)
{
    // The span points into record and stays valid only as long as that memory does.
    return {record + field.offset, field.width};
}

void WriteField(std::uint8_t* record, ByteField field, std::uint8_t value)
{
    record[field.offset] = value;
}

void WriteField(std::uint8_t* record, Word16Field field, std::uint16_t value)
{
    StoreLe16(record + field.offset, value);
}

void WriteField(std::uint8_t* record, Ipv4Field field, const Ipv4Address& value)
{
    std::memcpy(record + field.offset, value.data(), value.size());
}

void WriteField(std::uint8_t* record, MacField field, const MacAddress& value)
{
    std::memcpy(record + field.offset, value.data(), value.size());
}

void WriteField(std::uint8_t* record, TextField field, std::string_view text)
{
    std::uint8_t* start = record + field.offset;
    const std::size_t length = std::min(text.size(), field.width);
    std::copy_n(text.data(), length, start);
    if (length == field.width)
        return;
    // With width 16 and text "abc", PadWithNul zeroes 13 bytes while Terminate zeroes only 1,
    // leaving the last 12 bytes as they were.
    const std::size_t nulCount = field.fill == TextFill::PadWithNul ? field.width - length : 1;
    std::memset(start + length, 0, nulCount);
}

void WriteField(std::uint8_t* record, BytesField field, std::span<const std::uint8_t> value)
{
    // A value shorter than the field overwrites only its own length.
    std::copy_n(value.data(), std::min(value.size(), field.width), record + field.offset);
}

bool SameFieldText(const std::uint8_t* a, const std::uint8_t* b, TextField field)
{
    // strncmp stops at the first NUL or after width bytes, so two texts that fill the whole field
    // with no NUL are compared over the full width.
    return std::strncmp(reinterpret_cast<const char*>(a + field.offset),
                        reinterpret_cast<const char*>(b + field.offset), field.width) == 0;
}

} // namespace kolvra
