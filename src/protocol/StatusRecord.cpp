#include "protocol/StatusRecord.h"

#include <cstdio>
#include <string>

namespace kolvra {

namespace {

// Characters of the software version text before the release numbers.
constexpr std::size_t kVersionTextPrefix = 8;

bool FitsByte(int value)
{
    return value >= 0 && value <= 255;
}

} // namespace


int StatusRecord::ReadVersion(FirmwareVersion& version) const
{
    // The text ends at its NUL or at the end of its field, never in the card name after it.
    const std::string text = Get<Status::SoftwareVersionText>();
    if (text.size() <= kVersionTextPrefix)
        return 0;
    int major = -1;
    int minor = -1;
    const int numbersRead = std::sscanf(text.c_str() + kVersionTextPrefix, "%d.%d", &major, &minor);
    int taken = 0;
    if (numbersRead >= 1 && FitsByte(major)) {
        version.Major = std::uint8_t(major);
        ++taken;
    }
    if (numbersRead == 2 && FitsByte(minor)) {
        version.Minor = std::uint8_t(minor);
        ++taken;
    }
    return taken;
}

void StatusRecord::SetSoftwareVersion(FirmwareVersion version)
{
    Set<Status::SoftwareVersionText>("Version " + version.Text());
}

bool SameStatusParameters(const StatusRecord& a, const StatusRecord& b)
{
    return a.Get<Status::CardIpAddr>() == b.Get<Status::CardIpAddr>() &&
           a.Get<Status::Marker>() == b.Get<Status::Marker>() &&
           a.Get<Status::FirmwareVersionText>() == b.Get<Status::FirmwareVersionText>() &&
           a.Get<Status::SoftwareVersionText>() == b.Get<Status::SoftwareVersionText>() &&
           a.Get<Status::CardName>() == b.Get<Status::CardName>();
}

} // namespace kolvra
