#include "sim/card/CardTextLink.h"

#include "app/Log.h"
#include "app/Options.h"
#include "app/TextUtil.h"
#include "protocol/TextFraming.h"
#include "protocol/UnlockSequence.h"
#include "sim/card/CardTrafficLog.h"

#include <cctype>

namespace kolvra {

namespace {

// What 0x05 becomes for a card that no longer uses it: a byte the receiver takes as spurious,
// so the command that follows is discarded up to its end character.
constexpr std::uint8_t kNotAStart = '?';

// A command character that would also be read as part of the hex text or as an end or run-time
// character cannot frame anything; a card set to one is out of reach over text.
bool UsableAsCommandStart(std::uint8_t character)
{
    return character >= 0x02 && !std::isxdigit(character) && character != TextCommandEnd
        && character != TextRunTimeEnd && character != TextRunTimeStart;
}

} // namespace

CCardTextLink::CCardTextLink(CVirtualCard& card, std::string logLabel)
    : m_Card(card), m_LogLabel(logLabel), m_Receiver(std::move(logLabel), Options().LogRawPackets)
{
}

void CCardTextLink::RequireUnlock(bool required)
{
    m_UnlockRequired = required;
    m_Unlocked = false;
    m_UnlockMatched = 0;
}

void CCardTextLink::Receive(std::span<const std::uint8_t> bytes, Time now)
{
    for (std::uint8_t byte : bytes)
        ReceiveByte(byte, now);
}

void CCardTextLink::ReceiveByte(std::uint8_t byte, Time now)
{
    // A break (sent before every command on the direct method) may arrive as a NUL byte;
    // NUL is never part of the framing, and taken as spurious data it would cost the command.
    if (byte == 0x00)
        return;
    if (!Unlocked()) {
        WatchForUnlock(byte);
        return;
    }
    WnmpBytes message = m_Receiver.Receive(AsFramedByCard(byte));
    if (message.empty())
        return;
    LogCardTraffic(m_LogLabel.c_str(), "Recv", CardText(), message);
    Capture(CaptureDirection::Received, message);
    m_Card.Receive(message, now);
}

void CCardTextLink::WatchForUnlock(std::uint8_t byte)
{
    const UnlockSequenceBytes sequence = UnlockSequence();
    // The first byte (ESC) occurs only at the start, so a mismatch restarts the match at once.
    if (byte == sequence[m_UnlockMatched])
        ++m_UnlockMatched;
    else
        m_UnlockMatched = byte == sequence[0] ? 1 : 0;
    if (m_UnlockMatched == sequence.size()) {
        m_Unlocked = true;
        KLOG(LogInfo, m_LogLabel.c_str(), "Card %s: unlock sequence received", CardText().c_str());
    }
}

std::uint8_t CCardTextLink::AsFramedByCard(std::uint8_t byte) const
{
    const std::uint8_t escape = m_Card.CommandEscape();
    if (escape == TextCommandStart)
        return byte;
    if (byte == TextCommandStart)
        return kNotAStart;
    if (byte == escape && UsableAsCommandStart(escape))
        return TextCommandStart;
    return byte;
}

void CCardTextLink::Pause()
{
    if (m_Receiver.State() != RxIdle)
        m_Receiver.Reset();
}

std::vector<std::uint8_t> CCardTextLink::TakeDue(Time now)
{
    std::vector<std::uint8_t> out;
    for (const VirtualCardOutput& output : m_Card.TakeDue(now)) {
        if (output.runTimeCode != 0)
            AppendRunTime(output, out);
        else
            AppendReply(output, out);
    }
    return out;
}

void CCardTextLink::AppendReply(const VirtualCardOutput& output, std::vector<std::uint8_t>& out) const
{
    LogCardTraffic(m_LogLabel.c_str(), "Send", CardText(), output.message);
    Capture(CaptureDirection::Sent, output.message);
    std::vector<std::uint8_t> frame = EncodeTextFrame(output.message);
    frame.front() = m_Card.CommandEscape();
    if (output.corruptFraming)
        frame[frame.size() - 2] = 'g'; // lower-case hex never decodes: the host drops the command
    out.insert(out.end(), frame.begin(), frame.end());
}

void CCardTextLink::AppendRunTime(const VirtualCardOutput& output, std::vector<std::uint8_t>& out) const
{
    auto text = EncodeRunTimeText(output.runTimeCode);
    text.front() = output.runTimePrefix;
    KLOG(LogInfo, m_LogLabel.c_str(), "Card %s Send run-time message %.5s", CardText().c_str(),
         reinterpret_cast<const char*>(text.data()));
    out.insert(out.end(), text.begin(), text.end());
    // As the host hands it on: WNMP_INFO, sequence 0, the five characters and the byte after them.
    std::uint8_t info[WnmpHeaderSize + 6] = {0x00, std::uint8_t(WNMP_INFO), 0x00, 0x00, 0x00, 0x05};
    std::copy_n(text.begin(), 6, info + WnmpHeaderSize);
    Capture(CaptureDirection::Sent, info);
}

void CCardTextLink::Capture(CaptureDirection direction, WnmpBytes message) const
{
    static constexpr MacAddress Host{};
    if (!m_Capture)
        return;
    const MacAddress& card = m_Card.Settings().mac;
    if (direction == CaptureDirection::Sent)
        m_Capture->Message(direction, Host, card, message, "Card side, serial");
    else
        m_Capture->Message(direction, card, Host, message, "Card side, serial");
}

std::string CCardTextLink::CardText() const
{
    return MacText(m_Card.Settings().mac.data());
}

} // namespace kolvra
