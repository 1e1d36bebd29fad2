/*
 * Opens a serial line that a virtual card can talk over: either a real device, set to raw 8N1 at a
 * chosen speed with DTR and RTS raised, or a fresh pseudo-terminal whose slave end is also held
 * open. Read waits for input or a wake, then appends whatever is there. Write keeps going until
 * every byte is out. Any failed setup step records a message and closes both descriptors, so a
 * failed open leaves nothing open.
 */
#include "sim/CardSerialLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kolvra {

namespace {

// Any rate not listed gives B0, which SetBaud takes as unsupported; for example, 14400 gives B0
// and SetBaud returns false.
speed_t SpeedOf(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

} // namespace

CCardSerialLine::~CCardSerialLine()
{
    Close();
}

void CCardSerialLine::Close()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    if (m_HeldSlave >= 0)
        ::close(m_HeldSlave);
    // Resetting both descriptors to -1 lets Close run again, for example from the destructor after
    // Fail, without closing the same descriptor twice.
    m_Fd = -1;
    m_HeldSlave = -1;
}

bool CCardSerialLine::Fail(const std::string& what)
{
    // The message is built before Close, because close may change errno.
    m_Error = what + ": " + std::strerror(errno);
    Close();
    return false;
}

bool CCardSerialLine::OpenDevice(const std::string& path, int baud)
{
    Close();
    m_DevicePath = path;
    m_Fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_Fd < 0)
        return Fail("cannot open " + path);
    if (!MakeRaw(m_Fd, true))
        return Fail("cannot set " + path + " to raw 8N1");
    if (!SetBaud(baud)) {
        // SetBaud does not set errno on an unsupported speed, so this path writes its own message
        // instead of calling Fail.
        m_Error = "unsupported line speed " + std::to_string(baud);
        Close();
        return false;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_Fd, TIOCMBIS, &lines); // a device without modem lines simply has none to raise
    return true;
}

bool CCardSerialLine::CreatePty()
{
    Close();
    m_Fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_Fd < 0 || ::grantpt(m_Fd) != 0 || ::unlockpt(m_Fd) != 0)
        return Fail("cannot create a pseudo-terminal");
    char name[128];
    if (::ptsname_r(m_Fd, name, sizeof name) != 0)
        return Fail("cannot name the pseudo-terminal");
    m_DevicePath = name;
    m_HeldSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave end starts in canonical mode with echo, which would send the card's own output
    // back to it until the host opens the line; raw mode from the start avoids that.
    if (m_HeldSlave < 0 || !MakeRaw(m_HeldSlave, false) || !MakeRaw(m_Fd, false))
        return Fail("cannot set up " + m_DevicePath);
    return true;
}

bool CCardSerialLine::MakeRaw(int fd, bool realDevice)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
    if (realDevice)
        settings.c_iflag |= IGNBRK; // the direct method sends a break before every command
    // With VMIN and VTIME both 0, read returns at once with whatever is buffered, which suits the
    // poll-then-read in Read.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool CCardSerialLine::SetBaud(int baud)
{
    if (IsPty())
        return true;
    speed_t speed = SpeedOf(baud);
    termios settings{};
    if (speed == B0 || m_Fd < 0 || ::tcgetattr(m_Fd, &settings) != 0)
        return false;
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    // TCSADRAIN lets bytes already queued go out at the old speed before the new one applies.
    return ::tcsetattr(m_Fd, TCSADRAIN, &settings) == 0;
}

bool CCardSerialLine::Read(std::vector<std::uint8_t>& out, int timeoutMs, const CWakeEvent& wake)
{
    // A time-out or a wake is not an error: the call returns true and out is unchanged.
    if (WaitForInputOrWake(m_Fd, wake, std::chrono::milliseconds(timeoutMs)) != InputWait::Input)
        return true;
    pollfd entry{m_Fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) < 0)
        return errno == EINTR;
    if (entry.revents & (POLLERR | POLLNVAL))
        return false;
    std::uint8_t buffer[1024];
    ssize_t got = ::read(m_Fd, buffer, sizeof buffer);
    if (got > 0)
        out.insert(out.end(), buffer, buffer + got);
    // Returns true on data, end of input, EAGAIN or EINTR, and false only on other read errors.
    return got >= 0 || errno == EAGAIN || errno == EINTR;
}

bool CCardSerialLine::Write(std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(m_Fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        // A short write resumes from done; EAGAIN, EINTR or a zero-byte write wait up to one
        // second for room.
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd entry{m_Fd, POLLOUT, 0};
        if (::poll(&entry, 1, 1000) <= 0) // a line that takes nothing for a second is stuck
            return false;
    }
    return true;
}

} // namespace kolvra
