#pragma once

#include "platform/SerialPort.h"
#include "protocol/TextReceiver.h"
#include "transport/CommId.h"
#include "transport/ServiceSession.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <mutex>
#include <string>

namespace kolvra {

class CCmdMsg;

// How a serial session is to run: chosen by CSerialIntf when it starts.
struct SerialSessionConfig {
    std::string portName;       // "COM1" to "COM4"
    std::uint32_t baudRate = 0; // above 0
    bool pck = false;           // Ruzud Uriviva method; otherwise the direct method
    int readTimeoutMs = 0;
    CCommId host;
    CCommId card;
};

// How a waiting step of the break sequence waits, from whichever thread runs it: the outbound
// queue's count, and a sleep that says false when the waiting is to be given up.
struct SerialWaiter {
    std::function<int()> outboundCount;
    std::function<bool(std::chrono::milliseconds)> sleep;
};

// One run of the serial service thread on an open port: the port with the settings and
// time-outs found at open (put back when the session ends), the working line settings, the modem
// line state, the text receiver and the loop that reads and sends.
//
// The direct method works the modem lines: DTR follows DSR between reads (held on in continuous
// mode), and each command is sent with RTS raised, CTS awaited and a break before it, RTS being
// dropped again after it (kept raised in continuous mode). The Ruzud Uriviva method keeps DTR and
// RTS on and sends the text frames alone.
class CSerialSession : public CServiceSession {
public:
    static constexpr std::size_t InputBufferSize = 8192;
    static constexpr std::size_t OutputBufferSize = 4096;

    // Opens the port and sets it up for the method; null (port closed, its settings put back)
    // when any step fails, with an error line under logOperation. continuousMode is the
    // interface's class-wide flag, read on every pass.
    static std::shared_ptr<CSerialSession> Open(std::shared_ptr<SerialPort> port,
                                                const SerialSessionConfig& config,
                                                const std::atomic<bool>& continuousMode,
                                                const char* logOperation);
    // Puts back the port's settings and time-outs as found at open and closes it.
    ~CSerialSession() override;

    const char* ThreadName() const override { return "SerialServiceThread"; }
    void Run(CServiceLink& link) override;

    // The window's thread may use these while the service thread runs.

    bool IsPck() const { return m_Config.pck; }

    // Writes bytes in one piece, never in the middle of a command being written; no error when
    // every byte went out, else why not (timed_out when the port took only part in time).
    std::error_code WriteWhole(const std::uint8_t* bytes, std::size_t length);
    // Waits while the outbound queue holds messages, every 100 ms, at most 50 times; false when
    // it did not empty (or the waiting was given up).
    static bool WaitForEmptyQueue(const SerialWaiter& waiter);
    // A break from outside the service thread: waits (every 100 ms, at most 50 times) for the
    // outbound queue to empty, so that it cannot cut into a command, then BreakLine. -2 (no
    // break) when the queue does not empty.
    int SendBreak(const SerialWaiter& waiter);
    // The break before a command: looks for CTS (every 50 ms, at most 40 times), then holds the
    // break for 200 ms, discards the input and clears the break. 0 when CTS was seen, -1 when not
    // (the break is sent either way).
    int BreakLine(const std::function<bool(std::chrono::milliseconds)>& sleep);

    // The line settings and time-outs of a method; all other fields as found.
    static SerialLineSettings WorkingLineSettings(const SerialLineSettings& found,
                                                  std::uint32_t baudRate, bool pck);
    static SerialTimeouts WorkingTimeouts(std::uint32_t baudRate, int readTimeoutMs);

private:
    CSerialSession(std::shared_ptr<SerialPort> port, const SerialSessionConfig& config,
                   const std::atomic<bool>& continuousMode);

    const char* SetUp();
    void UpdateModemLines();
    bool ApplyLineControl(SerialLineControl SerialLineSettings::*line, SerialLineControl control,
                          const char* logLabel, const char* failureText);
    void ReadUntilPause(CServiceLink& link);
    bool AwaitInputBetweenMessages(CServiceLink& link);
    int SerialSendOutboundMsg(CServiceLink& link, std::unique_ptr<CCmdMsg> message);
    int CheckOutbound(const CCmdMsg& message) const;
    int PrepareDirectLine(CServiceLink& link, bool continuous);
    int DropRtsAfterCommand(CServiceLink& link);
    // The medium as the capture names it: "Serial PCK COM1", "Serial direct COM2".
    std::string CaptureLabel() const { return (m_Config.pck ? "Serial PCK " : "Serial direct ") + m_Config.portName; }
    bool IsContinuous() const { return !m_Config.pck && m_ContinuousMode.load(); }

    const std::shared_ptr<SerialPort> m_Port;
    const SerialSessionConfig m_Config;
    const std::atomic<bool>& m_ContinuousMode;

    SerialLineSettings m_FoundSettings;
    SerialTimeouts m_FoundTimeouts;
    bool m_SettingsChanged = false;
    bool m_TimeoutsChanged = false;

    // Service thread only.
    SerialLineSettings m_Working;
    bool m_RtsAsserted = false;
    bool m_DsrPresent = false;
    CTextReceiver m_Receiver;

    std::mutex m_WriteMutex; // one write at a time: a command or the unlock sequence
};

} // namespace kolvra
