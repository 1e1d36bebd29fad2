/*
 * Rebuilds WNMP messages from their text carriage one byte at a time with a four-state machine.
 * Receive dispatches on m_State, and the idle handler picks command or run-time mode from the
 * start character. Each mode handler stores bytes in m_Buffer until its end character; a finished
 * command is hex-decoded into m_Message and checked against its header, while a finished run-time
 * line gets a WNMP_INFO header in front of it there. A rejection either returns to RxIdle at once
 * or, mid-message, switches to RxDiscard until the next 0x0D or 0x0A.
 */
#include "protocol/TextReceiver.h"

#include "app/Log.h"
#include "app/TextUtil.h"
#include "protocol/TextFraming.h"

#include <algorithm>

namespace kolvra {

namespace {

// 0x05, the twelve hex characters of a header, 0x0D.
constexpr std::size_t MinCommandText = 2 + 2 * WnmpHeaderSize;
// The command code is checked once its four characters fill buffer positions 1 to 4.
constexpr std::size_t CommandCodeTextEnd = 5;

bool IsEndCharacter(std::uint8_t byte)
{
    return byte == TextCommandEnd || byte == TextRunTimeEnd;
}

bool IsDecimalDigit(std::uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}

} // namespace

CTextReceiver::CTextReceiver(std::string logLabel, bool logRawBytes)
    : m_LogLabel(std::move(logLabel)), m_RawLogLabel(m_LogLabel + "/InboundRaw"),
      m_LogRawBytes(logRawBytes)
{
}

WnmpBytes CTextReceiver::Receive(std::uint8_t byte)
{
    switch (m_State) {
    case RxIdle:
        ReceiveInIdle(byte);
        return {};
    case RxCommand:
        return ReceiveInCommand(byte);
    case RxRunTime:
        return ReceiveInRunTime(byte);
    case RxDiscard:
        ReceiveInDiscard(byte);
        return {};
    }
    return {};
}

// Each span goes to sink before the next byte is processed, since a later completion rewrites
// m_Message; the count covers handed-on messages only, not rejected ones.
std::size_t CTextReceiver::Receive(std::span<const std::uint8_t> bytes, const MessageSink& sink)
{
    std::size_t count = 0;
    for (std::uint8_t byte : bytes) {
        WnmpBytes message = Receive(byte);
        if (!message.empty()) {
            sink(message);
            ++count;
        }
    }
    return count;
}

// Buffer contents stay in place and only the length and state go, so a span just returned by
// HandOn still reads its bytes.
void CTextReceiver::Reset()
{
    m_Length = 0;
    m_State = RxIdle;
}

bool CTextReceiver::DumpPartialMessage() const
{
    if (m_Length == 0 || !m_LogRawBytes)
        return false;
    DumpRaw();
    return true;
}

void CTextReceiver::ReceiveInIdle(std::uint8_t byte)
{
    if (byte == TextCommandStart) {
        KLOG(LogDebug, m_LogLabel.c_str(), "0x05 character read; start of incoming command");
        m_Buffer[m_Length++] = byte;
        m_State = RxCommand;
    } else if (byte == TextRunTimeStart) {
        KLOG(LogDebug, m_LogLabel.c_str(), "'#' character read; start of incoming run-time message");
        m_Buffer[m_Length++] = byte;
        m_State = RxRunTime;
    } else if (!IsEndCharacter(byte)) {
        KLOG(LogDebug, m_LogLabel.c_str(), "Spurious incoming data received");
        m_State = RxDiscard;
    }
}

WnmpBytes CTextReceiver::ReceiveInCommand(std::uint8_t byte)
{
    if (byte == TextCommandEnd) {
        KLOG(LogDebug, m_LogLabel.c_str(), "0x0D character received; end of incoming command");
        m_Buffer[m_Length++] = byte;
        return CompleteCommand();
    }
    // At 4095 held bytes only the end character may still come; any other byte means the message
    // cannot fit in the 4096-byte buffer.
    if (NoRoomBeyondEnd()) {
        DropOverflowingMessage();
        return {};
    }
    m_Buffer[m_Length++] = byte;
    // Positions 1 to 4 hold the code's four hex characters once the fifth byte is stored, so a bad
    // code is refused before the rest of the command arrives.
    if (m_Length == CommandCodeTextEnd && !CommandCodeAccepted()) {
        KLOG(LogDebug, m_LogLabel.c_str(), "Invalid WNMP command code; rejecting message");
        Discard();
    }
    return {};
}

WnmpBytes CTextReceiver::ReceiveInRunTime(std::uint8_t byte)
{
    if (byte == TextRunTimeEnd) {
        KLOG(LogDebug, m_LogLabel.c_str(), "0x0A received; end of incoming run-time message");
        m_Buffer[m_Length++] = byte;
        return CompleteRunTimeMessage();
    }
    if (NoRoomBeyondEnd()) {
        DropOverflowingMessage();
        return {};
    }
    m_Buffer[m_Length++] = byte;
    return {};
}

void CTextReceiver::ReceiveInDiscard(std::uint8_t byte)
{
    if (IsEndCharacter(byte))
        m_State = RxIdle;
}

void CTextReceiver::DropOverflowingMessage()
{
    // Dumped before Discard, which zeroes m_Length and would leave nothing to show.
    DumpPartialMessage();
    KLOG(LogDebug, m_LogLabel.c_str(),
         "Incoming data exceeds the receive buffer; discarding up to the next end character");
    Discard();
}

bool CTextReceiver::CommandCodeAccepted() const
{
    std::uint8_t code[2];
    // Text that is no hex number is no command code either.
    if (!HexTextToBytes(reinterpret_cast<const char*>(&m_Buffer[1]), sizeof code, code))
        return false;
    // The two decoded bytes form the code high byte first: "00B2" gives 0x00B2, accepted; "00B1"
    // gives 0x00B1, refused.
    return IsAcceptedWnmpCommand(std::uint16_t(code[0] << 8 | code[1]));
}

WnmpBytes CTextReceiver::CompleteCommand()
{
    DumpRaw();
    // A 14-byte command 0x05 "00A000010000" 0x0D has 12 hex characters, decodes to 6 bytes with
    // payload length 0 and passes every check below.
    if (m_Length < MinCommandText) {
        KLOG(LogDebug, m_LogLabel.c_str(), "Command too short; rejected");
        return Reject();
    }
    // Both framing characters are excluded; 2 to 4094 hex characters give at most 2047 bytes,
    // which fit the 2048-byte m_Message.
    std::size_t hexCharacters = m_Length - 2;
    std::size_t decodedLength = hexCharacters / 2;
    // An odd character out has the end character as its partner, which is no hex digit.
    bool decodes = hexCharacters % 2 == 0 &&
                   HexTextToBytes(reinterpret_cast<const char*>(&m_Buffer[1]), decodedLength,
                                  m_Message.data());
    if (!decodes) {
        KLOG(LogDebug, m_LogLabel.c_str(), "Malformed command received; rejected");
        return Reject();
    }
    WnmpBytes message(m_Message.data(), decodedLength);
    if (!IsValidWnmpMessage(message)) {
        KLOG(LogDebug, m_LogLabel.c_str(),
             "Invalid command; length in header does not match actual length");
        return Reject();
    }
    return HandOn(decodedLength);
}

WnmpBytes CTextReceiver::CompleteRunTimeMessage()
{
    DumpRaw();
    if (!IsValidRunTimeText()) {
        KLOG(LogDebug, m_LogLabel.c_str(), "Malformed run-time message received");
        return Reject();
    }
    // WNMP_INFO, sequence 0, payload length 5: "#", the four code characters, and the byte
    // before the 0x0A, which the length field leaves out.
    const std::uint8_t header[WnmpHeaderSize] = {0x00, WNMP_INFO & 0xFF, 0x00, 0x00, 0x00, 0x05};
    std::copy(std::begin(header), std::end(header), m_Message.begin());
    // The "#", two zeros, two digits and the byte before 0x0A follow the header; the 0x0A itself
    // is left out.
    std::copy(m_Buffer.begin(), m_Buffer.begin() + RunTimeTextSize - 1,
              m_Message.begin() + WnmpHeaderSize);
    return HandOn(WnmpHeaderSize + RunTimeTextSize - 1);
}

bool CTextReceiver::IsValidRunTimeText() const
{
    // Only the length and the four characters after "#" are checked; the byte before the end
    // character may be anything.
    return m_Length == RunTimeTextSize && m_Buffer[1] == '0' && m_Buffer[2] == '0' &&
           IsDecimalDigit(m_Buffer[3]) && IsDecimalDigit(m_Buffer[4]);
}

void CTextReceiver::Discard()
{
    m_Length = 0;
    m_State = RxDiscard;
}

WnmpBytes CTextReceiver::Reject()
{
    Reset();
    return {};
}

// Reset runs first, yet the span still reads m_Message, which Reset leaves untouched.
WnmpBytes CTextReceiver::HandOn(std::size_t length)
{
    Reset();
    return {m_Message.data(), length};
}

void CTextReceiver::DumpRaw() const
{
    if (m_LogRawBytes)
        KLOG_HEX(LogDebug, m_RawLogLabel.c_str(), m_Buffer.data(), m_Length, true);
}

} // namespace kolvra
