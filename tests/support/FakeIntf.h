#pragma once

// Header-only: it uses the transport layer, which the test support library does not link; the
// tests that include it do.

#include "transport/BaseIntf.h"
#include "transport/ServiceLink.h"
#include "ui/main/engine/InterfaceFactory.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kolvra::test {

// What a FakeIntf does; the test sets it before the engine makes the interface.
struct FakeIntfScript {
    std::vector<std::string> adapters{"fake0"};
    std::vector<std::string> tokenRing; // adapters among them that are Token Ring adapters
    bool failAdapterList = false;
    bool failStart = false;
    int builds = 0; // adapter lists built so far
};

// An interface in memory for engine tests. Its service thread only idles; the test puts what a
// card sends on the inbound queue (Receive), takes what the engine sent (TakeSent) and plays the
// service thread's echo of it (EchoSent). Single-card methods have one card on port 1 (or the
// PCMCIA card), made up as the real interfaces make it up.
class FakeIntf : public CBaseIntf {
public:
    static inline ClassThreadState s_eThreadState{ThreadStopped};

    struct Sent {
        CCommId destination;
        std::vector<std::uint8_t> bytes;
    };

    FakeIntf(std::int32_t intfType, std::shared_ptr<FakeIntfScript> script)
        : CBaseIntf(s_eThreadState, "CFakeIntf"), m_bNetwork(intfType == IntfNetwork), m_pScript(std::move(script))
    {
        if (intfType == IntfSerPck)
            m_Card.SetSerPck(1, RoleCard, 1);
        else if (intfType == IntfSerDirect)
            m_Card.SetSerDirect(1, RoleCard, 1);
        else
            m_Card.SetPcmcia(RoleCard, 1);
    }

    int BuildAdapterList(AdapterNode*& first) override
    {
        ++m_pScript->builds;
        ClearAdapterList();
        first = nullptr;
        if (m_pScript->failAdapterList)
            return -2;
        for (const std::string& name : m_pScript->adapters) {
            const bool ring = std::find(m_pScript->tokenRing.begin(), m_pScript->tokenRing.end(), name) != m_pScript->tokenRing.end();
            AppendAdapter(name, "Fake adapter " + name, ring ? 1 : 0);
        }
        first = GetAdapterList();
        return 0;
    }
    // A tenth of a millisecond per byte on top of the base time.
    int GetReplyTimeout(int sendBytes, int replyBytes, int baseMs) const override
    {
        return baseMs + (sendBytes + replyBytes) / 10;
    }
    CCommId GetCardCommId() const override { return m_bNetwork ? CCommId() : m_Card; }

    static CCommId Host()
    {
        CCommId host;
        host.SetNetwork({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, RoleHost);
        return host;
    }

    void Receive(const CCommId& source, const CCommId& destination, const std::vector<std::uint8_t>& message)
    {
        EnqueueInboundMsg(source, destination, message, {}, true);
    }
    std::vector<Sent> TakeSent()
    {
        std::vector<Sent> sent;
        std::unique_ptr<CCmdMsg> message;
        while (OutboundQueue().Dequeue(message) >= 0 && message) {
            sent.push_back({message->Destination(), {message->Bytes().begin(), message->Bytes().end()}});
            message.reset();
        }
        return sent;
    }
    // Takes what was sent and puts its echo on the inbound queue, as a service thread does.
    std::vector<Sent> EchoSent()
    {
        std::vector<Sent> sent = TakeSent();
        for (const Sent& message : sent)
            EnqueueInboundMsg(GetHostCommId(), message.destination, message.bytes, {}, true);
        return sent;
    }

protected:
    int DefaultReadTimeout() const override { return 100; }
    int OpenSession(const AdapterNode&, int, std::shared_ptr<CServiceSession>& session) override
    {
        if (m_pScript->failStart)
            return -5;
        SetHostCommId(Host());
        session = std::make_shared<IdleSession>();
        return 0;
    }

private:
    class IdleSession : public CServiceSession {
    public:
        const char* ThreadName() const override { return "FakeServiceThread"; }
        void Run(CServiceLink& link) override
        {
            if (!link.EnterRunning())
                return;
            while (link.IsRunning())
                link.Sleep(std::chrono::milliseconds(5));
            link.LeaveRunning();
        }
    };

    bool m_bNetwork;
    std::shared_ptr<FakeIntfScript> m_pScript;
    CCommId m_Card;
};

// Makes FakeIntf objects for every method from one script.
class FakeInterfaces : public InterfaceFactory {
public:
    std::unique_ptr<CBaseIntf> Create(int method) override
    {
        ++created;
        return std::make_unique<FakeIntf>(IntfTypeOf(method), script);
    }
    std::shared_ptr<FakeIntfScript> script = std::make_shared<FakeIntfScript>();
    int created = 0;
};

} // namespace kolvra::test
