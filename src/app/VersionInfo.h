#pragma once

#include <cstdint>
#include <string>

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

} // namespace kolvra
