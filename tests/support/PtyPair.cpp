/*
 * Creates a pseudo-terminal pair in raw mode and offers blocking byte reads and writes on either
 * descriptor. Every read goes through ReadAvailable, which polls once and reads once; readExactly
 * and readUntil loop on it against one deadline, recomputing the milliseconds left each round so
 * the total wait stays within timeoutMs. When open fails partway, the constructor closes whatever
 * was opened and leaves both descriptors at -1, which isOpen reports.
 */
#include "PtyPair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kolvra::test {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline)
{
    // Clamped at 0, so past the deadline poll returns at once instead of treating a negative
    // timeout as waiting without end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One read of at most maxBytes of whatever is available, waiting at most timeoutMs; appends
// to out.
bool ReadAvailable(int fd, int timeoutMs, std::vector<std::uint8_t>& out,
                   std::size_t maxBytes = 512)
{
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, timeoutMs);
    // A timeout, a poll error or a hangup without data all give false and leave out unchanged.
    if (ready <= 0 || !(entry.revents & POLLIN))
        return false;
    std::uint8_t buffer[512];
    // At most min(maxBytes, 512) bytes per call; readUntil passes 1.
    ssize_t got = ::read(fd, buffer, std::min(maxBytes, sizeof buffer));
    if (got <= 0)
        return false;
    out.insert(out.end(), buffer, buffer + got);
    return true;
}

} // namespace

PtyPair::PtyPair()
{
    if (!open()) {
        closeSlave();
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
}

PtyPair::~PtyPair()
{
    closeSlave();
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyPair::open()
{
    // grantpt and unlockpt must follow before the slave can be opened; O_NOCTTY keeps the pty from
    // becoming the test process's controlling terminal.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        m_error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        m_error = "cannot name the pseudo-terminal";
        return false;
    }
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0 || !makeRaw(m_slave) || !makeRaw(m_master)) {
        m_error = "cannot open " + m_slavePath + " in raw mode: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Raw mode: no echo, no line editing, no CR/LF translation; the framing bytes 0x05, 0x0D and
// 0x0A must pass untouched.
bool PtyPair::makeRaw(int fd)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    ::cfmakeraw(&settings);
    // VMIN 1 with VTIME 0 makes a blocking read return as soon as one byte is there, with no
    // inter-byte timer.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

void PtyPair::closeSlave()
{
    if (m_slave >= 0)
        ::close(m_slave);
    // Reset to -1 so a second call or the destructor does not close the descriptor again.
    m_slave = -1;
}

bool PtyPair::writeAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; zero or another error returns false, and the bytes
        // already written stay written.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool PtyPair::writeAll(int fd, const std::string& text)
{
    return writeAll(fd, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> PtyPair::readSome(int fd, int timeoutMs)
{
    std::vector<std::uint8_t> out;
    ReadAvailable(fd, timeoutMs, out);
    return out;
}

std::vector<std::uint8_t> PtyPair::readExactly(int fd, std::size_t count, int timeoutMs)
{
    std::vector<std::uint8_t> out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each round asks only for the bytes still missing, so the result never exceeds count: with
    // count 10 and 6 bytes read, the next read asks for 4.
    while (out.size() < count
           && ReadAvailable(fd, MillisecondsLeft(deadline), out, count - out.size())) {
    }
    return out;
}

std::vector<std::uint8_t> PtyPair::readUntil(int fd, std::uint8_t terminator, int timeoutMs)
{
    std::vector<std::uint8_t> out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // One byte at a time, so nothing after the terminator is taken from the line.
    while (ReadAvailable(fd, MillisecondsLeft(deadline), out, 1)) {
        if (out.back() == terminator)
            break;
    }
    return out;
}

} // namespace kolvra::test
