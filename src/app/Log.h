#pragma once

#include <cstddef>
#include <string>

namespace kolvra {

enum LogLevelValue : int { LogError = 0, LogWarning = 1, LogInfo = 2, LogDebug = 3 };

struct LogSettings {
    std::string path = "<none>"; // "<none>" (exactly) means no log
    long size = 524288;          // rotate above this many bytes; below 1 never rotates
    int level = 1;               // highest level written
};

// Set before LogOpen (the main window reads them from the settings file).
void LogConfigure(const LogSettings& settings);

void LogOpen();
void LogMessage(int level, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LogContinuation(int level, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LogHexDump(int level, int line, const char* function, const void* bytes, std::size_t length,
                bool withHeader);
void LogClose();

} // namespace kolvra

// The source line of the call goes with every log line.
#define KLOG(level, function, ...) ::kolvra::LogMessage((level), __LINE__, (function), __VA_ARGS__)
#define KLOG_CONT(level, function, ...) ::kolvra::LogContinuation((level), __LINE__, (function), __VA_ARGS__)
#define KLOG_HEX(level, function, bytes, length, withHeader) \
    ::kolvra::LogHexDump((level), __LINE__, (function), (bytes), (length), (withHeader))
