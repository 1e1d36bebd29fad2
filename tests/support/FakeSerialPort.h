#pragma once

#include "platform/SerialPort.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kolvra::test {

// What the fake saw, in the order it happened.
enum class SerialEvent {
    Open,
    Close,
    Dtr,         // on = raised
    Rts,         // on = raised
    Break,       // on = break state set
    PurgeInput,
    PurgeOutput,
    Write,       // bytes = what went out
    LineSettings,
    Timeouts,
};

struct SerialEventRecord {
    SerialEvent kind;
    bool on = false;
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point time;
};

enum class SerialCall {
    Open,
    SetBufferSizes,
    GetLineSettings,
    SetLineSettings,
    GetTimeouts,
    SetTimeouts,
    GetModemStatus,
    SetBreak,
    Purge,
    Read,
    Write,
};

// A serial port in memory for tests of the code that drives the modem lines. The far end is
// scripted: DSR and CTS are set by the test or CTS answers RTS after a delay; incoming bytes are
// fed; any call can be made to fail. Every change of DTR, RTS and break, every purge and every
// write is recorded with its time. Thread-safe: the test scripts and inspects while the code under
// test runs on its own thread.
class FakeSerialPort : public SerialPort {
public:
    using Clock = std::chrono::steady_clock;

    // A port found at 2400 baud, 7 data bits, odd parity, XON/XOFF on, DTR and RTS on, with
    // time-outs of its own, so that a test can tell them from anything applied later.
    FakeSerialPort();

    // --- the far end ---
    void SetDsr(bool on);
    void SetCts(bool on);
    // CTS comes on delay after RTS is raised and goes off with RTS (a card that answers RTS).
    void AnswerRtsWithCts(std::chrono::milliseconds delay);
    void Feed(const std::vector<std::uint8_t>& bytes);
    void Feed(const std::string& text);

    // --- failures on demand ---
    // The next `times` calls of `call` fail (-1: all of them until ClearFailures), for reason.
    void Fail(SerialCall call, int times = -1, std::errc reason = std::errc::io_error);
    void ClearFailures();
    // Writes put out at most this many bytes and report the short count.
    void LimitWrites(std::size_t maxBytes);

    // --- what happened ---
    std::vector<SerialEventRecord> Events() const;
    std::vector<SerialEventRecord> Events(SerialEvent kind) const;
    // Every byte written, in order.
    std::vector<std::uint8_t> Written() const;
    int Calls(SerialCall call) const;
    SerialLineSettings CurrentLineSettings() const;
    SerialTimeouts CurrentTimeouts() const;
    static SerialLineSettings FoundLineSettings();
    static SerialTimeouts FoundTimeouts();
    // Waits until condition (called with the events so far) holds; false after timeout.
    bool WaitFor(const std::function<bool(const std::vector<SerialEventRecord>&)>& condition,
                 std::chrono::milliseconds timeout) const;

    // --- SerialPort ---
    bool Open() override;
    bool IsOpen() const override;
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
    long Write(const std::uint8_t* bytes, std::size_t length) override;

private:
    using Lock = std::unique_lock<std::mutex>;

    // Counts the call and tells whether it is to fail; with the lock held.
    bool Failing(SerialCall call);
    void Record(SerialEvent kind, bool on, std::vector<std::uint8_t> bytes = {});
    bool CtsNow() const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_open = false;
    SerialLineSettings m_settings;
    SerialTimeouts m_timeouts;
    bool m_dsr = false;
    bool m_cts = false;
    std::optional<std::chrono::milliseconds> m_ctsAnswerDelay;
    Clock::time_point m_rtsRaisedAt;
    bool m_break = false;
    std::deque<std::uint8_t> m_incoming;
    std::map<SerialCall, std::pair<int, std::errc>> m_failures; // times left, reason
    std::error_code m_lastError;
    std::map<SerialCall, int> m_calls;
    std::optional<std::size_t> m_writeLimit;
    std::vector<SerialEventRecord> m_events;
};

} // namespace kolvra::test
