#pragma once

#include "transport/CmdMsg.h"
#include "transport/CommId.h"
#include "transport/ServiceSession.h"

#include <chrono>
#include <memory>

namespace kolvra {

class CPcmciaDriver;
class CServiceLink;
class CTextReceiver;

// One run of the PCMCIA interface's service thread on an open driver whose card is ready:
// it reads the card-to-host ring through the text receiver, sends a queued message as soon as
// no message is being received (or after a read time-out), and then brings the card's host interface back if the card halted it.
// The session owns its driver object; destroying the session closes it.
class CPcmciaSession : public CServiceSession {
public:
    // Longest each wait of the card-interface recovery may take; the recovery gives up after it
    // (and is tried again after the next read time-out). A stop order ends any wait at once.
    static constexpr std::chrono::milliseconds RecoveryWaitLimit{10000};

    CPcmciaSession(std::unique_ptr<CPcmciaDriver> driver, int readTimeoutSeconds,
                         const CCommId& cardCommId);
    ~CPcmciaSession() override;

    const char* ThreadName() const override { return "PcmciaServiceThread"; }
    void Run(CServiceLink& link) override;

private:
    bool ReadUntilTimeOut(CServiceLink& link, CTextReceiver& receiver);
    int SendOutboundMsg(CServiceLink& link, std::unique_ptr<CCmdMsg> message);
    int CheckOutboundMsg(const CCmdMsg& message) const;
    void RecoverCardInterface(CServiceLink& link);
    bool StatusHas(int bits);
    void AskToReenable();

    const std::unique_ptr<CPcmciaDriver> m_Driver;
    const int m_ReadTimeoutSeconds;
    const CCommId m_CardCommId;
};

} // namespace kolvra
