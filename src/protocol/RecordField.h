#pragma once

// Typed access to the fields of the fixed-layout byte records that cards send and receive.
// A field is a constant that knows its offset, width and encoding; records are read and written
// only through such constants, so no caller handles raw offsets or byte order.

#include "protocol/MacAddress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kolvra {

// Four bytes in network order: the first octet is the first byte.
using Ipv4Address = std::array<std::uint8_t, 4>;

// "%02X:%02X:%02X:%02X:%02X:%02X"
std::string MacAddressText(const MacAddress& mac);
// The whole text "XX:XX:XX:XX:XX:XX" (hex digits in either case) to an address; false for
// anything else, so a typing error never becomes another card's address.
bool MacAddressParse(std::string_view text, MacAddress& mac);
// "%d.%d.%d.%d", first octet first.
std::string Ipv4AddressText(const Ipv4Address& address);
// Dotted text to an address; missing numbers count 0 (the rules of Ipv4Parse).
Ipv4Address Ipv4AddressParse(const char* text);

// Results of storing received or loaded bytes into a record (lengths otherwise).
inline constexpr int kRecordTruncated = -1;  // fewer bytes than the record needs
inline constexpr int kRecordBadLength = -2;  // a stated record length that cannot be carried whole

// How a text is written into its fixed-width field.
enum class TextFill {
    Terminate,  // the text, then one NUL if it fits; the bytes after it keep their value
    PadWithNul, // the text, then NUL bytes to the end of the field
};

struct ByteField {
    std::size_t offset;
    static constexpr std::size_t width = 1;
};
struct Word16Field { // unsigned, least significant byte first
    std::size_t offset;
    static constexpr std::size_t width = 2;
};
struct Ipv4Field {
    std::size_t offset;
    static constexpr std::size_t width = 4;
};
struct MacField {
    std::size_t offset;
    static constexpr std::size_t width = 6;
};
struct TextField { // ends at the first NUL or at the end of the field
    std::size_t offset;
    std::size_t width;
    TextFill fill;
};
struct BytesField {
    std::size_t offset;
    std::size_t width;
};

std::uint8_t ReadField(const std::uint8_t* record, ByteField field);
std::uint16_t ReadField(const std::uint8_t* record, Word16Field field);
Ipv4Address ReadField(const std::uint8_t* record, Ipv4Field field);
MacAddress ReadField(const std::uint8_t* record, MacField field);
std::string ReadField(const std::uint8_t* record, TextField field);
std::span<const std::uint8_t> ReadField(const std::uint8_t* record, BytesField field);

void WriteField(std::uint8_t* record, ByteField field, std::uint8_t value);
void WriteField(std::uint8_t* record, Word16Field field, std::uint16_t value);
void WriteField(std::uint8_t* record, Ipv4Field field, const Ipv4Address& value);
void WriteField(std::uint8_t* record, MacField field, const MacAddress& value);
// A text longer than the field is cut to the field's width (then no NUL follows).
void WriteField(std::uint8_t* record, TextField field, std::string_view text);
// Copies at most the field's width; bytes of the field beyond value keep their value.
void WriteField(std::uint8_t* record, BytesField field, std::span<const std::uint8_t> value);

// True when the texts of the field in both records agree up to their first NUL.
bool SameFieldText(const std::uint8_t* a, const std::uint8_t* b, TextField field);

template <class Field> struct FieldValue;
template <> struct FieldValue<ByteField> { using Type = std::uint8_t; };
template <> struct FieldValue<Word16Field> { using Type = std::uint16_t; };
template <> struct FieldValue<Ipv4Field> { using Type = Ipv4Address; };
template <> struct FieldValue<MacField> { using Type = MacAddress; };
template <> struct FieldValue<TextField> { using Type = std::string_view; };
template <> struct FieldValue<BytesField> { using Type = std::span<const std::uint8_t>; };

template <auto F>
using FieldValueOf = typename FieldValue<std::remove_cvref_t<decltype(F)>>::Type;

// A record of N bytes with field access checked at compile time: a field that does not lie
// wholly inside the record does not compile.
template <std::size_t N>
class FixedRecord {
public:
    static constexpr std::size_t Size = N;

    template <auto F>
    auto Get() const
    {
        static_assert(F.offset + F.width <= N, "field lies beyond the record");
        return ReadField(m_Bytes.data(), F);
    }

    template <auto F>
    void Set(FieldValueOf<F> value)
    {
        static_assert(F.offset + F.width <= N, "field lies beyond the record");
        WriteField(m_Bytes.data(), F, value);
    }

    // The bits of a one-byte field under mask, shifted down to bit 0.
    template <auto F>
    unsigned Bits(std::uint8_t mask) const
    {
        static_assert(std::is_same_v<std::remove_cvref_t<decltype(F)>, ByteField>);
        return unsigned(Get<F>() & mask) >> std::countr_zero(unsigned(mask));
    }

    // Replaces the bits under mask with value (shifted up from bit 0); the others stay.
    template <auto F>
    void SetBits(std::uint8_t mask, unsigned value)
    {
        static_assert(std::is_same_v<std::remove_cvref_t<decltype(F)>, ByteField>);
        const unsigned placed = (value << std::countr_zero(unsigned(mask))) & mask;
        Set<F>(std::uint8_t((Get<F>() & ~mask) | placed));
    }

    // Takes the first N of the bytes received. Returns N, or kRecordTruncated when fewer came;
    // the record is then unchanged.
    int Store(const std::uint8_t* bytes, std::size_t length)
    {
        if (bytes == nullptr || length < N)
            return kRecordTruncated;
        std::copy_n(bytes, N, m_Bytes.begin());
        return int(N);
    }

    const std::uint8_t* Data() const { return m_Bytes.data(); }
    std::uint8_t* Data() { return m_Bytes.data(); }

    bool operator==(const FixedRecord&) const = default;

protected:
    std::array<std::uint8_t, N> m_Bytes{};
};

} // namespace kolvra
