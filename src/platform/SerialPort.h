#pragma once

#include "platform/WakeEvent.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace kolvra {

enum class SerialParity { None, Odd, Even, Mark, Space };
enum class SerialStopBits { One, OneAndHalf, Two };

// How a modem control output (DTR, RTS) is driven while the line settings are in force.
enum class SerialLineControl { Disabled, Enabled };

// The line settings of a port. Applying them also drives DTR and RTS to their control values.
struct SerialLineSettings {
    std::uint32_t baudRate = 0; // 0 when the port runs at a rate this seam cannot name
    std::uint8_t dataBits = 8;
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
    bool ctsOutputFlow = false; // transmit only while CTS is on
    bool dsrOutputFlow = false; // transmit only while DSR is on
    SerialLineControl dtrControl = SerialLineControl::Enabled;
    bool dsrSensitivity = false; // ignore input while DSR is off
    bool xonXoffOutput = false;
    bool xonXoffInput = false;
    bool discardNull = false;
    SerialLineControl rtsControl = SerialLineControl::Enabled;
    std::uint16_t xonLimit = 0;  // input flow thresholds in bytes
    std::uint16_t xoffLimit = 0;

    bool operator==(const SerialLineSettings&) const = default;
};

// Read and write time-outs in milliseconds. A read of n bytes ends after
// readTotalMultiplier * n + readTotalConstant, or when more than readInterval passes between two
// bytes (0: no interval limit); with all three read values 0 it waits for all n bytes. A write of
// n bytes must be on the line within writeTotalMultiplier * n + writeTotalConstant (both 0: no
// limit). readInterval = kSerialReadReturnAtOnce with both read totals 0 returns at once with
// whatever has arrived.
struct SerialTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;

    bool operator==(const SerialTimeouts&) const = default;
};
inline constexpr std::uint32_t kSerialReadReturnAtOnce = 0xFFFFFFFFu;

struct SerialModemStatus {
    bool dsr = false;
    bool cts = false;
};

enum SerialPurgeFlags : unsigned { SerialPurgeInput = 1u, SerialPurgeOutput = 2u };

// One serial port. Every operation returns false (or -1) on failure and never throws.
// Open, the settings, the time-outs and Close are used by one thread at a time; once open, Read
// on one thread and Write, the modem lines and Purge on another may run at the same time.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the existing device for reading and writing, not shared with any other user, in a
    // binary mode that passes every byte value unchanged.
    virtual bool Open() = 0;
    virtual bool IsOpen() const = 0;
    // Why the last call that failed did, in the system's words (permission denied, device busy:
    // in use by another program, ...); empty before any failure.
    virtual std::error_code LastError() const = 0;
    // Puts back the line settings found at Open, then closes. Harmless when not open.
    virtual void Close() = 0;

    // Suggested sizes of the driver's input and output buffers.
    virtual bool SetBufferSizes(std::size_t inputBytes, std::size_t outputBytes) = 0;

    virtual bool GetLineSettings(SerialLineSettings& settings) = 0;
    virtual bool SetLineSettings(const SerialLineSettings& settings) = 0;
    virtual bool GetTimeouts(SerialTimeouts& timeouts) = 0;
    virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;

    virtual bool GetModemStatus(SerialModemStatus& status) = 0;
    // Holds the transmit line in the break state until called again with false.
    virtual bool SetBreak(bool on) = 0;
    // Discards what waits in the driver's buffers (SerialPurgeFlags).
    virtual bool Purge(unsigned flags) = 0;

    // Bytes read within the read time-outs (0 when none came), -1 on failure.
    virtual long Read(std::uint8_t* buffer, std::size_t length) = 0;
    // Waits at most limit for input, ending early once wake is raised (at once when it already
    // is), so the reading thread can be called away between messages. Input also stands for a
    // failure, which the next Read reports. A port that cannot wait on both reports Input at
    // once and leaves the waiting to Read and its time-outs.
    virtual InputWait WaitForInput(std::chrono::milliseconds /*limit*/, const CWakeEvent& /*wake*/)
    {
        return InputWait::Input;
    }
    // Bytes that went out within the write time-outs (fewer than length on a time-out), -1 on
    // failure. Returns once the bytes have left the driver, so the modem lines may be changed
    // right after without cutting the transmission short.
    virtual long Write(const std::uint8_t* bytes, std::size_t length) = 0;
};

} // namespace kolvra
