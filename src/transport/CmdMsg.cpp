/*
 * Builds the message objects that pass between the window and a service thread. The constructor
 * stamps each one with the UTC time it was created, takes over its bytes and marks it valid unless
 * a non-empty length came without bytes. Routing fields are clipped to what was announced and
 * handed over, and payloads are copied out on request.
 */
#include "transport/CmdMsg.h"

#include "protocol/NetFrame.h"

#include <algorithm>
#include <chrono>

namespace kolvra {

namespace {

CmdMsgTime UtcNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    // Flooring to days gives midnight UTC of today, so now minus today is the time of day, which
    // hh_mm_ss splits into hours, minutes, seconds and milliseconds.
    const auto today = floor<days>(now);
    const year_month_day date{today};
    const hh_mm_ss time{floor<milliseconds>(now - today)};
    CmdMsgTime stamp;
    stamp.year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
    stamp.month = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
    // c_encoding numbers Sunday 0 through Saturday 6, as CmdMsgTime expects.
    stamp.dayOfWeek = static_cast<std::uint16_t>(weekday{today}.c_encoding());
    stamp.day = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
    stamp.hour = static_cast<std::uint16_t>(time.hours().count());
    stamp.minute = static_cast<std::uint16_t>(time.minutes().count());
    stamp.second = static_cast<std::uint16_t>(time.seconds().count());
    stamp.millisecond = static_cast<std::uint16_t>(time.subseconds().count());
    return stamp;
}

} // namespace

CCmdMsg::CCmdMsg(const CCommId& source, const CCommId& destination,
                 std::unique_ptr<std::uint8_t[]> payload, std::uint32_t length)
    : m_TimeStamp(UtcNow()),
      m_Source(source),
      m_Destination(destination),
      m_Payload(std::move(payload)),
      m_PayloadLength(m_Payload ? length : 0),
      m_Valid(m_Payload != nullptr || length == 0)
{
}

void CCmdMsg::SetRoutingField(std::span<const std::uint8_t> field)
{
    m_RoutingField.fill(0);
    m_RoutingFieldPresent = !field.empty();
    if (field.empty())
        return;
    const std::size_t announced = field[0] & RoutingLengthMask;
    // The stored length is the smallest of three limits: if the first byte announces 18 bytes but
    // only 10 were handed over, 10 are stored, and the rest stay zero from the fill above.
    const std::size_t stored = std::min({announced, RoutingFieldSize, field.size()});
    std::copy_n(field.begin(), stored, m_RoutingField.begin());
}

std::uint32_t CCmdMsg::CopyPayload(std::uint8_t* destination) const
{
    if (destination != nullptr)
        std::copy_n(m_Payload.get(), m_PayloadLength, destination);
    return m_PayloadLength;
}

} // namespace kolvra
