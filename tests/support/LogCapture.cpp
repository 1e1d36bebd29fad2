/*
 * Points the application log at a fresh temporary file while the capture lives and reads it back,
 * picking out one function's lines and tagging each with its level letter.
 */
#include "support/LogCapture.h"

#include "app/Log.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kolvra::test {

namespace {

// A time-stamped line starts "YYMMDD HH:MM:SS.mmm L"; the letter is its 21st character.
constexpr std::size_t LevelLetterColumn = 20;

char LevelLetterOf(const std::string& line, std::size_t functionStart)
{
    // Columns 6 and 9 hold the space and colon of a time stamp; the marker starting past column 20
    // ensures the line is long enough to index there.
    bool stamped = functionStart > LevelLetterColumn && line[6] == ' ' && line[9] == ':';
    return stamped ? line[LevelLetterColumn] : ' ';
}

} // namespace

LogCapture::LogCapture(int level)
{
    static std::atomic<int> counter{0};
    // The process id plus a counter keep names distinct across parallel test processes and across
    // captures in one process.
    m_Path = (std::filesystem::temp_directory_path() /
              ("kolvra-log-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".log"))
                 .string();
    std::filesystem::remove(m_Path);
    LogSettings settings;
    settings.path = m_Path;
    settings.size = 0; // never rotate while a test reads it
    settings.level = level;
    LogConfigure(settings);
    LogOpen();
}

LogCapture::~LogCapture()
{
    LogClose();
    LogConfigure(LogSettings{});
    std::error_code ignored;
    std::filesystem::remove(m_Path, ignored);
}

std::string LogCapture::Text() const
{
    std::ifstream file(m_Path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> LogCapture::Messages(const std::string& function) const
{
    std::vector<std::string> messages;
    std::istringstream lines(Text());
    // The leading space means some text must precede the function name; each result is the level
    // letter, or a space for an unstamped line, then the text after the marker, e.g. a stamped W
    // line ending " Foo: disk full" gives "W disk full".
    const std::string marker = " " + function + ": ";
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        std::string message = line.substr(at + marker.size());
        messages.push_back(std::string(1, LevelLetterOf(line, at)) + " " + message);
    }
    return messages;
}

} // namespace kolvra::test
