#pragma once

#include <cstddef>
#include <functional>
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

// Opens the log for appending and writes the start banner. A path that cannot be opened leaves
// the log closed, silently; every later call then does nothing.
void LogOpen();
void LogMessage(int level, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// One indented line without time stamp and level letter.
void LogContinuation(int level, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Sixteen bytes a line: offset, hex bytes, then the bytes as characters.
void LogHexDump(int level, int line, const char* function, const void* bytes, std::size_t length,
                bool withHeader);
// Writes the closing banner and closes the file.
void LogClose();
// Moves the log to "<path>.OLD" and starts a fresh one when it has grown past the size limit;
// with writeBanner the fresh file starts with a short banner and the column heading.
void LogCheckSize(bool writeBanner);
bool LogIsOpen();

// The local time as the log lines show it.
struct LogTime {
    int year = 0;   // e.g. 2024
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Tests replace the clock and the long date text ("Started ..." and "Log closed at ...");
// passing empty functions restores the system clock.
void LogSetClock(std::function<LogTime()> now, std::function<std::string()> longDateTime);

} // namespace kolvra

// The source line of the call goes with every log line.
#define KLOG(level, function, ...) ::kolvra::LogMessage((level), __LINE__, (function), __VA_ARGS__)
#define KLOG_CONT(level, function, ...) ::kolvra::LogContinuation((level), __LINE__, (function), __VA_ARGS__)
#define KLOG_HEX(level, function, bytes, length, withHeader) \
    ::kolvra::LogHexDump((level), __LINE__, (function), (bytes), (length), (withHeader))
