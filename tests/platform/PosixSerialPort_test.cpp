/*
 * Exercises PosixSerialPort over a pseudo-terminal pair. The port opens the slave path as its
 * device, and the test uses the master end as the far side of the line. The fixture first puts the
 * slave into a cooked terminal state and records it, so the tests can see that the port removes
 * that processing while open and restores the state on close. SetTimeouts governs how long Read
 * and Write block, and the timing tests measure this against a steady clock. The last tests check
 * that PosixSerialPortProvider resolves COM names through a SerialPortMap and probes a device
 * without opening it.
 */
#include "platform/PosixSerialPort.h"
#include "platform/PosixSerialPortProvider.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace kolvra {
namespace {

using test::PtyPair;
using Clock = std::chrono::steady_clock;

// Elapsed milliseconds, truncated. The timing checks compare this value against bounds that leave
// slack on each side.
long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A pty whose slave end is left in the cooked state a fresh terminal has (CR to LF, echo, line
// editing), which the port must undo while open and put back at close.
class PosixSerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.isOpen()) << m_pty.error();
        termios cooked{};
        ASSERT_EQ(::tcgetattr(m_pty.slaveFd(), &cooked), 0);
        cooked.c_iflag |= ICRNL | IXON;
        cooked.c_oflag |= OPOST | ONLCR;
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cfsetspeed(&cooked, B38400);
        ASSERT_EQ(::tcsetattr(m_pty.slaveFd(), TCSANOW, &cooked), 0);
        // The attributes are read back instead of copying cooked, so the close check compares
        // against the state the terminal actually held rather than the request.
        ASSERT_EQ(::tcgetattr(m_pty.slaveFd(), &m_cooked), 0);
    }

    PtyPair m_pty;
    termios m_cooked{};
};

TEST_F(PosixSerialPortTest, PassesEveryByteUnchangedAndRestoresTheTerminalAtClose)
{
    PosixSerialPort port(m_pty.slavePath());
    ASSERT_TRUE(port.Open());
    // Every byte value from 0 to 255 appears once, so CR to LF mapping, echo or flow control would
    // show up as a changed or missing byte.
    std::vector<std::uint8_t> all(256);
    for (int value = 0; value < 256; ++value)
        all[value] = static_cast<std::uint8_t>(value);

    SerialLineSettings settings;
    ASSERT_TRUE(port.GetLineSettings(settings));
    // IXON was set in SetUp, so XON/XOFF output flow must read as on.
    EXPECT_TRUE(settings.xonXoffOutput) << "the found settings are reported as found";
    settings.xonXoffOutput = false; // else 0x11 and 0x13 are taken as flow control
    ASSERT_TRUE(port.SetLineSettings(settings));
    // The third field bounds a read and the fifth a write, in milliseconds, as the timing tests
    // below show.
    ASSERT_TRUE(port.SetTimeouts({0, 0, 5000, 0, 5000}));
    EXPECT_EQ(port.Write(all.data(), all.size()), 256);
    // With OPOST and ONLCR still active, the 0x0A byte would reach the master as two bytes, and
    // the comparison would fail.
    EXPECT_EQ(PtyPair::readExactly(m_pty.masterFd(), all.size(), 5000), all);
    ASSERT_TRUE(PtyPair::writeAll(m_pty.masterFd(), all));
    std::vector<std::uint8_t> received(256);
    EXPECT_EQ(port.Read(received.data(), received.size()), 256);
    EXPECT_EQ(received, all);

    // Close must restore all four flag words recorded in SetUp, even though the settings were
    // changed in between.
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    termios after{};
    ASSERT_EQ(::tcgetattr(m_pty.slaveFd(), &after), 0);
    EXPECT_EQ(after.c_iflag, m_cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, m_cooked.c_oflag);
    EXPECT_EQ(after.c_lflag, m_cooked.c_lflag);
    EXPECT_EQ(after.c_cflag, m_cooked.c_cflag);
}

TEST_F(PosixSerialPortTest, OpensOnlyExistingTerminalsAndIsNotShared)
{
    // mkstemp makes a file that exists but is no terminal, so Open must fail with ENOTTY rather
    // than accept it.
    char fileName[] = "/tmp/kolvra-not-a-tty-XXXXXX";
    const int file = ::mkstemp(fileName);
    ASSERT_GE(file, 0);
    ::close(file);
    PosixSerialPort regularFile(fileName);
    EXPECT_FALSE(regularFile.Open());
    EXPECT_EQ(regularFile.LastError(), std::errc::inappropriate_io_control_operation) << "not a terminal";
    ::unlink(fileName);
    PosixSerialPort missing("/dev/kolvra-no-such-port");
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.LastError(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(::access("/dev/kolvra-no-such-port", F_OK), -1) << "Open must never create a device";

    // Both objects use the same slave path. The first holds the device, so the second fails with
    // EBUSY until the first closes. Opening the already open first object fails too.
    PosixSerialPort first(m_pty.slavePath());
    PosixSerialPort second(m_pty.slavePath());
    ASSERT_TRUE(first.Open());
    EXPECT_FALSE(first.Open()) << "an open port is not opened twice";
    EXPECT_FALSE(second.Open()) << "the port is held by the first user";
    EXPECT_EQ(second.LastError(), std::errc::device_or_resource_busy) << "in use, not forbidden";
    first.Close();
    EXPECT_TRUE(second.Open());
}

TEST_F(PosixSerialPortTest, LineSettingsRoundTripAndInexpressibleOnesAreRefusedUnchanged)
{
    PosixSerialPort port(m_pty.slavePath());
    ASSERT_TRUE(port.Open());

    SerialLineSettings wanted;
    // These settings are all expressible on a pty, and they must read back equal field for field.
    wanted.baudRate = 9600;
    wanted.stopBits = SerialStopBits::Two;
    wanted.ctsOutputFlow = true;
    wanted.xonXoffInput = true;
    wanted.dtrControl = SerialLineControl::Disabled;
    wanted.rtsControl = SerialLineControl::Disabled;
    wanted.xonLimit = 0;
    wanted.xoffLimit = 1;
    ASSERT_TRUE(port.SetLineSettings(wanted));
    SerialLineSettings read;
    ASSERT_TRUE(port.GetLineSettings(read));
    EXPECT_EQ(read, wanted);

    struct Case {
        const char* what;
        void (*change)(SerialLineSettings&);
    };
    // Each case changes one field of a copy of wanted to something the port cannot express or the
    // device does not take.
    const Case refused[] = {
        {"unnamed rate", [](SerialLineSettings& s) { s.baudRate = 14400; }},
        {"1.5 stop bits", [](SerialLineSettings& s) { s.stopBits = SerialStopBits::OneAndHalf; }},
        {"DSR output flow", [](SerialLineSettings& s) { s.dsrOutputFlow = true; }},
        {"DSR sensitivity", [](SerialLineSettings& s) { s.dsrSensitivity = true; }},
        {"discard null", [](SerialLineSettings& s) { s.discardNull = true; }},
        {"9 data bits", [](SerialLineSettings& s) { s.dataBits = 9; }},
        // A pseudo-terminal keeps 8 data bits without parity whatever it is asked.
        {"not taken by the device", [](SerialLineSettings& s) { s.dataBits = 7; }},
    };
    for (const Case& c : refused) {
        SerialLineSettings bad = wanted;
        c.change(bad);
        // Except in the 1.5 stop bits case, the stop bits also drop from Two to One, and the next
        // line turns XON/XOFF output on. Both are expressible changes, so if the call applied part
        // of the request before refusing, the read-back would differ from wanted.
        bad.stopBits = bad.stopBits == SerialStopBits::OneAndHalf ? bad.stopBits
                                                                   : SerialStopBits::One;
        bad.xonXoffOutput = true; // would change too if the call went half-way
        EXPECT_FALSE(port.SetLineSettings(bad)) << c.what;
        ASSERT_TRUE(port.GetLineSettings(read));
        EXPECT_EQ(read, wanted) << c.what;
    }
}

// A pseudo-terminal has no modem lines: DTR and RTS control are accepted (there is nothing to
// drive), but there is no modem status to report.
TEST_F(PosixSerialPortTest, DeviceWithoutModemLinesTakesDtrRtsButHasNoModemStatus)
{
    PosixSerialPort port(m_pty.slavePath());
    ASSERT_TRUE(port.Open());
    SerialLineSettings settings;
    ASSERT_TRUE(port.GetLineSettings(settings));
    settings.dtrControl = SerialLineControl::Disabled;
    EXPECT_TRUE(port.SetLineSettings(settings));
    SerialModemStatus status;
    // A pty has no modem status lines, so the query must fail, while break control still succeeds.
    EXPECT_FALSE(port.GetModemStatus(status));
    EXPECT_TRUE(port.SetBreak(true));
    EXPECT_TRUE(port.SetBreak(false));
}

TEST_F(PosixSerialPortTest, ReadWaitsForTheTotalTimeoutAndReturnsWhatCame)
{
    PosixSerialPort port(m_pty.slavePath());
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.SetTimeouts({0, 0, 300, 0, 0}));
    std::uint8_t buffer[8];

    auto start = Clock::now();
    EXPECT_EQ(port.Read(buffer, 1), 0);
    // The lower bound allows 20 ms of slack below the 300 ms timeout. The 5000 ms bound only
    // catches a read that hangs.
    EXPECT_GE(MsSince(start), 280);
    EXPECT_LT(MsSince(start), 5000);

    ASSERT_TRUE(PtyPair::writeAll(m_pty.masterFd(), std::string("abc")));
    start = Clock::now();
    // Three bytes are waiting but eight were asked for, so the read keeps waiting until the 300 ms
    // total runs out and then returns the 3.
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 3) << "a short read ends at the time-out";
    EXPECT_EQ(std::string(buffer, buffer + 3), "abc");

    // kSerialReadReturnAtOnce makes a read return whatever is buffered without waiting. Nothing is
    // buffered here, so 0 comes back well under 300 ms.
    ASSERT_TRUE(port.SetTimeouts({kSerialReadReturnAtOnce, 0, 0, 0, 0}));
    start = Clock::now();
    EXPECT_EQ(port.Read(buffer, 1), 0);
    EXPECT_LT(MsSince(start), 250) << "return-at-once must not wait";
}

TEST_F(PosixSerialPortTest, PurgeDiscardsWaitingInput)
{
    PosixSerialPort port(m_pty.slavePath());
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.SetTimeouts({0, 0, 200, 0, 0}));
    ASSERT_TRUE(PtyPair::writeAll(m_pty.masterFd(), std::string("stale")));
    std::uint8_t first = 0;
    // Reading one byte proves the master's write has reached the slave, so the four remaining
    // bytes are really queued when Purge runs.
    ASSERT_EQ(port.Read(&first, 1), 1); // the bytes have arrived
    ASSERT_TRUE(port.Purge(SerialPurgeInput));
    std::uint8_t rest[8];
    // If Purge had missed the remaining "tale", the 200 ms read would return those four bytes
    // here.
    EXPECT_EQ(port.Read(rest, sizeof rest), 0);
}

// Nobody reads the far end, so the line fills up: the write must give up at its time-out and
// say how little went out.
TEST_F(PosixSerialPortTest, WriteGivesUpAtItsTimeoutWithAShortCount)
{
    PosixSerialPort port(m_pty.slavePath());
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.SetTimeouts({0, 0, 0, 0, 300}));
    // One MiB of 'x' cannot fit in the pty's buffer while nobody reads the master, so the write
    // must block and then give up at the 300 ms write timeout.
    const std::vector<std::uint8_t> flood(1 << 20, 'x');
    const auto start = Clock::now();
    const long written = port.Write(flood.data(), flood.size());
    EXPECT_GE(written, 0);
    EXPECT_LT(written, static_cast<long>(flood.size()));
    EXPECT_GE(MsSince(start), 280);
    EXPECT_LT(MsSince(start), 10000);
}

TEST(PosixSerialPort, ReadFailsWhenTheFarEndHangsUp)
{
    // A bare master is opened instead of a PtyPair, so the test can close the master while the
    // port still holds the slave.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    PosixSerialPort port(::ptsname(master));
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.SetTimeouts({0, 0, 5000, 0, 0}));
    ::close(master);
    std::uint8_t byte = 0;
    const auto start = Clock::now();
    // Closing the master hangs up the slave. The read must return -1 promptly instead of 0 after
    // the 5000 ms timeout, and 4000 ms tells the two apart.
    EXPECT_EQ(port.Read(&byte, 1), -1);
    EXPECT_LT(MsSince(start), 4000) << "a hang-up is a failure, not a time-out";
}

TEST(PosixSerialPortProvider, ProbesAndCreatesThePortsOfItsMap)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error();
    SerialPortMap map;
    map.SetDevice(1, pty.slavePath());
    map.SetDevice(2, "/dev/kolvra-no-such-port");
    PosixSerialPortProvider provider(map);

    // COM1 maps to a real terminal, COM2 to a path that does not exist, and COM5 is outside the
    // map, so no port can be created for it.
    EXPECT_TRUE(provider.Probe("COM1"));
    EXPECT_FALSE(provider.Probe("COM2"));
    EXPECT_FALSE(provider.Probe("COM5"));
    EXPECT_EQ(provider.Create("COM5"), nullptr);
    auto port = provider.Create("COM1");
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->Open());
}

// Opening a serial port raises DTR and RTS (and closing drops them), which resets some of the
// devices attached to a card: probing must not open the device at all. The kernel reports every
// open of the pty's node to a watch on it.
TEST(PosixSerialPortProvider, ProbingDoesNotOpenTheDevice)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error();
    // The watch is added after PtyPair has opened its ends, so only later opens of the slave node
    // are queued.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, pty.slavePath().c_str(), IN_OPEN), 0);
    SerialPortMap map;
    map.SetDevice(1, pty.slavePath());
    map.SetDevice(2, "/dev/null"); // a character device, but no terminal
    PosixSerialPortProvider provider(map);

    EXPECT_TRUE(provider.Probe("COM1"));
    EXPECT_FALSE(provider.Probe("COM2"));
    char events[4096];
    // On an empty queue the nonblocking read fails with EAGAIN. Any result of 0 or more means an
    // open was recorded.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the probe opened the port";
    ::close(watch);
}

} // namespace
} // namespace kolvra
