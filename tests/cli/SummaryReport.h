#pragma once

#include <regex>
#include <string>

namespace kolvra::test {

// A configuration summary report without the time it was made (its second header line carries
// it), so reports made moments apart compare equal.
inline std::string WithoutTime(const std::string& report)
{
    return std::regex_replace(report, std::regex("on ../../.. at ..:..:.."), "on DATE at TIME");
}

} // namespace kolvra::test
