#pragma once

#include "protocol/Wnmp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kolvra {

enum RxState { RxIdle, RxCommand, RxRunTime, RxDiscard };

// Turns the text carriage of WNMP back into messages, one received byte at a time, whatever the
// medium: the serial and PCMCIA service threads feed it what they read from the card, and the
// virtual card feeds it what the host writes. Commands (0x05, hex text, 0x0D) are handed on as
// their decoded bytes; a card's run-time message ("#00dd", a byte, 0x0A) as a 12-byte WNMP_INFO
// message whose payload length field covers the five characters "#00dd".
//
// Its log lines go under the owner's label (for example "SerialServiceThread"), raw dumps under
// the label with "/InboundRaw" appended; all at debug level. Raw dumps are written only when the
// owner asks for them (the raw packet logging switch), so the receiver reads no process options.
//
// A message can use at most BufferSize bytes, its end character included. When a start character
// has been followed by BufferSize - 1 bytes without the end character, the message can no longer
// be complete: it is dropped with the line "Incoming data exceeds the receive buffer; discarding
// up to the next end character" (after a raw dump of what was held) and the receiver discards
// until the next 0x0D or 0x0A, as after any other rejection. So a run-away line costs one lost
// message, never memory beyond the buffer, and the next well-formed command is received again.
//
// Not thread-safe: one receiver belongs to one reading thread.
class CTextReceiver {
public:
    static constexpr std::size_t BufferSize = 4096;
    using MessageSink = std::function<void(WnmpBytes message)>;

    explicit CTextReceiver(std::string logLabel, bool logRawBytes = false);

    // Runs one byte through the state machine. Returns the message this byte completed, or an
    // empty span; the bytes stay valid until the next call that hands on a message.
    WnmpBytes Receive(std::uint8_t byte);
    // Runs every byte through; sink gets each message handed on. Returns how many there were.
    std::size_t Receive(std::span<const std::uint8_t> bytes, const MessageSink& sink);

    // Forgets a partial message and returns to RxIdle (after a read time-out or a pause).
    void Reset();

    RxState State() const { return m_State; }
    // The bytes of a message begun but not completed.
    std::span<const std::uint8_t> PartialMessage() const { return {m_Buffer.data(), m_Length}; }
    // Raw dump of the partial message when raw dumps are on and there is one; returns whether
    // it dumped (a service thread logs its own line otherwise).
    bool DumpPartialMessage() const;

private:
    void ReceiveInIdle(std::uint8_t byte);
    WnmpBytes ReceiveInCommand(std::uint8_t byte);
    WnmpBytes ReceiveInRunTime(std::uint8_t byte);
    void ReceiveInDiscard(std::uint8_t byte);

    // The end character must still fit; without it a message cannot complete.
    bool NoRoomBeyondEnd() const { return m_Length >= BufferSize - 1; }
    void DropOverflowingMessage();
    bool CommandCodeAccepted() const;
    WnmpBytes CompleteCommand();
    WnmpBytes CompleteRunTimeMessage();
    bool IsValidRunTimeText() const;
    // After a rejection logged by the caller: drop the bytes, then ignore up to an end character.
    void Discard();
    // After a completed message was rejected (logged by the caller): back to RxIdle.
    WnmpBytes Reject();
    WnmpBytes HandOn(std::size_t length);
    void DumpRaw() const;

    std::string m_LogLabel;
    std::string m_RawLogLabel;
    bool m_LogRawBytes;
    RxState m_State = RxIdle;
    std::size_t m_Length = 0;
    std::array<std::uint8_t, BufferSize> m_Buffer{};
    std::array<std::uint8_t, BufferSize / 2> m_Message{};
};

} // namespace kolvra
