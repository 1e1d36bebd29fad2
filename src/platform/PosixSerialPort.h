#pragma once

#include "platform/SerialPort.h"

#include <atomic>
#include <string>
#include <termios.h>

namespace kolvra {

// A serial port on a POSIX terminal device (a UART, a USB serial adapter, a pseudo-terminal),
// driven directly through termios, the modem-control ioctls and poll.
//
// Plain descriptors rather than QSerialPort: the port is opened on the window's thread, read on
// the service thread and written by the unlock command from the window's thread while that read
// runs, which a QObject bound to one thread does not allow; and the direct method drives RTS by
// hand while CTS output flow control is on, which QSerialPort refuses under hardware flow control.
//
// Not shared: the device is locked with flock (seen by every program that locks, root included)
// and set to exclusive mode (keeps out other unprivileged openers).
//
// Devices without modem-control lines (pseudo-terminals, some adapters) accept any DTR and RTS
// control, since there is no line to drive, but cannot report a modem status.
class PosixSerialPort : public SerialPort {
public:
    explicit PosixSerialPort(std::string device);
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    const std::string& Device() const { return m_Device; }

    bool Open() override;
    bool IsOpen() const override { return m_Fd >= 0; }
    std::error_code LastError() const override;
    void Close() override;

    bool SetBufferSizes(std::size_t inputBytes, std::size_t outputBytes) override;

    bool GetLineSettings(SerialLineSettings& settings) override;
    bool SetLineSettings(const SerialLineSettings& settings) override;
    bool GetTimeouts(SerialTimeouts& timeouts) override;
    bool SetTimeouts(const SerialTimeouts& timeouts) override;

    bool GetModemStatus(SerialModemStatus& status) override;
    bool SetBreak(bool on) override;
    bool Purge(unsigned flags) override;

    long Read(std::uint8_t* buffer, std::size_t length) override;
    InputWait WaitForInput(std::chrono::milliseconds limit, const CWakeEvent& wake) override;
    long Write(const std::uint8_t* bytes, std::size_t length) override;

private:
    SerialLineControl ModemLine(int lineBit, SerialLineControl lastDriven) const;
    bool DriveModemLine(int lineBit, SerialLineControl control);
    bool WaitUntilSent(long long deadlineMs);

    std::string m_Device;
    // Notes error as the reason of the failure at hand; always false.
    bool Fail(int error);

    int m_Fd = -1;
    std::atomic<int> m_LastError{0};
    termios m_FoundTermios{};
    SerialTimeouts m_Timeouts;
    // What DTR and RTS were last driven to, reported where the device has no such lines.
    SerialLineControl m_DtrControl = SerialLineControl::Enabled;
    SerialLineControl m_RtsControl = SerialLineControl::Enabled;
    // The kernel uses fixed flow thresholds and buffers; these are kept to be reported back.
    std::uint16_t m_XonLimit = 0;
    std::uint16_t m_XoffLimit = 0;
};

} // namespace kolvra
