#pragma once

#include "app/Log.h"
#include "app/Options.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kolvra::fuzz {

inline void PointLogToNowhere()
{
    LogSettings settings;
    settings.path = "/dev/null";
    settings.size = 0;
    settings.level = LogDebug;
    LogConfigure(settings);
    Options().LogRawPackets = true;
}

// Inputs whose length is a multiple of 16 run with the log open at debug level and raw dumps on
// (the lines go to /dev/null), so the logging of hostile bytes is covered too; the others run with
// the log closed, which keeps the run rate some twenty times higher.
template <class Check>
std::string CheckWithOccasionalLog(Check check, const std::uint8_t* data, std::size_t size)
{
    bool logged = size % 16 == 0;
    if (logged)
        LogOpen();
    std::string fault = check(data, size);
    if (logged)
        LogClose();
    return fault;
}

// The body of a libFuzzer entry point: a broken property aborts, which libFuzzer reports as a
// crash and keeps the input of.
template <class Check>
int FuzzOneInput(const char* target, Check check, const std::uint8_t* data, std::size_t size)
{
    std::string fault = CheckWithOccasionalLog(check, data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", target, fault.c_str());
        std::abort();
    }
    return 0;
}

} // namespace kolvra::fuzz
