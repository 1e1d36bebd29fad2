#pragma once

#include "transport/BaseIntf.h"

#include <chrono>
#include <string>

namespace kolvra {

class CPcmciaDriver;

// The OEM card in the PCMCIA slot, reached through the card driver's byte rings with the text
// framing of the serial line. One adapter, "PCMCIA"; its service thread runs a CPcmciaSession.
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

    // devicePath: the PCMCIA driver's device ([Ports] PCMCIA); empty means the kernel driver's
    // node when present, else the virtual slot. Each start opens a driver object of its own and
    // hands it to that run's session.
    explicit CPcmciaIntf(std::string devicePath);
    ~CPcmciaIntf() override;

    int BuildAdapterList(AdapterNode*& first) override;
    int GetReplyTimeout(int sendBytes, int replyBytes, int baseMs) const override;
    CCommId GetCardCommId() const override { return m_CardCommId; }
    // The device this interface opens, as it was given.
    const std::string& DevicePath() const { return m_DevicePath; }

    // The read time-out in whole seconds that a time-out in ms stands for (rounded up).
    static int ReadTimeoutSeconds(int readTimeoutMs);

protected:
    int CheckAdapter(const AdapterNode& adapter) override;
    int DefaultReadTimeout() const override { return DefaultReadTimeoutMs; }
    int OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                    std::shared_ptr<CServiceSession>& session) override;

private:
    static bool WaitForReadyCard(CPcmciaDriver& driver);

    const std::string m_DevicePath;
    CCommId m_CardCommId;
};

} // namespace kolvra
