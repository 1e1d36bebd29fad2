#pragma once

// What the card command tests of kolvra-cli share: the kiosk card they talk to, and the virtual
// PCMCIA slot it sits in.

#include "sim/card/VirtualCard.h"
#include "sim/card/VirtualFirmware.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kolvra::test {

inline constexpr const char* kKioskMac = "02:5A:C1:00:00:07";

// An 11 Mbit card that takes local firmware updates.
inline VirtualCardSettings KioskCard()
{
    VirtualCardSettings card = DefaultVirtualCardSettings(1);
    card.mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x07};
    return card;
}

// A card that restarts in a tenth of a second, so updates and resets end quickly.
inline void ShortenRestarts(CVirtualCard& card)
{
    using namespace std::chrono_literals;
    card.Timing().restartQuiet = 100ms;
    card.Timing().associateDelay = 50ms;
    card.Timing().flashWrite = 100ms;
}

// A firmware image of size bytes that the virtual card accepts as version 1.20.
inline std::vector<std::uint8_t> NewFirmware(std::size_t size)
{
    std::vector<std::uint8_t> body(size - kVirtualFirmwareTrailerSize);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = std::uint8_t(i * 7 + (i >> 9));
    return MakeVirtualFirmware(body, {1, 20});
}

// The kiosk card in a virtual PCMCIA slot of its own, registered under path while it lives.
class KioskSlot {
public:
    explicit KioskSlot(std::string path, std::uint8_t cardTypeByte = CVirtualPcmciaDevice::kDefaultCardType)
        : m_Path(std::move(path)), m_Device(std::make_shared<CVirtualPcmciaDevice>(cardTypeByte))
    {
        using namespace std::chrono_literals;
        m_Device->RunVirtualCard(KioskCard());
        m_Device->WithCard(ShortenRestarts);
        m_Device->SetInterfaceResetTime(20ms);
        m_Device->SetEraseTime(1ms);
        CVirtualPcmciaDevice::Register(m_Path, m_Device);
    }
    ~KioskSlot() { CVirtualPcmciaDevice::Unregister(m_Path); }
    KioskSlot(const KioskSlot&) = delete;
    KioskSlot& operator=(const KioskSlot&) = delete;

    // The card options that reach this slot.
    std::vector<std::string> Options() const { return {"--method", "pcmcia", "--port", m_Path}; }
    CVirtualPcmciaDevice& Device() { return *m_Device; }

    template <class Result, class Fn>
    Result FromCard(Fn fn)
    {
        Result result{};
        m_Device->WithCard([&](CVirtualCard& card) { result = fn(card); });
        return result;
    }

private:
    std::string m_Path;
    std::shared_ptr<CVirtualPcmciaDevice> m_Device;
};

} // namespace kolvra::test
