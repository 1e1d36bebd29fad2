#pragma once

#include "protocol/TextReceiver.h"
#include "protocol/WnmpCapture.h"
#include "sim/card/VirtualCard.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kolvra {

// The card's end of the text framing, for any medium that carries bytes (a serial line, the
// PCMCIA card channel): host bytes in, complete commands to the card; the card's replies out as
// 0x05, hex text, 0x0D and its run-time messages as "#00nn", 0x0D, 0x0A.
//
// It frames with the characters the card itself uses since its last start: a card whose
// command character is no longer 0x05 neither recognises 0x05 nor starts its replies with it,
// and its run-time messages begin with its own prefix. So a host that knows only 0x05 and '#'
// loses it, as it would lose a real card.
//
// Not thread-safe; the carrier serialises calls together with its calls to the card.
class CCardTextLink {
public:
    using Time = CVirtualCard::Time;

    CCardTextLink(CVirtualCard& card, std::string logLabel);

    // Ruzud Uriviva mode: the unit in front of the card passes nothing on to the card until the
    // host has sent the unlock sequence; after that everything passes.
    void RequireUnlock(bool required);
    bool Unlocked() const { return !m_UnlockRequired || m_Unlocked; }

    // Bytes the host wrote, received at now.
    void Receive(std::span<const std::uint8_t> bytes, Time now);
    // The line went quiet: a command begun and not finished will not be finished.
    void Pause();
    // Bytes to write to the host for everything the card has due by now.
    std::vector<std::uint8_t> TakeDue(Time now);

    // Where the messages the card receives and sends are recorded (a run-time message as the
    // WNMP_INFO message the host makes of it), between the card's MAC address and the host's
    // all-zero one; null for none.
    void SetCapture(std::shared_ptr<WnmpCapture> capture) { m_Capture = std::move(capture); }

private:
    void ReceiveByte(std::uint8_t byte, Time now);
    void WatchForUnlock(std::uint8_t byte);
    std::uint8_t AsFramedByCard(std::uint8_t byte) const;
    void AppendReply(const VirtualCardOutput& output, std::vector<std::uint8_t>& out) const;
    void AppendRunTime(const VirtualCardOutput& output, std::vector<std::uint8_t>& out) const;
    std::string CardText() const;
    void Capture(CaptureDirection direction, WnmpBytes message) const;

    CVirtualCard& m_Card;
    std::string m_LogLabel;
    CTextReceiver m_Receiver;
    bool m_UnlockRequired = false;
    bool m_Unlocked = false;
    std::size_t m_UnlockMatched = 0;
    std::shared_ptr<WnmpCapture> m_Capture;
};

} // namespace kolvra
