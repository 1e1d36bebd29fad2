#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kolvra {

// The value of section/key in the text of a settings file, read the way the Windows
// private-profile functions read it, so a file written on Windows reads the same here:
// section and key names compare without regard to case, names and values are trimmed, CR LF and
// LF line ends both work, one pair of enclosing quotes is removed, backslashes stay as they are,
// lines starting with ";" and lines without "=" are not keys. The first matching key wins.
// Nothing when the section or the key is missing.
std::optional<std::string> ProfileValue(std::string_view text, std::string_view section, std::string_view key);

// Settings files are a few hundred bytes; anything far larger is not one (or is a device that
// never ends) and reads as unreadable rather than filling memory.
inline constexpr std::size_t kMaxProfileFileSize = 1 << 20;

// The whole text of a settings file: empty when the file does not exist, nothing (and the reason in
// whyNotRead, when given) when it cannot be read, is not a regular file (a FIFO would block the
// program) or holds more than kMaxProfileFileSize bytes. Holds memory in proportion to the file.
std::optional<std::string> ReadProfileText(const std::string& path, std::string* whyNotRead = nullptr);

// Names of sections and keys compare without regard to (ASCII) case.
bool SameProfileName(std::string_view a, std::string_view b);

// The leading decimal number of a value ("19200", "-1", "12 baud"); nothing when the value does
// not start with a number or the number does not fit 32 bits.
std::optional<int> ProfileNumber(std::string_view value);

// One settings file. Every call reads the file afresh, so a value written through one object is
// seen by every other; a missing or unreadable file reads as empty.
class CProfileFile {
public:
    explicit CProfileFile(std::string path);

    const std::string& Path() const { return m_Path; }
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    // The value as the Windows profile functions read a number (DecimalNumberParse); the
    // fallback when the key is missing or its value empty.
    int ReadInt(std::string_view section, std::string_view key, int fallback) const;

    // Sets one key and keeps every other line as it was: the key's line is replaced, a missing
    // key is added at the end of its section, a missing section at the end of the file. The file
    // is replaced as a whole, so a failed write leaves the old file intact. False when the file
    // could not be read or written.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value) const;

private:
    std::string m_Path;
};

} // namespace kolvra
