/*
 * Presents the PCMCIA card as one fixed adapter and starts its service thread. Each start opens a
 * new driver object on the configured device, checks that a card is in the slot and polls until
 * the card reports ready. It then hands the driver to a PCMCIA session along with the card's Comm
 * ID. A failure at any of these steps returns -5 and drops the driver object.
 */
#include "transport/PcmciaIntf.h"

#include "app/Log.h"
#include "driver/PcmciaDriver.h"
#include "platform/DeviceIo.h"
#include "transport/PcmciaSession.h"

#include <thread>

namespace kolvra {

namespace {
constexpr const char* kStartOperation = "CPcmciaIntf::StartServiceThread";
}

CPcmciaIntf::CPcmciaIntf(std::string devicePath)
    : CBaseIntf(s_eThreadState, "CPcmciaIntf"), m_DevicePath(std::move(devicePath))
{
}

CPcmciaIntf::~CPcmciaIntf() = default;

int CPcmciaIntf::BuildAdapterList(AdapterNode*& first)
{
    // The adapter is added only once, so repeated calls keep a single entry.
    if (GetAdapterList() == nullptr)
        AppendAdapter(AdapterName, AdapterDescription);
    first = GetAdapterList();
    SetCurrentAdapter(first);
    return 0;
}

int CPcmciaIntf::GetReplyTimeout(int sendBytes, int replyBytes, int baseMs) const
{
    // The time-out grows with both message sizes: a base of 1000 ms with 20 bytes sent and 30
    // expected gives 1000 + 150 + 2460 = 3610 ms.
    return baseMs + 3 * (sendBytes + replyBytes) + 2460;
}

int CPcmciaIntf::ReadTimeoutSeconds(int readTimeoutMs)
{
    // This rounds up: 1000 ms gives 1 s, and 1001 ms gives 2 s.
    return (readTimeoutMs + 999) / 1000;
}

int CPcmciaIntf::CheckAdapter(const AdapterNode& adapter)
{
    if (adapter.name == AdapterName)
        return 0;
    // Any adapter name other than "PCMCIA" is refused with -9.
    KLOG(LogError, kStartOperation, "Illegal adapter name: %s", adapter.name.c_str());
    return -9;
}

int CPcmciaIntf::OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                             std::shared_ptr<CServiceSession>& session)
{
    KLOG(LogInfo, kStartOperation, "Initializing %s interface (%s)", adapter.name.c_str(),
         adapter.description.c_str());
    auto driver = std::make_unique<CPcmciaDriver>(m_DevicePath);
    int cardType = driver->OpenDriver(0);
    if (cardType == 0) {
        KLOG(LogError, kStartOperation, "Unable to open the PCMCIA card driver %s: %s",
             ResolveDevicePath(m_DevicePath).c_str(), driver->OpenFailure().c_str());
        return -5;
    }
    // An empty slot will not become ready: no point in waiting for it. Returning closes the
    // driver with its object.
    if (driver->CardType() == 0) {
        KLOG(LogError, kStartOperation, "No card in the PCMCIA slot (0x%02X)", unsigned(cardType));
        return -5;
    }
    if (!WaitForReadyCard(*driver)) {
        KLOG(LogError, kStartOperation, "The PCMCIA card is not ready");
        return -5;
    }
    // The card Comm ID is set again on each start, and GetCardCommId reports whatever the latest
    // start stored.
    m_CardCommId.SetPcmcia(RoleCard, 1);
    session = std::make_shared<CPcmciaSession>(std::move(driver),
                                                     ReadTimeoutSeconds(readTimeoutMs), m_CardCommId);
    return 0;
}

bool CPcmciaIntf::WaitForReadyCard(CPcmciaDriver& driver)
{
    for (int poll = 0; poll < ReadyPolls; ++poll) {
        // The loop sleeps before each check, so the first check comes after one interval and the
        // whole wait lasts at most ReadyPolls times ReadyPollInterval, which is 10 s.
        std::this_thread::sleep_for(ReadyPollInterval);
        if (driver.IsCardReady())
            return true;
    }
    return false;
}

} // namespace kolvra
