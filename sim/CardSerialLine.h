#pragma once

#include "platform/WakeEvent.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kolvra {

// The card's end of a serial line: an existing serial device, or a pseudo-terminal that it
// creates itself, whose other end (DevicePath()) the host opens like a serial port.
// Raw 8N1, no flow control, breaks ignored; on a real device DTR and RTS are raised so a host
// on a null-modem cable sees DSR and CTS. Closed on destruction.
class CCardSerialLine {
public:
    CCardSerialLine() = default;
    ~CCardSerialLine();
    CCardSerialLine(const CCardSerialLine&) = delete;
    CCardSerialLine& operator=(const CCardSerialLine&) = delete;

    bool OpenDevice(const std::string& path, int baud);
    bool CreatePty();
    void Close();

    bool IsOpen() const { return m_Fd >= 0; }
    bool IsPty() const { return m_HeldSlave >= 0; }
    // The device path the host opens: the serial device itself or the pty's slave end.
    const std::string& DevicePath() const { return m_DevicePath; }
    // What the last failed call met, in plain words.
    const std::string& Error() const { return m_Error; }

    // Line speed in bits per second; a pseudo-terminal has none and accepts any.
    bool SetBaud(int baud);

    // Waits at most timeoutMs for input, and no longer than until wake is raised, and appends
    // what arrived to out. False only when the line failed; a quiet line is not a failure.
    bool Read(std::vector<std::uint8_t>& out, int timeoutMs, const CWakeEvent& wake);
    bool Write(std::span<const std::uint8_t> bytes);

private:
    bool Fail(const std::string& what);
    bool MakeRaw(int fd, bool realDevice);

    int m_Fd = -1;
    // The card keeps the pty's slave end open itself: without any slave open the master reports
    // a hang-up on every poll, and the host may open and close the line as often as it likes.
    int m_HeldSlave = -1;
    std::string m_DevicePath;
    std::string m_Error;
};

} // namespace kolvra
