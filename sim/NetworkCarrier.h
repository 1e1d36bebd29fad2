#pragma once

#include "platform/PacketDriver.h"
#include "protocol/NetFrame.h"
#include "protocol/WnmpCapture.h"
#include "sim/CardClock.h"
#include "sim/CarrierThread.h"
#include "sim/card/VirtualCard.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kolvra {

// Virtual cards on one Ethernet interface, each with its own MAC address, all behind one capture
// handle. A service thread takes every frame of type 0x88B5 addressed to a card or to the
// broadcast address, hands its message to the card(s) and sends what the cards have due. A card
// answers in the framing of the last request it received (Ethernet II or 802.3 LLC/SNAP), to the
// host that sent it; its run-time messages go the same way, or to the broadcast address while no
// host has spoken to it yet.
class CNetworkCarrier {
public:
    explicit CNetworkCarrier(const std::vector<VirtualCardSettings>& cards,
                             std::shared_ptr<PacketDriver> driver = SystemPacketDriver());
    ~CNetworkCarrier();
    CNetworkCarrier(const CNetworkCarrier&) = delete;
    CNetworkCarrier& operator=(const CNetworkCarrier&) = delete;

    bool Open(const std::string& interfaceName);
    // Where the frames the cards receive and send are recorded; set before Start.
    void SetCapture(std::shared_ptr<WnmpCapture> capture) { m_Capture = std::move(capture); }
    bool Start();
    void Stop();
    // False once the adapter failed (the service thread then ended; Error() says why).
    bool Healthy() const { return !m_Service.Failed(); }
    const std::string& Error() const { return m_Error; }

    std::size_t CardCount() const { return m_Stations.size(); }

    // Runs fn(card) on card `index` under the carrier's lock (faults, timing, inspection).
    template <class Fn>
    auto WithCard(std::size_t index, Fn&& fn)
    {
        const CCarrierWakeOnExit wake(m_Service); // declared first: wakes after the unlock
        std::lock_guard lock(m_Mutex);
        return fn(m_Stations.at(index).card);
    }

private:
    struct Station {
        Station(const VirtualCardSettings& settings, CVirtualCard::Time now);

        CVirtualCard card;
        std::string macText;
        MacAddress peer;     // the host that spoke last, else broadcast
        FrameLayout layout = FrameLayout::EthernetII;
    };

    bool ServeOnce();
    void Deliver(std::span<const std::uint8_t> frame, CVirtualCard::Time now);
    void CollectDue(CVirtualCard::Time now, std::vector<std::vector<std::uint8_t>>& frames);
    std::vector<std::uint8_t> FrameFor(Station& station, const VirtualCardOutput& output);
    bool Fail(const std::string& what);

    CCardClock m_Clock;
    std::shared_ptr<PacketDriver> m_Driver;
    std::unique_ptr<PacketAdapter> m_Adapter;
    std::deque<Station> m_Stations; // cards stay where they are; WithCard hands out references
    std::string m_InterfaceName;
    std::mutex m_Mutex; // guards the stations
    std::string m_Error;
    std::shared_ptr<WnmpCapture> m_Capture;
    CCarrierThread m_Service;
};

} // namespace kolvra
