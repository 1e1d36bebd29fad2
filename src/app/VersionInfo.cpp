/*
 * Reads a version record written as profile text into a VersionInfo. Two four-part numbers come
 * from [Fixed], the first Translation pair in [VarFileInfo] names the StringFileInfo section, and
 * six strings are read from it and cut to fixed widths. ok turns false at the first missing or bad
 * piece, and the work stops there, so fields filled before that keep their new values.
 */
#include "app/VersionInfo.h"

#include "app/ProfileFile.h"
#include "app/TextUtil.h"

#include <cstdio>
#include <optional>

namespace kolvra {

VersionInfo ModuleVersionInfo;

namespace {

// "major,minor,build,revision" (points work as separators too); all four must be numbers.
bool ParseVersion(const std::optional<std::string>& text, std::uint32_t (&version)[4])
{
    if (!text)
        return false;
    std::string_view rest = *text;
    for (std::uint32_t& part : version) {
        std::optional<int> number = ProfileNumber(rest);
        // Negative numbers are refused, and so is a value with fewer than four parts: once the
        // separators run out, rest is empty and holds no number.
        if (!number || *number < 0)
            return false;
        part = std::uint32_t(*number);
        // "5.1.2600.0" gives {5, 1, 2600, 0}.
        std::size_t separator = rest.find_first_of(",.");
        rest = separator == std::string_view::npos ? std::string_view{} : rest.substr(separator + 1);
    }
    return true;
}

// "\StringFileInfo\<language><code page>" from the first translation pair, "%04x%04x".
std::optional<std::string> StringSection(std::string_view record)
{
    std::optional<std::string> translation = ProfileValue(record, "VarFileInfo", "Translation");
    // Without a comma there is no second half to read, so no section is named.
    std::size_t comma = translation ? translation->find(',') : std::string::npos;
    if (comma == std::string::npos)
        return std::nullopt;
    char section[40];
    // HexNumberParse stops at the comma, so "409,4b0" gives "StringFileInfo\040904b0", in lower
    // case.
    std::snprintf(section, sizeof section, "StringFileInfo\\%04x%04x", unsigned(HexNumberParse(translation->c_str()) & 0xFFFF),
                  unsigned(HexNumberParse(translation->c_str() + comma + 1) & 0xFFFF));
    return section;
}

} // namespace

void ReadVersionInfo(std::string_view recordText, VersionInfo& info)
{
    // && stops at the first failure, so FileVersion is read only after ProductVersion parses.
    info.ok = ParseVersion(ProfileValue(recordText, "Fixed", "ProductVersion"), info.productVersion) &&
              ParseVersion(ProfileValue(recordText, "Fixed", "FileVersion"), info.fileVersion);
    if (!info.ok)
        return;
    std::optional<std::string> section = StringSection(recordText);
    info.ok = section.has_value();
    if (!info.ok)
        return;

    struct Field {
        const char* name;
        std::string VersionInfo::*text;
        std::size_t width; // of the original fixed field, terminator included
    };
    static constexpr Field fields[] = {
        {"InternalName", &VersionInfo::InternalName, 32},       {"LegalCopyright", &VersionInfo::LegalCopyright, 128},
        {"ProductName", &VersionInfo::ProductName, 128},        {"ProductVersion", &VersionInfo::ProductVersion, 32},
        {"FileDescription", &VersionInfo::FileDescription, 128}, {"FileVersion", &VersionInfo::FileVersion, 32},
    };
    for (const Field& field : fields) {
        std::optional<std::string> value = ProfileValue(recordText, *section, field.name);
        info.ok = value.has_value();
        if (!info.ok)
            return;
        // One character goes to the old terminator, so InternalName keeps at most 31 characters
        // and ProductName at most 127.
        info.*field.text = value->substr(0, field.width - 1);
    }
}

} // namespace kolvra
