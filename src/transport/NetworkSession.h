#pragma once

#include "platform/PacketDriver.h"
#include "protocol/NetFrame.h"
#include "transport/CmdMsg.h"
#include "transport/ServiceSession.h"

#include <array>
#include <memory>

namespace kolvra {

// One run of the network service thread ("NetServiceThread") on an open adapter: receives
// batches of frames, queues the WNMP messages they carry and sends the outbound queue's messages
// one at a time, each framed for the adapter's medium. Destroying it closes the adapter.
class CNetworkSession : public CServiceSession {
public:
    CNetworkSession(std::unique_ptr<PacketAdapter> adapter, AdapterMedium medium);

    const char* ThreadName() const override { return "NetServiceThread"; }
    void Run(CServiceLink& link) override;

private:
    // Sends one message of the outbound queue and echoes it, sent or not: 0 sent, -3 not sent,
    // 1 nothing to send.
    int NetSendOutboundMsg(CServiceLink& link);
    bool ReceiveAndQueue(CServiceLink& link);
    void QueueFrame(CServiceLink& link, std::span<const std::uint8_t> frame);
    FrameLayout SendLayout() const;

    std::unique_ptr<PacketAdapter> m_Adapter;
    const AdapterMedium m_Medium;
    std::array<std::uint8_t, MaxNetFrameSize> m_Frame{};
};

} // namespace kolvra
