#include "app/Log.h"

#include "app/TextUtil.h"
#include "app/VersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace kolvra {

namespace {

// Everything about the one log file. One lock guards the file, the size check, the rotation and
// every line, so a line is always written whole even when service threads log at the same time.
struct LogState {
    std::mutex lock;
    // Mirrors "file != nullptr" so a call can return at once, without locking, when there is no log.
    std::atomic<bool> open{false};
    // Mirrors settings.level so a hex dump that will not be written is not even built.
    std::atomic<int> level{LogSettings{}.level};
    std::FILE* file = nullptr;
    LogSettings settings;
    // Set when the backup copy could not be made: the log then goes on growing rather than being
    // emptied without a copy of what it held.
    bool rotationFailed = false;
    std::function<LogTime()> now;
    std::function<std::string()> longDateTime;
};

// Never destroyed: a service thread may still log while static objects are torn down.
LogState& State()
{
    static LogState& state = *new LogState;
    return state;
}

LogTime SystemNow()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    auto millisecond = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     int(millisecond)};
}

// The C library's long date and time form ("%c" here; the Windows library spells it "%#c").
std::string SystemLongDateTime()
{
    std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[50];
    if (std::strftime(text, sizeof text, "%c", &local) == 0)
        return {};
    return text;
}

LogTime Now(const LogState& log)
{
    return log.now ? log.now() : SystemNow();
}

std::string LongDateTime(const LogState& log)
{
    return log.longDateTime ? log.longDateTime() : SystemLongDateTime();
}

// 33 times "<first><second>--", then "<first><second>" and a line end.
std::string BannerRule(char first, char second)
{
    std::string rule;
    for (int i = 0; i < 33; ++i)
        rule += {first, second, '-', '-'};
    return rule + first + second + '\n';
}

std::string ColumnHeading()
{
    return "- Date Time         L Line  Function: Message\n"
           "------ ------------ - ----- " +
           std::string(101, '-') + '\n';
}

char LevelLetter(int level)
{
    return "EWID"[std::clamp(level, 0, 3)];
}

void Put(LogState& log, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), log.file);
    std::fflush(log.file);
}

void MarkClosed(LogState& log)
{
    log.file = nullptr;
    log.open = false;
}

// The log file for appending, or emptied. Opening does not wait (a FIFO in the log's place would
// hold the program for good), and anything but a regular file is no log: the size check and the
// rotation's copy read it back.
std::FILE* OpenLogFile(const std::string& path, bool emptied)
{
    const int mode = emptied ? O_TRUNC : O_APPEND;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | mode, 0666);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    std::FILE* file = nullptr;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && fcntl(fd, F_SETFL, mode & O_APPEND) == 0)
        file = fdopen(fd, emptied ? "w" : "a");
    if (!file)
        close(fd);
    return file;
}

long CurrentLength(std::FILE* file)
{
    std::fseek(file, 0, SEEK_END);
    return std::ftell(file);
}

// Reopens the log for appending when no backup could be made, so nothing is thrown away.
void KeepLogWithoutRotation(LogState& log)
{
    log.rotationFailed = true;
    log.file = OpenLogFile(log.settings.path, false);
    if (!log.file)
        MarkClosed(log);
}

void CheckSizeLocked(LogState& log, bool writeBanner)
{
    if (!log.file || log.settings.size < 1 || log.rotationFailed ||
        CurrentLength(log.file) <= log.settings.size)
        return;
    std::fclose(log.file);
    log.file = nullptr;

    const std::string& path = log.settings.path;
    std::string backup = path.substr(0, 255) + ".OLD";
    std::error_code error;
    std::filesystem::copy_file(path, backup, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        KeepLogWithoutRotation(log);
        return;
    }
    log.file = OpenLogFile(path, true);
    if (!log.file) {
        MarkClosed(log);
        return;
    }
    std::string text = "- CONTINUED LOG * CONTINUED LOG * CONTINUED LOG * CONTINUED LOG * CONTINUED LOG * "
                       "CONTINUED LOG * CONTINUED LOG * CONTINUED LOG *\n\n";
    if (writeBanner) {
        const VersionInfo& version = ModuleVersionInfo;
        text += Format("- %s, Version %s, Built %s at %s, LogLevel = %d\n\n\n", version.ProductName.c_str(),
                       version.ProductVersion.c_str(), version.buildDate.c_str(), version.buildTime.c_str(),
                       log.settings.level);
        text += ColumnHeading();
    }
    Put(log, text);
}

std::string StartBanner(const LogState& log)
{
    const VersionInfo& version = ModuleVersionInfo;
    std::string rule = BannerRule('\\', '/');
    return "\n\n" + rule + rule +
           Format("%s, Version %s, Built %s at %s, Started %s, LogLevel = %d\n\n\n", version.ProductName.c_str(),
                  version.ProductVersion.c_str(), version.buildDate.c_str(), version.buildTime.c_str(),
                  LongDateTime(log).c_str(), log.settings.level) +
           ColumnHeading();
}

std::string TimeStampPrefix(const LogTime& time, int level, int line, const char* function)
{
    return Format("%02d%02d%02d %02d:%02d:%02d.%03d %c %-5d %s: ", time.year % 100, time.month, time.day, time.hour,
                  time.minute, time.second, time.millisecond, LevelLetter(level), line, function);
}

enum class LineKind { Stamped, Continuation };

// One line with its prefix; the log's lock is held and the log is open.
void PutLineLocked(LogState& log, LineKind kind, int level, int line, const char* function,
                   const std::string& body)
{
    CheckSizeLocked(log, true);
    if (!log.file)
        return;
    std::string text = kind == LineKind::Stamped ? TimeStampPrefix(Now(log), level, line, function)
                                                 : std::string(28, ' ') + function + ": ";
    text += body;
    text += '\n';
    Put(log, text);
}

void WriteLine(LineKind kind, int level, int line, const char* function, const char* format, va_list args)
{
    LogState& log = State();
    if (!log.open)
        return;
    std::lock_guard guard(log.lock);
    if (!log.file || level > log.settings.level)
        return;
    if (!function)
        function = "";
    if (!format || !*format) {
        // An empty stamped line is a deliberate blank line; an empty continuation is nothing.
        if (kind == LineKind::Stamped)
            Put(log, "\n");
        return;
    }
    PutLineLocked(log, kind, level, line, function, FormatV(format, args));
}

// "%04X: ", sixteen "%02x " positions (four blanks past the end of the data) with one more blank
// after the 8th and the 16th, then the line's bytes as characters.
std::string HexDumpLine(const unsigned char* bytes, std::size_t count, std::size_t offset)
{
    std::string text = Format("%04X: ", unsigned(offset));
    for (std::size_t i = 0; i < 16; ++i) {
        text += i < count ? Format("%02x ", bytes[i]) : std::string(4, ' ');
        if (i == 7 || i == 15)
            text += ' ';
    }
    for (std::size_t i = 0; i < count; ++i)
        text += bytes[i] < 32 ? '.' : bytes[i] > 126 ? '_' : char(bytes[i]);
    return text;
}

} // namespace

void LogConfigure(const LogSettings& settings)
{
    LogState& log = State();
    std::lock_guard guard(log.lock);
    log.settings = settings;
    log.level = settings.level;
}

void LogOpen()
{
    LogState& log = State();
    std::lock_guard guard(log.lock);
    if (log.file)
        return;
    log.rotationFailed = false;
    if (log.settings.path == "<none>")
        return;
    log.file = OpenLogFile(log.settings.path, false);
    if (!log.file)
        return;
    log.open = true;
    CheckSizeLocked(log, false);
    if (log.file)
        Put(log, StartBanner(log));
}

void LogMessage(int level, int line, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(LineKind::Stamped, level, line, function, format, args);
    va_end(args);
}

void LogContinuation(int level, int line, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(LineKind::Continuation, level, line, function, format, args);
    va_end(args);
}

void LogHexDump(int level, int line, const char* function, const void* bytes, std::size_t length,
                bool withHeader)
{
    LogState& log = State();
    if (length == 0 || !bytes || !log.open)
        return;
    // One dump, one lock: another thread's line never lands inside a dump.
    std::lock_guard guard(log.lock);
    if (!log.file || level > log.settings.level)
        return;
    if (!function)
        function = "";
    if (withHeader)
        PutLineLocked(log, LineKind::Stamped, level, line, function,
                      "----: -0 -1 -2 -3 -4 -5 -6 -7  -8 -9 -A -B -C -D -E -F  0123456789ABCDEF");
    auto data = static_cast<const unsigned char*>(bytes);
    for (std::size_t offset = 0; offset < length; offset += 16) {
        const bool first = offset == 0 && !withHeader;
        PutLineLocked(log, first ? LineKind::Stamped : LineKind::Continuation, level, line, function,
                      HexDumpLine(data + offset, std::min<std::size_t>(16, length - offset), offset));
    }
}

void LogClose()
{
    LogState& log = State();
    std::lock_guard guard(log.lock);
    if (!log.file)
        return;
    std::string rule = BannerRule('/', '\\');
    Put(log, "\n" + rule + "Log closed at " + LongDateTime(log) + "\n" + rule + "\n");
    std::fclose(log.file);
    MarkClosed(log);
}

void LogCheckSize(bool writeBanner)
{
    LogState& log = State();
    std::lock_guard guard(log.lock);
    CheckSizeLocked(log, writeBanner);
}

bool LogIsOpen()
{
    return State().open;
}

void LogSetClock(std::function<LogTime()> now, std::function<std::string()> longDateTime)
{
    LogState& log = State();
    std::lock_guard guard(log.lock);
    log.now = std::move(now);
    log.longDateTime = std::move(longDateTime);
}

} // namespace kolvra
