#include "transport/PcmciaIntf.h"

#include "app/Log.h"
#include "driver/PcmciaDriver.h"
#include "transport/PcmciaServiceThread.h"

#include <thread>

namespace kolvra {

namespace {
constexpr const char* kStartOperation = "CPcmciaIntf::StartServiceThread";
}

CPcmciaIntf::CPcmciaIntf(CPcmciaDriver& driver)
    : CBaseIntf(s_eThreadState, "CPcmciaIntf"), m_Driver(driver)
{
}

CPcmciaIntf::CPcmciaIntf() : CPcmciaIntf(CPcmciaDriver::Instance()) {}

CPcmciaIntf::~CPcmciaIntf() = default;

int CPcmciaIntf::BuildAdapterList(AdapterNode*& first)
{
    if (GetAdapterList() == nullptr)
        AppendAdapter(AdapterName, AdapterDescription);
    first = GetAdapterList();
    SetCurrentAdapter(first);
    return 0;
}

int CPcmciaIntf::GetReplyTimeout(int sendBytes, int replyBytes, int baseMs) const
{
    return baseMs + 3 * (sendBytes + replyBytes) + 2460;
}

int CPcmciaIntf::ReadTimeoutSeconds(int readTimeoutMs)
{
    return (readTimeoutMs + 999) / 1000;
}

int CPcmciaIntf::CheckAdapter(const AdapterNode& adapter)
{
    if (adapter.name == AdapterName)
        return 0;
    KLOG(LogError, kStartOperation, "Illegal adapter name: %s", adapter.name.c_str());
    return -9;
}

int CPcmciaIntf::OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                             std::shared_ptr<CServiceSession>& session)
{
    KLOG(LogInfo, kStartOperation, "Initializing %s interface (%s)", adapter.name.c_str(),
         adapter.description.c_str());
    int cardType = m_Driver.OpenDriver(0);
    if (cardType == 0) {
        KLOG(LogError, kStartOperation, "Unable to open the PCMCIA card driver");
        return -5;
    }
    // An empty slot will not become ready: no point in waiting for it.
    if (m_Driver.CardType() == 0) {
        KLOG(LogError, kStartOperation, "No card in the PCMCIA slot (0x%02X)", unsigned(cardType));
        m_Driver.CloseDriver();
        return -5;
    }
    if (!WaitForReadyCard()) {
        KLOG(LogError, kStartOperation, "The PCMCIA card is not ready");
        m_Driver.CloseDriver();
        return -5;
    }
    m_CardCommId.SetPcmcia(RoleCard, 1);
    session = std::make_shared<CPcmciaServiceThread>(m_Driver, ReadTimeoutSeconds(readTimeoutMs),
                                                     m_CardCommId);
    return 0;
}

bool CPcmciaIntf::WaitForReadyCard()
{
    for (int poll = 0; poll < ReadyPolls; ++poll) {
        std::this_thread::sleep_for(ReadyPollInterval);
        if (m_Driver.IsCardReady())
            return true;
    }
    return false;
}

} // namespace kolvra
