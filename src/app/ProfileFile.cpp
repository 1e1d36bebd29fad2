/*
 * Reads and writes settings files made of "[section]" lines and "key=value" lines. The text is
 * split into lines that keep their line ends, each line is classed as a section, a key or other,
 * and Locate finds the key and where a new one would go. Every read loads the whole file again
 * under a size limit. A write rebuilds the whole text with the key replaced or added, in the
 * file's own line-end style, and hands it to ReplaceFile. Section and key names compare without
 * regard to case.
 */
#include "app/ProfileFile.h"

#include "app/FileReplace.h"
#include "app/Log.h"
#include "app/RegularFile.h"
#include "app/TextUtil.h"

#include <cctype>
#include <filesystem>
#include <limits>
#include <vector>

namespace kolvra {

namespace {

std::string_view Trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // Trims both ends; an all-blank line gives an empty view.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What one physical line of a settings file is.
struct ProfileLine {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
};

ProfileLine ParseLine(std::string_view line)
{
    line = Trim(line);
    // Empty lines and lines starting with ';' count as Other.
    if (line.empty() || line[0] == ';')
        return {};
    if (line[0] == '[') {
        // Uses the last ']', so "[Net] x" gives the name "Net"; with no ']' the line is Other.
        std::size_t close = line.rfind(']');
        if (close == std::string_view::npos)
            return {};
        return {ProfileLine::Kind::Section, Trim(line.substr(1, close - 1)), {}};
    }
    std::size_t equals = line.find('=');
    // A line with no '=', or with an empty name, is Other; an empty value is allowed.
    std::string_view name = equals == std::string_view::npos ? std::string_view{} : Trim(line.substr(0, equals));
    if (name.empty())
        return {};
    return {ProfileLine::Kind::Key, name, Trim(line.substr(equals + 1))};
}

// The lines of text, each with its own line end (the last one may have none).
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // Each piece keeps its '\n', so the pieces joined give back the exact text: "a\nb" becomes
        // "a\n" and "b".
        std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Where a key is, and where it would be added: after the last line that is not blank in the
// first section of that name.
struct KeyLocation {
    std::size_t keyLine = kNone;
    std::size_t insertAfter = kNone;
};

KeyLocation Locate(const std::vector<std::string_view>& lines, std::string_view section, std::string_view key)
{
    // Only the first section with the name decides where a new key goes; later sections with the
    // same name are still searched for the key.
    enum { Before, Inside, After } firstSection = Before;
    bool inMatchingSection = false;
    KeyLocation where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ProfileLine line = ParseLine(lines[i]);
        if (line.kind == ProfileLine::Kind::Section) {
            inMatchingSection = SameProfileName(line.name, section);
            if (firstSection == Inside)
                firstSection = After;
            // Starts at the header, so a key added to an empty section lands right after it.
            if (inMatchingSection && firstSection == Before) {
                firstSection = Inside;
                where.insertAfter = i;
            }
            continue;
        }
        if (firstSection == Inside && !Trim(lines[i]).empty())
            where.insertAfter = i;
        // Keys before any section never match, because inMatchingSection starts false.
        if (inMatchingSection && line.kind == ProfileLine::Kind::Key && SameProfileName(line.name, key)) {
            where.keyLine = i;
            return where;
        }
    }
    return where;
}

std::string_view WithoutQuotes(std::string_view value)
{
    // "\"abc\"" becomes abc; a lone quote or quotes that differ are kept.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

// A name or value that would break the line structure of the file (a line end, or a name that
// would read back as something else) is refused rather than written.
bool FitsOnOneLine(std::string_view section, std::string_view key, std::string_view value)
{
    auto hasLineEnd = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
    return !hasLineEnd(section) && !hasLineEnd(key) && !hasLineEnd(value) && section.find(']') == std::string_view::npos &&
           key.find('=') == std::string_view::npos && !Trim(section).empty() && !Trim(key).empty() &&
           Trim(key)[0] != ';' && Trim(key)[0] != '[';
}

void EndLine(std::string& text, std::string_view lineEnd)
{
    // Adds a line end only when the text does not already end with '\n', so a last line without
    // one is finished first.
    if (!text.empty() && text.back() != '\n')
        text += lineEnd;
}

} // namespace

bool SameProfileName(std::string_view a, std::string_view b)
{
    // Compares byte by byte with tolower; names of different lengths never match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<std::string> ProfileValue(std::string_view text, std::string_view section, std::string_view key)
{
    std::vector<std::string_view> lines = SplitLines(text);
    KeyLocation where = Locate(lines, section, key);
    if (where.keyLine == kNone)
        return std::nullopt;
    return std::string(WithoutQuotes(ParseLine(lines[where.keyLine]).value));
}

std::optional<std::string> ReadProfileText(const std::string& path, std::string* whyNotRead)
{
    std::error_code error;
    // A missing file reads as empty text, so a write creates it; an error while checking gives no
    // text.
    if (!std::filesystem::exists(path, error))
        return error ? std::nullopt : std::optional<std::string>(std::string{});
    // One byte past the limit tells a file that is too large, or never ends, without reading on;
    // every key read reads the file afresh, so a file costs what it holds.
    std::string text;
    std::string whyNot;
    if (!ReadRegularFile(path, kMaxProfileFileSize + 1, text, whyNot)) {
        if (whyNotRead)
            *whyNotRead = whyNot;
        return std::nullopt;
    }
    if (text.size() > kMaxProfileFileSize) {
        if (whyNotRead)
            *whyNotRead = "larger than " + std::to_string(kMaxProfileFileSize) + " bytes";
        return std::nullopt;
    }
    return text;
}

std::optional<int> ProfileNumber(std::string_view value)
{
    value = Trim(value);
    // One sign is allowed; anything after the digits is ignored, so "12abc" gives 12.
    bool negative = !value.empty() && value[0] == '-';
    if (!value.empty() && (value[0] == '-' || value[0] == '+'))
        value.remove_prefix(1);
    long long number = 0;
    std::size_t digits = 0;
    for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
        number = number * 10 + (value[digits] - '0');
        // The limit allows INT_MAX + 1 so "-2147483648" still fits.
        if (number > std::numeric_limits<int>::max() + 1LL)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    number = negative ? -number : number;
    // A positive 2147483648 got past the loop and is refused here.
    if (number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

CProfileFile::CProfileFile(std::string path) : m_Path(std::move(path)) {}

std::optional<std::string> CProfileFile::ReadString(std::string_view section, std::string_view key) const
{
    std::optional<std::string> text = ReadProfileText(m_Path);
    return text ? ProfileValue(*text, section, key) : std::nullopt;
}

int CProfileFile::ReadInt(std::string_view section, std::string_view key, int fallback) const
{
    std::optional<std::string> value = ReadString(section, key);
    // An empty value gives the fallback, the same as a missing key.
    return value && !value->empty() ? DecimalNumberParse(*value) : fallback;
}

bool CProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) const
{
    if (!FitsOnOneLine(section, key, value))
        return false;
    std::optional<std::string> text = ReadProfileText(m_Path);
    // An unreadable or oversized file is left alone and the write fails.
    if (!text)
        return false;
    // Any "\r\n" in the file makes every added line end use "\r\n".
    std::string_view lineEnd = text->find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::vector<std::string_view> lines = SplitLines(*text);
    KeyLocation where = Locate(lines, section, key);

    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == where.keyLine) {
            // Keeps the name as spelled in the file and drops the old value, spacing and quotes.
            result.append(ParseLine(lines[i]).name).append("=").append(value).append(lineEnd);
            continue;
        }
        result += lines[i];
        if (i == where.insertAfter && where.keyLine == kNone) {
            EndLine(result, lineEnd);
            result.append(Trim(key)).append("=").append(value).append(lineEnd);
        }
    }
    // No section of that name: one is added at the end, after a blank line when the file is not
    // empty, so "a=1" becomes "a=1\n\n[S]\nk=v\n".
    if (where.insertAfter == kNone) {
        EndLine(result, lineEnd);
        if (!result.empty())
            result += lineEnd;
        result.append("[").append(Trim(section)).append("]").append(lineEnd);
        result.append(Trim(key)).append("=").append(value).append(lineEnd);
    }
    // A failed write is logged with its reason and returns false.
    const FileWriteResult written = ReplaceFile(m_Path, result);
    if (!written)
        KLOG(LogWarning, "CProfileFile::WriteString", "%s not written: %s", m_Path.c_str(), written.Reason.c_str());
    return written.Ok;
}

} // namespace kolvra
