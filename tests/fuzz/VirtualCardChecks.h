#pragma once

// The property the virtual card's fuzz target holds it to, shared by the libFuzzer entry point and
// the unit test that replays kept inputs: whatever a host sends, the card answers only with
// well-formed messages, and run-time messages only in their WNMP_INFO form ("#00nn").

#include "protocol/Wnmp.h"
#include "sim/card/VirtualCard.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kolvra::fuzz {

inline std::string CheckCardOutputs(const std::vector<VirtualCardOutput>& outputs)
{
    for (const VirtualCardOutput& output : outputs) {
        WnmpBytes message = output.message;
        if (output.runTimeCode != 0) {
            if (!IsValidWnmpMessage(message) || WnmpCommand(message) != WNMP_INFO || WnmpPayload(message).size() != 5 ||
                WnmpPayload(message)[0] != output.runTimePrefix)
                return "run-time message not in its WNMP_INFO form";
        } else if (!IsValidWnmpMessage(message) || message.size() > 6 + 2048) {
            return "card answered with a malformed message";
        }
    }
    return {};
}

// The first byte picks the card (bit 0: its type); then records of [pause in 10 ms steps]
// [length, 2 bytes big-endian][that many bytes of a message], each message copied into a buffer
// of exactly its size. A record cut short by the end of the input is sent as far as it goes.
inline std::string CheckVirtualCard(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    using Time = CVirtualCard::Time;
    CVirtualCard card(DefaultVirtualCardSettings(data[0] & 1));
    Time now{0};
    std::size_t at = 1;
    while (at < size) {
        now += Time{10 * data[at++]};
        std::size_t length = at + 1 < size ? (std::size_t(data[at]) << 8 | data[at + 1]) : 0;
        at = std::min(at + 2, size);
        length = std::min(length, size - at);
        auto message = std::make_unique<std::uint8_t[]>(length);
        std::copy_n(data + at, length, message.get());
        at += length;
        card.Receive(WnmpBytes(message.get(), length), now);
        if (std::string fault = CheckCardOutputs(card.TakeDue(now)); !fault.empty())
            return fault;
    }
    // Whatever the card still has to say: restarts, a flash write, a SAR test of any length.
    for (int outputs = 0; std::optional<Time> due = card.NextDue(); ++outputs) {
        if (outputs == 100000)
            return "card never runs out of things to say";
        if (*due < now)
            return "card keeps output due in the past";
        now = *due;
        if (std::string fault = CheckCardOutputs(card.TakeDue(now)); !fault.empty())
            return fault;
    }
    return {};
}

} // namespace kolvra::fuzz
