#pragma once

// Header-only: it uses the virtual card, which the test support library does not link; the tests
// that include it do.

#include "sim/CardClock.h"
#include "sim/card/CardTextLink.h"
#include "sim/card/VirtualCard.h"
#include "support/FakeSerialPort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kolvra::test {

// The card's end of a fake port: what the host writes goes through the text framing to a
// virtual card, and what the card sends is fed back as the port's input, on a thread of its own.
// The port has the modem lines the direct method drives (a pseudo-terminal has none): DSR on,
// CTS answering RTS.
class CardBehindFakePort {
public:
    CardBehindFakePort(std::shared_ptr<FakeSerialPort> port, const VirtualCardSettings& settings)
        : m_Port(std::move(port)), m_Card(settings, m_Clock.Now()), m_Link(m_Card, "FakePortCard")
    {
        m_Port->SetDsr(true);
        m_Port->AnswerRtsWithCts(std::chrono::milliseconds(5));
        m_Thread = std::thread([this] { Serve(); });
    }
    ~CardBehindFakePort()
    {
        m_bStop = true;
        m_Thread.join();
    }
    CardBehindFakePort(const CardBehindFakePort&) = delete;
    CardBehindFakePort& operator=(const CardBehindFakePort&) = delete;

    // Runs fn(card) under the lock the serving thread takes: to change the card's timing or
    // faults, or to look at its state while it serves.
    template <class Fn>
    auto WithCard(Fn&& fn)
    {
        std::lock_guard lock(m_Mutex);
        return fn(m_Card);
    }

private:
    static std::size_t Writes(const std::vector<SerialEventRecord>& events)
    {
        return std::size_t(std::count_if(events.begin(), events.end(),
                                         [](const SerialEventRecord& event) { return event.kind == SerialEvent::Write; }));
    }

    void Serve()
    {
        std::size_t taken = 0;
        while (!m_bStop) {
            // Also wakes now and then for what the card has due later (its restart messages).
            m_Port->WaitFor([&](const std::vector<SerialEventRecord>& events) { return Writes(events) > taken; },
                            std::chrono::milliseconds(5));
            const std::vector<SerialEventRecord> writes = m_Port->Events(SerialEvent::Write);
            std::lock_guard lock(m_Mutex);
            for (; taken < writes.size(); ++taken)
                m_Link.Receive(writes[taken].bytes, m_Clock.Now());
            const std::vector<std::uint8_t> due = m_Link.TakeDue(m_Clock.Now());
            if (!due.empty())
                m_Port->Feed(due);
        }
    }

    std::shared_ptr<FakeSerialPort> m_Port;
    CCardClock m_Clock;
    CVirtualCard m_Card;
    CCardTextLink m_Link;
    std::mutex m_Mutex; // guards m_Card and m_Link
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

} // namespace kolvra::test
