#pragma once

#include "transport/BaseIntf.h"

#include <chrono>

namespace kolvra {

class CPcmciaDriver;

// The OEM card in the PCMCIA slot, reached through the card driver's byte rings with the text
// framing of the serial line. One adapter, "PCMCIA"; the service thread is CPcmciaServiceThread.
// The host Comm ID is left as it is; the card is {PCMCIA/C}.
class CPcmciaIntf : public CBaseIntf {
public:
    static inline ClassThreadState s_eThreadState{ThreadStopped};

    static constexpr const char* AdapterName = "PCMCIA";
    static constexpr const char* AdapterDescription = "PCMCIA OEM Card Driver";
    static constexpr int DefaultReadTimeoutMs = 1000;
    // The start waits this often, this long each time, for the card to report itself ready.
    static constexpr int ReadyPolls = 20;
    static constexpr std::chrono::milliseconds ReadyPollInterval{500};

    // The process-wide driver unless a test hands in its own.
    explicit CPcmciaIntf(CPcmciaDriver& driver);
    CPcmciaIntf();
    ~CPcmciaIntf() override;

    int BuildAdapterList(AdapterNode*& first) override;
    int GetReplyTimeout(int sendBytes, int replyBytes, int baseMs) const override;
    CCommId GetCardCommId() const override { return m_CardCommId; }

    // The read time-out in whole seconds that a time-out in ms stands for (rounded up).
    static int ReadTimeoutSeconds(int readTimeoutMs);

protected:
    int CheckAdapter(const AdapterNode& adapter) override;
    int DefaultReadTimeout() const override { return DefaultReadTimeoutMs; }
    int OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                    std::shared_ptr<CServiceSession>& session) override;

private:
    bool WaitForReadyCard();

    CPcmciaDriver& m_Driver;
    CCommId m_CardCommId;
};

} // namespace kolvra
