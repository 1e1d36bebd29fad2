#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kolvra {

// The program's own version record: names the program in its window titles, the About box, the
// log banners and the summary report. Filled once at start-up, before any other thread runs,
// and only read afterwards.
struct VersionInfo {
    // Nonzero when the last step of reading the record succeeded; start-up stops when it is 0.
    int ok = 0;
    // Major, minor, build, revision.
    std::uint32_t productVersion[4] = {};
    std::uint32_t fileVersion[4] = {};

    // String values, each cut to its field width (including the terminator of the original
    // fixed-size fields, so at most width - 1 characters).
    std::string InternalName;    // 32
    std::string LegalCopyright;  // 128
    std::string ProductName;     // 128
    std::string ProductVersion;  // 32
    std::string FileDescription; // 128
    std::string FileVersion;     // 32

    // When the program was built: "Mmm dd yyyy" (day padded with a blank) and "hh:mm:ss".
    std::string buildDate;
    std::string buildTime;
};

extern VersionInfo ModuleVersionInfo;

// Fills info from the text of a version record, laid out like a settings file:
//   [Fixed]                      ProductVersion=1,0,0,0 and FileVersion=1,0,0,0
//   [VarFileInfo]                Translation=0409,04b0 (language, code page; hexadecimal)
//   [StringFileInfo\040904b0]    InternalName, LegalCopyright, ProductName, ProductVersion,
//                                FileDescription, FileVersion
// The strings are looked up under the section that the translation names. Reading stops at the
// first part that is missing, so ok is set only when every part is present. The build date and
// time are left as they are.
void ReadVersionInfo(std::string_view recordText, VersionInfo& info);

} // namespace kolvra
