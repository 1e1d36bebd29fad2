#include "platform/PosixSerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kolvra {

namespace {

struct BaudSpeed {
    std::uint32_t baud;
    speed_t speed;
};

constexpr BaudSpeed kBaudSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::uint32_t BaudOfSpeed(speed_t speed)
{
    for (const BaudSpeed& entry : kBaudSpeeds)
        if (entry.speed == speed)
            return entry.baud;
    return 0;
}

bool SpeedOfBaud(std::uint32_t baud, speed_t& speed)
{
    for (const BaudSpeed& entry : kBaudSpeeds)
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    return false;
}

long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds for poll until the deadline; -1 (no limit) when there is none.
int PollWait(long long deadlineMs)
{
    if (deadlineMs < 0)
        return -1;
    return static_cast<int>(std::clamp(deadlineMs - NowMs(), 0LL, 1LL << 30));
}

int ShorterWait(int a, int b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

// The deadline of a transfer of `length` bytes, or -1 when multiplier and constant are both 0.
long long TransferDeadline(std::uint32_t multiplier, std::uint32_t constant, std::size_t length)
{
    if (multiplier == 0 && constant == 0)
        return -1;
    return NowMs() + static_cast<long long>(multiplier) * static_cast<long long>(length) + constant;
}

// No cooked terminal processing of any kind: every byte value crosses unchanged, a received
// break is not turned into a byte, and the carrier line neither blocks nor hangs up the port.
void MakeBinary(termios& t)
{
    t.c_iflag &= ~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXANY | IMAXBEL);
    t.c_iflag |= IGNBRK;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

bool SameTermios(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// tcsetattr succeeds when any part of a change was made; a device that kept some of its old
// settings (a pseudo-terminal keeps 8 data bits without parity) did not take the settings and
// is put back as it was, so a refused change leaves nothing half-done.
bool ApplyTermios(int fd, const termios& previous, const termios& wanted)
{
    constexpr tcflag_t kCflagBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    constexpr tcflag_t kIflagBits = IXON | IXOFF;
    termios taken{};
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0 || ::tcgetattr(fd, &taken) != 0)
        return false;
    const bool tookAll = (taken.c_cflag & kCflagBits) == (wanted.c_cflag & kCflagBits) &&
                         (taken.c_iflag & kIflagBits) == (wanted.c_iflag & kIflagBits) &&
                         cfgetospeed(&taken) == cfgetospeed(&wanted);
    if (!tookAll) {
        ::tcsetattr(fd, TCSANOW, &previous);
        errno = EINVAL; // the device cannot take these settings
    }
    return tookAll;
}

bool HasNoModemLines(int error)
{
    return error == ENOTTY || error == EINVAL;
}

void SetFlag(tcflag_t& flags, tcflag_t bit, bool on)
{
    flags = on ? (flags | bit) : (flags & ~bit);
}

tcflag_t CharacterSize(std::uint8_t dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

std::uint8_t DataBits(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

SerialParity Parity(tcflag_t cflag)
{
    if (!(cflag & PARENB))
        return SerialParity::None;
    if (cflag & CMSPAR)
        return (cflag & PARODD) ? SerialParity::Mark : SerialParity::Space;
    return (cflag & PARODD) ? SerialParity::Odd : SerialParity::Even;
}

void SetParity(tcflag_t& cflag, SerialParity parity)
{
    const bool odd = parity == SerialParity::Odd || parity == SerialParity::Mark;
    const bool sticky = parity == SerialParity::Mark || parity == SerialParity::Space;
    SetFlag(cflag, PARENB, parity != SerialParity::None);
    SetFlag(cflag, PARODD, odd);
    SetFlag(cflag, CMSPAR, sticky);
}

// What termios cannot express: DSR output flow, DSR sensitivity, dropping null bytes, 1.5 stop
// bits; and data bits outside 5 to 8.
bool Expressible(const SerialLineSettings& settings)
{
    return !settings.dsrOutputFlow && !settings.dsrSensitivity && !settings.discardNull &&
           settings.stopBits != SerialStopBits::OneAndHalf && settings.dataBits >= 5 &&
           settings.dataBits <= 8;
}

} // namespace

PosixSerialPort::PosixSerialPort(std::string device) : m_Device(std::move(device)) {}

PosixSerialPort::~PosixSerialPort()
{
    Close();
}

std::error_code PosixSerialPort::LastError() const
{
    const int error = m_LastError.load();
    return error == 0 ? std::error_code() : std::error_code(error, std::generic_category());
}

bool PosixSerialPort::Fail(int error)
{
    m_LastError = error;
    return false;
}

bool PosixSerialPort::Open()
{
    if (m_Fd >= 0)
        return Fail(EBUSY);
    // No O_CREAT: only an existing device. O_NONBLOCK: neither the open nor any read may wait
    // for the carrier; all waiting is done by poll with the port's time-outs.
    const int fd = ::open(m_Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno);
    termios found{};
    if (::tcgetattr(fd, &found) != 0) {
        const int error = errno; // not a terminal
        ::close(fd);
        return Fail(error);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Fail(EBUSY); // in use by another program
    }
    termios binary = found;
    MakeBinary(binary);
    if (::tcsetattr(fd, TCSANOW, &binary) != 0) {
        const int error = errno;
        ::close(fd);
        return Fail(error);
    }
    ::ioctl(fd, TIOCEXCL);
    m_Fd = fd;
    m_FoundTermios = found;
    m_Timeouts = SerialTimeouts{};
    // Opening a terminal raises DTR and RTS.
    m_DtrControl = ModemLine(TIOCM_DTR, SerialLineControl::Enabled);
    m_RtsControl = ModemLine(TIOCM_RTS, SerialLineControl::Enabled);
    return true;
}

void PosixSerialPort::Close()
{
    if (m_Fd < 0)
        return;
    // Whatever is still queued was given up by its writer's time-out; dropping it keeps close
    // from waiting for a line that may never let it out.
    ::tcflush(m_Fd, TCIOFLUSH);
    ::tcsetattr(m_Fd, TCSANOW, &m_FoundTermios);
    ::ioctl(m_Fd, TIOCNXCL);
    ::close(m_Fd); // also releases the lock
    m_Fd = -1;
}

bool PosixSerialPort::SetBufferSizes(std::size_t inputBytes, std::size_t outputBytes)
{
    // The kernel sizes a terminal's buffers itself; a request is only checked.
    return m_Fd >= 0 && inputBytes > 0 && outputBytes > 0;
}

bool PosixSerialPort::GetLineSettings(SerialLineSettings& settings)
{
    termios t{};
    if (m_Fd < 0)
        return Fail(EBADF);
    if (::tcgetattr(m_Fd, &t) != 0)
        return Fail(errno);
    settings = SerialLineSettings{};
    settings.baudRate = BaudOfSpeed(cfgetospeed(&t));
    settings.dataBits = DataBits(t.c_cflag);
    settings.parity = Parity(t.c_cflag);
    settings.stopBits = (t.c_cflag & CSTOPB) ? SerialStopBits::Two : SerialStopBits::One;
    settings.ctsOutputFlow = (t.c_cflag & CRTSCTS) != 0;
    settings.xonXoffOutput = (t.c_iflag & IXON) != 0;
    settings.xonXoffInput = (t.c_iflag & IXOFF) != 0;
    settings.dtrControl = ModemLine(TIOCM_DTR, m_DtrControl);
    settings.rtsControl = ModemLine(TIOCM_RTS, m_RtsControl);
    settings.xonLimit = m_XonLimit;
    settings.xoffLimit = m_XoffLimit;
    return true;
}

bool PosixSerialPort::SetLineSettings(const SerialLineSettings& settings)
{
    termios current{};
    if (m_Fd < 0)
        return Fail(EBADF);
    if (!Expressible(settings))
        return Fail(EINVAL);
    if (::tcgetattr(m_Fd, &current) != 0)
        return Fail(errno);
    termios wanted = current;
    // Rate 0 stands for a rate found at open that has no name here; it stays as it is.
    if (settings.baudRate != 0) {
        speed_t speed{};
        if (!SpeedOfBaud(settings.baudRate, speed) || cfsetispeed(&wanted, speed) != 0 ||
            cfsetospeed(&wanted, speed) != 0)
            return Fail(EINVAL);
    }
    wanted.c_cflag = (wanted.c_cflag & ~CSIZE) | CharacterSize(settings.dataBits);
    SetParity(wanted.c_cflag, settings.parity);
    SetFlag(wanted.c_cflag, CSTOPB, settings.stopBits == SerialStopBits::Two);
    SetFlag(wanted.c_cflag, CRTSCTS, settings.ctsOutputFlow);
    SetFlag(wanted.c_iflag, IXON, settings.xonXoffOutput);
    SetFlag(wanted.c_iflag, IXOFF, settings.xonXoffInput);
    // Many drivers reprogram the UART on every call; the modem lines change far more often than
    // the rest, so the terminal settings are only written when they differ.
    if (!SameTermios(current, wanted) && !ApplyTermios(m_Fd, current, wanted))
        return Fail(errno);
    if (!DriveModemLine(TIOCM_DTR, settings.dtrControl) ||
        !DriveModemLine(TIOCM_RTS, settings.rtsControl))
        return Fail(errno);
    m_XonLimit = settings.xonLimit;
    m_XoffLimit = settings.xoffLimit;
    return true;
}

bool PosixSerialPort::GetTimeouts(SerialTimeouts& timeouts)
{
    if (m_Fd < 0)
        return Fail(EBADF);
    timeouts = m_Timeouts;
    return true;
}

bool PosixSerialPort::SetTimeouts(const SerialTimeouts& timeouts)
{
    if (m_Fd < 0)
        return Fail(EBADF);
    m_Timeouts = timeouts;
    return true;
}

bool PosixSerialPort::GetModemStatus(SerialModemStatus& status)
{
    int lines = 0;
    if (m_Fd < 0)
        return Fail(EBADF);
    if (::ioctl(m_Fd, TIOCMGET, &lines) != 0)
        return Fail(errno);
    status.dsr = (lines & TIOCM_DSR) != 0;
    status.cts = (lines & TIOCM_CTS) != 0;
    return true;
}

bool PosixSerialPort::SetBreak(bool on)
{
    if (m_Fd < 0)
        return Fail(EBADF);
    return ::ioctl(m_Fd, on ? TIOCSBRK : TIOCCBRK) == 0 || Fail(errno);
}

bool PosixSerialPort::Purge(unsigned flags)
{
    if (m_Fd < 0)
        return Fail(EBADF);
    const bool input = flags & SerialPurgeInput;
    const bool output = flags & SerialPurgeOutput;
    if (!input && !output)
        return true;
    const int queue = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return ::tcflush(m_Fd, queue) == 0 || Fail(errno);
}

long PosixSerialPort::Read(std::uint8_t* buffer, std::size_t length)
{
    if (m_Fd < 0)
        return Fail(EBADF), -1;
    const SerialTimeouts timeouts = m_Timeouts;
    const bool atOnce = timeouts.readInterval == kSerialReadReturnAtOnce &&
                        timeouts.readTotalMultiplier == 0 && timeouts.readTotalConstant == 0;
    const bool intervalLimit = timeouts.readInterval != 0 && !atOnce;
    const long long deadline =
        TransferDeadline(timeouts.readTotalMultiplier, timeouts.readTotalConstant, length);
    std::size_t got = 0;
    long long lastByteMs = 0;
    while (got < length) {
        int wait = atOnce ? 0 : PollWait(deadline);
        if (intervalLimit && got > 0)
            wait = ShorterWait(wait, PollWait(lastByteMs + timeouts.readInterval));
        pollfd entry{m_Fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            break; // time-out: whatever came so far
        if (ready < 0 || !(entry.revents & POLLIN))
            return got > 0 ? static_cast<long>(got) : (Fail(ready < 0 ? errno : EIO), -1);
        const ssize_t n = ::read(m_Fd, buffer + got, length - got);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return got > 0 ? static_cast<long>(got) : (Fail(n < 0 ? errno : EIO), -1);
        got += static_cast<std::size_t>(n);
        lastByteMs = NowMs();
    }
    return static_cast<long>(got);
}

InputWait PosixSerialPort::WaitForInput(std::chrono::milliseconds limit, const CWakeEvent& wake)
{
    if (m_Fd < 0)
        return InputWait::Input; // Read reports the closed port
    return WaitForInputOrWake(m_Fd, wake, limit);
}

long PosixSerialPort::Write(const std::uint8_t* bytes, std::size_t length)
{
    if (m_Fd < 0)
        return Fail(EBADF), -1;
    const SerialTimeouts timeouts = m_Timeouts;
    const long long deadline =
        TransferDeadline(timeouts.writeTotalMultiplier, timeouts.writeTotalConstant, length);
    std::size_t queued = 0;
    while (queued < length) {
        pollfd entry{m_Fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, PollWait(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            break;
        if (ready < 0 || !(entry.revents & POLLOUT))
            return Fail(ready < 0 ? errno : EIO), -1;
        const ssize_t n = ::write(m_Fd, bytes + queued, length - queued);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0)
            return Fail(errno), -1;
        queued += static_cast<std::size_t>(n);
    }
    if (queued == length && WaitUntilSent(deadline))
        return static_cast<long>(length);
    // Timed out: what has not left yet is dropped, so nothing goes out after the caller has
    // given up on it.
    int unsent = 0;
    if (::ioctl(m_Fd, TIOCOUTQ, &unsent) != 0)
        unsent = 0;
    ::tcflush(m_Fd, TCOFLUSH);
    return static_cast<long>(queued - std::min<std::size_t>(queued, static_cast<std::size_t>(unsent)));
}

SerialLineControl PosixSerialPort::ModemLine(int lineBit, SerialLineControl lastDriven) const
{
    int lines = 0;
    if (::ioctl(m_Fd, TIOCMGET, &lines) != 0)
        return lastDriven;
    return (lines & lineBit) ? SerialLineControl::Enabled : SerialLineControl::Disabled;
}

bool PosixSerialPort::DriveModemLine(int lineBit, SerialLineControl control)
{
    const bool on = control == SerialLineControl::Enabled;
    if (::ioctl(m_Fd, on ? TIOCMBIS : TIOCMBIC, &lineBit) != 0 && !HasNoModemLines(errno))
        return false;
    (lineBit == TIOCM_DTR ? m_DtrControl : m_RtsControl) = control;
    return true;
}

// Waits until the driver's output queue is empty, then until the last character has left the
// transmitter, so that a modem line changed next cannot cut it off.
bool PosixSerialPort::WaitUntilSent(long long deadlineMs)
{
    for (;;) {
        int unsent = 0;
        if (::ioctl(m_Fd, TIOCOUTQ, &unsent) != 0 || unsent == 0)
            break;
        if (deadlineMs >= 0 && NowMs() >= deadlineMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The queue is empty: what remains is at most the transmitter's FIFO, which the driver
    // empties within a few character times.
    ::tcdrain(m_Fd);
    return true;
}

} // namespace kolvra
