/*
 * Keeps a scripted serial port behind one mutex. Each SerialPort call first passes through
 * Failing, which counts it and uses up any queued failure, then checks that the port is open and
 * acts on the in-memory settings, time-outs, modem lines and incoming byte queue. Changes a test
 * may want to see go through Record, which appends a timed event and wakes the condition variable,
 * as Feed does for incoming bytes. A blocked Read and WaitFor both sleep on that variable, while
 * the test thread scripts the far end and reads copies of the events.
 */
#include "FakeSerialPort.h"

#include <algorithm>

namespace kolvra::test {

// Starting from the found values rather than defaults lets a test see whether the code under test
// read, kept or replaced them.
FakeSerialPort::FakeSerialPort() : m_settings(FoundLineSettings()), m_timeouts(FoundTimeouts()) {}

SerialLineSettings FakeSerialPort::FoundLineSettings()
{
    SerialLineSettings found;
    found.baudRate = 2400;
    found.dataBits = 7;
    found.parity = SerialParity::Odd;
    found.xonXoffOutput = true;
    found.xonXoffInput = true;
    found.xonLimit = 2048;
    found.xoffLimit = 512;
    return found;
}

SerialTimeouts FakeSerialPort::FoundTimeouts()
{
    return {50, 1, 2, 3, 4};
}

void FakeSerialPort::SetDsr(bool on)
{
    Lock lock(m_mutex);
    m_dsr = on;
}

void FakeSerialPort::SetCts(bool on)
{
    Lock lock(m_mutex);
    // Setting CTS directly ends any RTS-answering mode, so CtsNow returns this fixed value again.
    m_ctsAnswerDelay.reset();
    m_cts = on;
}

void FakeSerialPort::AnswerRtsWithCts(std::chrono::milliseconds delay)
{
    Lock lock(m_mutex);
    m_ctsAnswerDelay = delay;
}

void FakeSerialPort::Feed(const std::vector<std::uint8_t>& bytes)
{
    Lock lock(m_mutex);
    m_incoming.insert(m_incoming.end(), bytes.begin(), bytes.end());
    // Wakes a Read blocked in a waiting mode so it rechecks whether enough bytes are queued.
    m_changed.notify_all();
}

void FakeSerialPort::Feed(const std::string& text)
{
    Feed(std::vector<std::uint8_t>(text.begin(), text.end()));
}

void FakeSerialPort::Fail(SerialCall call, int times, std::errc reason)
{
    Lock lock(m_mutex);
    // Replaces any earlier setting for this call; a times of 0 lets every call through.
    m_failures[call] = {times, reason};
}

void FakeSerialPort::ClearFailures()
{
    Lock lock(m_mutex);
    m_failures.clear();
}

void FakeSerialPort::LimitWrites(std::size_t maxBytes)
{
    Lock lock(m_mutex);
    m_writeLimit = maxBytes;
}

std::vector<SerialEventRecord> FakeSerialPort::Events() const
{
    Lock lock(m_mutex);
    return m_events;
}

std::vector<SerialEventRecord> FakeSerialPort::Events(SerialEvent kind) const
{
    std::vector<SerialEventRecord> selected;
    for (const SerialEventRecord& event : Events())
        if (event.kind == kind)
            selected.push_back(event);
    return selected;
}

std::vector<std::uint8_t> FakeSerialPort::Written() const
{
    std::vector<std::uint8_t> all;
    // Only the bytes each Write accepted were recorded, so under LimitWrites this holds the short
    // counts, not what was asked.
    for (const SerialEventRecord& write : Events(SerialEvent::Write))
        all.insert(all.end(), write.bytes.begin(), write.bytes.end());
    return all;
}

int FakeSerialPort::Calls(SerialCall call) const
{
    // Counts come from Failing, so each call that checks for failure is counted even when it fails
    // or the port is closed; IsOpen, Close and LastError are never counted.
    Lock lock(m_mutex);
    auto found = m_calls.find(call);
    return found == m_calls.end() ? 0 : found->second;
}

SerialLineSettings FakeSerialPort::CurrentLineSettings() const
{
    Lock lock(m_mutex);
    return m_settings;
}

SerialTimeouts FakeSerialPort::CurrentTimeouts() const
{
    Lock lock(m_mutex);
    return m_timeouts;
}

bool FakeSerialPort::WaitFor(
    const std::function<bool(const std::vector<SerialEventRecord>&)>& condition,
    std::chrono::milliseconds timeout) const
{
    Lock lock(m_mutex);
    // The condition runs under the lock on the live event list and is rechecked on each Record or
    // Feed; SetDsr and SetCts do not wake it.
    return m_changed.wait_for(lock, timeout, [&] { return condition(m_events); });
}

bool FakeSerialPort::Open()
{
    Lock lock(m_mutex);
    // A second Open while open fails; only an injected failure sets LastError, a closed or
    // already-open port does not.
    if (Failing(SerialCall::Open) || m_open)
        return false;
    m_open = true;
    Record(SerialEvent::Open, true);
    return true;
}

bool FakeSerialPort::IsOpen() const
{
    Lock lock(m_mutex);
    return m_open;
}

std::error_code FakeSerialPort::LastError() const
{
    Lock lock(m_mutex);
    return m_lastError;
}

void FakeSerialPort::Close()
{
    Lock lock(m_mutex);
    if (!m_open)
        return;
    m_open = false;
    Record(SerialEvent::Close, false);
}

bool FakeSerialPort::SetBufferSizes(std::size_t inputBytes, std::size_t outputBytes)
{
    Lock lock(m_mutex);
    // Keeps no sizes and records no event; succeeds only when open and both sizes are nonzero.
    return !Failing(SerialCall::SetBufferSizes) && m_open && inputBytes > 0 && outputBytes > 0;
}

bool FakeSerialPort::GetLineSettings(SerialLineSettings& settings)
{
    Lock lock(m_mutex);
    if (Failing(SerialCall::GetLineSettings) || !m_open)
        return false;
    settings = m_settings;
    return true;
}

bool FakeSerialPort::SetLineSettings(const SerialLineSettings& settings)
{
    Lock lock(m_mutex);
    if (Failing(SerialCall::SetLineSettings) || !m_open)
        return false;
    // Dtr and Rts events are recorded only when the Enabled state changes from the previous
    // settings, so reapplying the same lines leaves no such record.
    const bool dtr = settings.dtrControl == SerialLineControl::Enabled;
    const bool rts = settings.rtsControl == SerialLineControl::Enabled;
    if (dtr != (m_settings.dtrControl == SerialLineControl::Enabled))
        Record(SerialEvent::Dtr, dtr);
    if (rts != (m_settings.rtsControl == SerialLineControl::Enabled)) {
        Record(SerialEvent::Rts, rts);
        if (rts)
            m_rtsRaisedAt = Clock::now();
    }
    m_settings = settings;
    // Recorded on every successful call, even when nothing changed.
    Record(SerialEvent::LineSettings, true);
    return true;
}

bool FakeSerialPort::GetTimeouts(SerialTimeouts& timeouts)
{
    Lock lock(m_mutex);
    if (Failing(SerialCall::GetTimeouts) || !m_open)
        return false;
    timeouts = m_timeouts;
    return true;
}

bool FakeSerialPort::SetTimeouts(const SerialTimeouts& timeouts)
{
    Lock lock(m_mutex);
    if (Failing(SerialCall::SetTimeouts) || !m_open)
        return false;
    m_timeouts = timeouts;
    Record(SerialEvent::Timeouts, true);
    return true;
}

bool FakeSerialPort::GetModemStatus(SerialModemStatus& status)
{
    Lock lock(m_mutex);
    if (Failing(SerialCall::GetModemStatus) || !m_open)
        return false;
    status.dsr = m_dsr;
    status.cts = CtsNow();
    return true;
}

bool FakeSerialPort::SetBreak(bool on)
{
    Lock lock(m_mutex);
    if (Failing(SerialCall::SetBreak) || !m_open)
        return false;
    if (on != m_break)
        Record(SerialEvent::Break, on);
    m_break = on;
    return true;
}

bool FakeSerialPort::Purge(unsigned flags)
{
    Lock lock(m_mutex);
    if (Failing(SerialCall::Purge) || !m_open)
        return false;
    if (flags & SerialPurgeInput) {
        m_incoming.clear();
        Record(SerialEvent::PurgeInput, true);
    }
    if (flags & SerialPurgeOutput)
        Record(SerialEvent::PurgeOutput, true);
    return true;
}

long FakeSerialPort::Read(std::uint8_t* buffer, std::size_t length)
{
    Lock lock(m_mutex);
    if (Failing(SerialCall::Read) || !m_open)
        return -1;
    const SerialTimeouts t = m_timeouts;
    // The time-outs pick one of three modes: return at once with whatever is queued, wait without
    // limit for length bytes, or wait up to readTotalMultiplier * length + readTotalConstant ms,
    // e.g. multiplier 10, constant 100, length 5 waits at most 150 ms.
    const bool atOnce =
        t.readInterval == kSerialReadReturnAtOnce && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
    const bool unlimited = t.readInterval == 0 && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
    // Close wakes the waiter through Record, so a blocked Read ends with -1 rather than waiting
    // on.
    const auto enough = [&] { return !m_open || m_incoming.size() >= length; };
    if (unlimited)
        m_changed.wait(lock, enough);
    else if (!atOnce)
        m_changed.wait_for(lock, std::chrono::milliseconds(t.readTotalMultiplier * length + t.readTotalConstant),
                           enough);
    if (!m_open)
        return -1;
    // After a time-out fewer than length bytes, possibly none, are handed back and removed from
    // the front of the queue.
    const std::size_t got = std::min(length, m_incoming.size());
    std::copy_n(m_incoming.begin(), got, buffer);
    m_incoming.erase(m_incoming.begin(), m_incoming.begin() + static_cast<long>(got));
    return static_cast<long>(got);
}

long FakeSerialPort::Write(const std::uint8_t* bytes, std::size_t length)
{
    Lock lock(m_mutex);
    if (Failing(SerialCall::Write) || !m_open)
        return -1;
    // Without a limit value_or yields length, so the whole buffer is taken; with a limit of 4 a
    // 10-byte write records and returns 4.
    const std::size_t written = std::min(length, m_writeLimit.value_or(length));
    Record(SerialEvent::Write, true, std::vector<std::uint8_t>(bytes, bytes + written));
    return static_cast<long>(written);
}

bool FakeSerialPort::Failing(SerialCall call)
{
    ++m_calls[call];
    auto found = m_failures.find(call);
    // No entry or zero times left means the call passes; a negative count never runs down, so the
    // call fails until ClearFailures.
    if (found == m_failures.end() || found->second.first == 0)
        return false;
    if (found->second.first > 0)
        --found->second.first;
    // LastError keeps this code until the next injected failure; successful calls do not clear it.
    m_lastError = std::make_error_code(found->second.second);
    return true;
}

void FakeSerialPort::Record(SerialEvent kind, bool on, std::vector<std::uint8_t> bytes)
{
    m_events.push_back({kind, on, std::move(bytes), Clock::now()});
    m_changed.notify_all();
}

bool FakeSerialPort::CtsNow() const
{
    // With an answer delay CTS follows RTS: off while RTS is not Enabled, on once the delay has
    // elapsed since RTS was last raised.
    if (!m_ctsAnswerDelay)
        return m_cts;
    return m_settings.rtsControl == SerialLineControl::Enabled &&
           Clock::now() - m_rtsRaisedAt >= *m_ctsAnswerDelay;
}

} // namespace kolvra::test
