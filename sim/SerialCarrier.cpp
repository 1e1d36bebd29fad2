#include "sim/SerialCarrier.h"

#include "app/Log.h"

#include <algorithm>

namespace kolvra {

namespace {

const char* const kSerialCarrierLabel = "CardSerialCarrier";
// Longest wait for input; a stop request and a change made through WithCard end it at once.
constexpr CVirtualCard::Time kMaxWait{1000};
// A command begun and not continued for this long is given up, so that a host that stopped
// in the middle of one is understood again from its next command.
constexpr CVirtualCard::Time kInterCharacterTimeout{1000};
// The host's default line speed, for a card whose configured speed is not in the table.
constexpr int kDefaultBaud = 19200;

} // namespace

CSerialCarrier::CSerialCarrier(const VirtualCardSettings& settings)
    : m_Card(settings, m_Clock.Now()), m_Link(m_Card, kSerialCarrierLabel)
{
}

CSerialCarrier::~CSerialCarrier()
{
    Stop();
}

bool CSerialCarrier::OpenDevice(const std::string& path)
{
    m_Baud = m_Card.SerialBaudRate() != 0 ? m_Card.SerialBaudRate() : kDefaultBaud;
    if (!m_Line.OpenDevice(path, m_Baud)) {
        m_Error = m_Line.Error();
        return false;
    }
    return true;
}

bool CSerialCarrier::CreatePty()
{
    if (!m_Line.CreatePty()) {
        m_Error = m_Line.Error();
        return false;
    }
    return true;
}

void CSerialCarrier::RequireUnlock(bool required)
{
    std::lock_guard lock(m_Mutex);
    m_Link.RequireUnlock(required);
}

bool CSerialCarrier::Start()
{
    if (!m_Line.IsOpen())
        return false;
    KLOG(LogInfo, kSerialCarrierLabel, "Serving card on %s", m_Line.DevicePath().c_str());
    return m_Service.Start([this] { return ServeOnce(); });
}

void CSerialCarrier::Stop()
{
    m_Service.Stop();
}

bool CSerialCarrier::Fail()
{
    m_Error = "serial line failed: " + m_Line.DevicePath();
    KLOG(LogError, kSerialCarrierLabel, "%s", m_Error.c_str());
    return false;
}

int CSerialCarrier::WaitMilliseconds()
{
    std::lock_guard lock(m_Mutex);
    const CVirtualCard::Time now = m_Clock.Now();
    // Until the card has something due, or a command begun is to be given up.
    CVirtualCard::Time until = now + kMaxWait;
    if (auto due = m_Card.NextDue())
        until = std::min(until, *due);
    if (m_LastInput + kInterCharacterTimeout >= now)
        until = std::min(until, m_LastInput + kInterCharacterTimeout + CVirtualCard::Time{1});
    return int(std::clamp(until - now, CVirtualCard::Time{0}, kMaxWait).count());
}

bool CSerialCarrier::ServeOnce()
{
    std::vector<std::uint8_t> input;
    m_Service.WakeUp().Lower(); // before the wait is worked out: a later change raises it again
    if (!m_Line.Read(input, WaitMilliseconds(), m_Service.WakeUp()))
        return Fail();
    std::vector<std::uint8_t> output;
    int baud = 0;
    {
        std::lock_guard lock(m_Mutex);
        const CVirtualCard::Time now = m_Clock.Now();
        if (!input.empty()) {
            m_Link.Receive(input, now);
            m_LastInput = now;
        } else if (now - m_LastInput > kInterCharacterTimeout) {
            m_Link.Pause();
        }
        output = m_Link.TakeDue(now);
        baud = m_Card.SerialBaudRate();
    }
    if (!output.empty() && !m_Line.Write(output))
        return Fail();
    if (baud != m_Baud && baud != 0 && !m_Line.IsPty()) {
        KLOG(LogInfo, kSerialCarrierLabel, "Line speed now %d baud", baud);
        m_Line.SetBaud(baud);
        m_Baud = baud;
    }
    return true;
}

} // namespace kolvra
