#pragma once

#include "sim/CardClock.h"
#include "sim/CarrierThread.h"
#include "sim/CardSerialLine.h"
#include "sim/card/CardTextLink.h"
#include "sim/card/VirtualCard.h"

#include <mutex>
#include <string>

namespace kolvra {

// One virtual card on the card end of a serial line (a serial device, or a pseudo-terminal the
// carrier creates), speaking the text framing. A service thread reads what the host writes,
// hands it to the card and writes the card's answers and run-time messages back when they are
// due. On a real device the line runs at the baud rate of the card's configuration, which
// changes, as on a real card, when the card starts again.
class CSerialCarrier {
public:
    explicit CSerialCarrier(const VirtualCardSettings& settings);
    ~CSerialCarrier();
    CSerialCarrier(const CSerialCarrier&) = delete;
    CSerialCarrier& operator=(const CSerialCarrier&) = delete;

    bool OpenDevice(const std::string& path);
    bool CreatePty();
    // The device the host opens.
    const std::string& DevicePath() const { return m_Line.DevicePath(); }
    const std::string& Error() const { return m_Error; }

    // Ruzud Uriviva mode (see CCardTextLink::RequireUnlock); set before Start.
    void RequireUnlock(bool required);
    // Where the card's messages are recorded (see CCardTextLink::SetCapture); set before Start.
    void SetCapture(std::shared_ptr<WnmpCapture> capture) { m_Link.SetCapture(std::move(capture)); }

    bool Start();
    void Stop();
    // False once the line failed (the service thread then ended; Error() says why).
    bool Healthy() const { return !m_Service.Failed(); }

    // Runs fn(card) under the carrier's lock: to switch faults or timing on, or to look at the
    // card's state while it serves.
    template <class Fn>
    auto WithCard(Fn&& fn)
    {
        const CCarrierWakeOnExit wake(m_Service); // declared first: wakes after the unlock
        std::lock_guard lock(m_Mutex);
        return fn(m_Card);
    }

private:
    bool ServeOnce();
    int WaitMilliseconds();
    bool Fail();

    CCardClock m_Clock;
    CVirtualCard m_Card;
    CCardTextLink m_Link;
    CCardSerialLine m_Line;
    std::mutex m_Mutex; // guards m_Card and m_Link
    std::string m_Error;
    int m_Baud = 0;
    CVirtualCard::Time m_LastInput{0};
    CCarrierThread m_Service;
};

} // namespace kolvra
