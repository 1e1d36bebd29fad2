#pragma once

// Header-only: it uses the transport and sim layers, which the test support library does not
// link; the tests and benchmarks that include it do.

#include "platform/PacketDriver.h"
#include "sim/CardSimOptions.h"
#include "sim/NetworkCarrier.h"
#include "support/NetNamespace.h"
#include "transport/NetworkIntf.h"

#include <memory>
#include <string>
#include <vector>

namespace kolvra::test {

// The system's packet driver, listing only one adapter. Tests that run in parallel add and remove
// veth interfaces at any time; an interface list that took them in could fail to open one that
// has just gone away.
class OneAdapterPacketDriver : public PacketDriver {
public:
    explicit OneAdapterPacketDriver(std::string name) : m_Name(std::move(name)) {}

    bool GetAdapterList(std::vector<PacketAdapterInfo>& adapters) override
    {
        if (!m_System->GetAdapterList(adapters))
            return false;
        std::erase_if(adapters, [this](const PacketAdapterInfo& adapter) { return adapter.name != m_Name; });
        return true;
    }
    std::unique_ptr<PacketAdapter> OpenAdapter(const std::string& name,
                                               const PacketOpenOptions& options) override
    {
        return m_System->OpenAdapter(name, options);
    }
    PacketError LastError() const override { return m_System->LastError(); }

private:
    std::string m_Name;
    std::shared_ptr<PacketDriver> m_System = SystemPacketDriver();
};

// Virtual cards served inside a fresh network namespace on one end of a veth pair, and a network
// interface with its adapter list built on the other end, in this process's namespace. Needs
// root; ok() is false, and error() says why, when any part could not be set up.
class NetworkCardRig {
public:
    explicit NetworkCardRig(int cardCount)
    {
        if (!m_Namespace.ok()) {
            m_Error = m_Namespace.error();
            return;
        }
        for (int i = 0; i < cardCount; ++i)
            m_Cards.push_back(NthCardSettings(DefaultVirtualCardSettings(1), i));
        m_pCarrier = std::make_unique<CNetworkCarrier>(m_Cards);
        bool opened = false;
        m_Namespace.runInside([&] { opened = m_pCarrier->Open(m_Namespace.peerInterface()); });
        if (!opened || !m_pCarrier->Start()) {
            m_Error = "virtual cards not served: " + m_pCarrier->Error();
            return;
        }
        AdapterNode* first = nullptr;
        if (m_Intf.BuildAdapterList(first) != 0 || first == nullptr) {
            m_Error = "no adapter list on " + m_Namespace.hostInterface();
            return;
        }
        m_bOk = true;
    }

    bool ok() const { return m_bOk; }
    const std::string& error() const { return m_Error; }
    const NetNamespace& Namespace() const { return m_Namespace; }
    CNetworkIntf& Intf() { return m_Intf; }
    // Runs fn(card) on card `index` under the carrier's lock (faults, timing, what it holds).
    template <class Fn>
    auto WithCard(std::size_t index, Fn&& fn)
    {
        return m_pCarrier->WithCard(index, std::forward<Fn>(fn));
    }

    // The Comm IDs the cards' messages arrive from.
    std::vector<CCommId> CardCommIds() const
    {
        std::vector<CCommId> ids(m_Cards.size());
        for (std::size_t i = 0; i < m_Cards.size(); ++i)
            ids[i].SetNetwork(m_Cards[i].mac, RoleCard);
        return ids;
    }

private:
    NetNamespace m_Namespace;
    std::vector<VirtualCardSettings> m_Cards;
    std::unique_ptr<CNetworkCarrier> m_pCarrier;
    CNetworkIntf m_Intf{std::make_shared<OneAdapterPacketDriver>(m_Namespace.hostInterface())};
    bool m_bOk = false;
    std::string m_Error;
};

// The frames of type 0x88B5 that reach the cards' end of the wire, as a station there sees them.
class CardSideSniffer {
public:
    explicit CardSideSniffer(const test::NetNamespace& ns)
    {
        ns.runInside([&] {
            m_pAdapter = SystemPacketDriver()->OpenAdapter(ns.peerInterface(), {true, 0x100000, 50});
        });
    }

    std::vector<std::vector<std::uint8_t>> Frames(std::size_t count)
    {
        std::vector<std::vector<std::uint8_t>> frames;
        for (int call = 0; call < 100 && frames.size() < count && m_pAdapter; ++call) {
            const PacketBatch* batch = nullptr;
            if (!m_pAdapter->Receive(batch) || BatchCheck(batch) != 0)
                break;
            for (const PacketRecord& record : batch->records) {
                const std::uint8_t* frame = batch->bytes.data() + record.offset;
                std::vector<std::uint8_t> bytes(frame, frame + record.capturedLength);
                if (IsWnmp(bytes))
                    frames.push_back(std::move(bytes));
            }
        }
        return frames;
    }

private:
    static bool IsWnmp(const std::vector<std::uint8_t>& frame)
    {
        const auto typeAt = [&](std::size_t offset) {
            return frame.size() > offset + 1 && frame[offset] == 0x88 && frame[offset + 1] == 0xB5;
        };
        return typeAt(12) || typeAt(20);
    }

    std::unique_ptr<PacketAdapter> m_pAdapter;
};

} // namespace kolvra::test
