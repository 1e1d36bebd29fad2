#pragma once

// The property the engine's fuzz target holds the main window's engine to, shared by the libFuzzer
// entry point and the unit test that replays kept inputs: whatever messages arrive, with or without
// a card operation waiting for its reply, the engine keeps its card list whole, sends only
// well-formed commands, never waits for a reply without a time-out running, and once the line
// goes quiet every operation has ended and the window is back in the user's hands.
//
// Each input gets an engine of its own on a fake host (a clock moved by hand, no event loop), fake
// prompts and a fake interface, so nothing carries over from one input to the next.

#include "app/Options.h"
#include "protocol/Wnmp.h"
#include "sim/card/VirtualCard.h"
#include "support/FakeEngineHost.h"
#include "support/FakeIntf.h"
#include "support/FakeUserPrompts.h"
#include "support/FirmwareSeams.h"
#include "support/ScriptedCardConfigEditor.h"
#include "tests/fuzz/FuzzSandbox.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/CardOperations.h"
#include "ui/main/engine/Engine.h"
#include "ui/main/engine/FirmwareTransfer.h"
#include "ui/main/engine/InterfaceMethods.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kolvra::fuzz {

// The operation the user starts before the messages arrive (bits 0-2 of the first byte). Firmware
// and discovery wait for a reply only in the single-card methods; in the network method they are a
// TFTP dialog (cancelled) and a broadcast query.
enum class PendingOperation { None, ConfigRead, ConfigWrite, StatsRead, ExpansionRead, LocalFirmware, Discovery, Count };

// What the first byte sets up: bits 0-2 the operation, bits 3-4 the method, bit 5 the card type
// (direct-sequence), bit 6 the Norvik-only filter, bit 7 automatic discovery.
struct EngineScenario {
    PendingOperation operation;
    int method;
    std::uint8_t cardType;
    bool filterNorvikOnly;
    bool autoDiscover;

    static EngineScenario From(std::uint8_t byte)
    {
        constexpr int methods[] = {MethodNetwork, MethodPck, MethodDirect, MethodPcmcia};
        return {PendingOperation((byte & 7) % int(PendingOperation::Count)), methods[(byte >> 3) & 3],
                std::uint8_t((byte >> 5) & 1), (byte & 0x40) != 0, (byte & 0x80) != 0};
    }
};

// The interface's idle service thread is never started (a start waits 100 ms for it): the input's
// messages go straight onto the inbound queue, where the thread would have put them, and what the
// engine sends stays on the outbound queue for the check. So the blocking work of a start or stop
// is taken as done.
class NoThreadEngineHost : public test::FakeEngineHost {
public:
    int RunBlocking(const std::function<int()>&) override { return 0; }
};

// Interfaces that come with their adapter list built and its first adapter chosen: the list is
// built as blocking work of a start too, which the host above takes as done.
class ListedInterfaces : public test::FakeInterfaces {
public:
    std::unique_ptr<CBaseIntf> Create(int method) override
    {
        std::unique_ptr<CBaseIntf> intf = FakeInterfaces::Create(method);
        AdapterNode* first = nullptr;
        intf->BuildAdapterList(first);
        intf->SetCurrentAdapter(first);
        return intf;
    }
};

// Sets the process-wide source of everything the program sends, which a started interface sets.
struct HostIdentity : CBaseIntf {
    using CBaseIntf::SetHostCommId;
};

// The firmware file dialog as the user answers it: a local update whenever one is offered.
class LocalFirmwareChoice : public test::FakeFirmwareSeams {
public:
    using FakeFirmwareSeams::Run;
    std::optional<FirmwareFileChoice> Run(bool directAllowed, bool localAllowed, int cardType) override
    {
        std::optional<FirmwareFileChoice> chosen = FakeFirmwareSeams::Run(directAllowed, localAllowed, cardType);
        return localAllowed ? chosen : std::nullopt;
    }
};

// Keeps whether the window takes input.
class WindowState : public EngineObserver {
public:
    void WindowEnabled(bool enabled) override { windowEnabled = enabled; }
    bool windowEnabled = true;
};

// A folder of its own for the settings file and the firmware image (three blocks, the last one
// short), made once per process.
inline const std::string& EngineSandbox()
{
    static const std::string directory = [] {
        const std::string made = MakeSandbox("kolvra-engine-fuzz");
        std::vector<char> image(2 * FirmwareTransfer::kBlockSize + 100);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = char(i * 13 + 5);
        std::ofstream(made + "/firmware.bin", std::ios::binary).write(image.data(), std::streamsize(image.size()));
        return made;
    }();
    return directory;
}

class EngineDispatchRun {
public:
    explicit EngineDispatchRun(const EngineScenario& scenario)
        : m_Scenario(scenario), m_Card(DefaultVirtualCardSettings(scenario.cardType))
    {
        HostIdentity::SetHostCommId(test::FakeIntf::Host());
        Options() = {};
        Options().AutoDiscover = scenario.autoDiscover;
        Options().FilterNorvikOnly = scenario.filterNorvikOnly;
        m_Prompts.Dialogs().Set<CardConfigEditor>(&m_Editor);
        m_Firmware.Register(m_Prompts.Dialogs());
        m_Firmware.choice = FirmwareFileChoice{false, EngineSandbox() + "/firmware.bin"};
        m_Engine.SetObserver(&m_Window);
    }
    ~EngineDispatchRun() { Options() = {}; }

    // The method started, the card discovered, the operation started; "" or the first fault.
    std::string SetUp()
    {
        m_Engine.Start();
        if (m_Scenario.method != MethodNetwork)
            m_Engine.Methods().OnMethodClicked(m_Scenario.method);
        if (m_Engine.Method() != m_Scenario.method)
            return "the method did not start";
        Settle();
        m_Engine.ListActions().OnDiscoverCards();
        CardAnswers();
        if (m_Engine.Cards().Units().size() != 1)
            return "the card's status reply did not list it";
        if (m_Engine.IsNetworkMethod()) {
            m_Engine.ListActions().OnSelectionChanged(CardKey());
            m_Engine.ListActions().OnClickCardList(CardKey());
        }
        StartOperation();
        return m_Fault;
    }

    // One record of the input: [control][length, 2 bytes big-endian][that many bytes of a message].
    // Control bits 0-1 pick the source (the card, another card, the program itself, a device of
    // another maker with the card's unit key; see Source), bit 2 a broadcast destination (network),
    // bits 3-7 how far the clock moves first (in 250 ms steps).
    void Arrive(std::uint8_t control, const std::vector<std::uint8_t>& message)
    {
        Advance(std::chrono::milliseconds(250 * (control >> 3)));
        CCommId destination = test::FakeIntf::Host();
        if ((control & 4) && m_Engine.IsNetworkMethod())
            destination.SetBroadcast();
        Intf().Receive(Source(control & 3), destination, message);
        m_Engine.Post(WM_KOLVRA_WNMP_MSG, 1, 0);
        Settle();
        CheckWaitsHaveTimeOuts();
    }

    // The line goes quiet: every time-out, retry and failure runs its course.
    std::string End()
    {
        Advance(std::chrono::minutes(2));
        const OperationState& ops = m_Engine.Operations();
        if (m_Fault.empty() && (ops.configReadPending || ops.configWritePending || ops.statsPending ||
                                ops.expInfoPending || ops.firmwarePending || m_Engine.DiscoveryPending()))
            m_Fault = "an operation still waits after every time-out";
        if (m_Fault.empty() && (m_Engine.Busy() || !m_Window.windowEnabled || Transfer().Transferring()))
            m_Fault = "the window is not given back after every time-out";
        return m_Fault;
    }

    const std::string& Fault() const { return m_Fault; }

private:
    test::FakeIntf& Intf() { return *static_cast<test::FakeIntf*>(m_Engine.Intf()); }
    FirmwareTransfer& Transfer() { return *m_Engine.Part<FirmwareTransfer>(); }
    CardOperations& CardOps() { return *m_Engine.Part<CardOperations>(); }

    CCommId CardId()
    {
        if (!m_Engine.IsNetworkMethod())
            return Intf().GetCardCommId();
        CCommId card;
        card.SetNetwork({0x02, 0x5A, 0xC1, 0x00, 0x00, 0x01}, RoleCard);
        return card;
    }
    UnitKey CardKey() { return UnitKeyOf(CardId()); }

    // A single-card interface makes up the Comm IDs of what it receives, so there only the card
    // and the echo of the program's own commands arrive; the network brings any address.
    CCommId Source(int choice)
    {
        CCommId source = CardId();
        if (choice == 2)
            return test::FakeIntf::Host();
        if (!m_Engine.IsNetworkMethod() || choice == 0)
            return source;
        MacAddress address = source.Address();
        if (choice == 1) {
            address[5] ^= 0x40; // another card
        } else {
            address[0] = 0x00; // another maker's device whose last four address bytes are the card's
            address[1] = 0x11;
        }
        source.SetNetwork(address, RoleCard);
        return source;
    }

    void StartOperation()
    {
        switch (m_Scenario.operation) {
        case PendingOperation::None: break;
        case PendingOperation::ConfigRead: m_Engine.ListActions().OnEditCard(); break;
        case PendingOperation::ConfigWrite: // the card's configuration read, edited, programmed
            m_Engine.ListActions().OnEditCard();
            CardAnswers();
            break;
        case PendingOperation::StatsRead: CardOps().OnGetStatistics(); break;
        case PendingOperation::ExpansionRead: CardOps().OnGetExpInfo(); break;
        case PendingOperation::LocalFirmware: Transfer().OnUpdateFirmware(); break;
        case PendingOperation::Discovery: m_Engine.ListActions().OnDiscoverCards(); break;
        case PendingOperation::Count: break;
        }
        Settle();
        CheckWaitsHaveTimeOuts();
    }

    // The virtual card answers what the engine sent it; its answers arrive and are dispatched.
    void CardAnswers()
    {
        const std::chrono::milliseconds now = m_Host.Elapsed();
        for (const test::FakeIntf::Sent& sent : SettleAndTakeSent())
            m_Card.Receive(sent.bytes, now);
        for (const VirtualCardOutput& output : m_Card.TakeDue(now))
            Intf().Receive(CardId(), test::FakeIntf::Host(), output.message);
        m_Engine.Post(WM_KOLVRA_WNMP_MSG, 1, 0);
        Settle();
    }

    // Delivers what was posted and plays the service thread's echo of each command sent, as often
    // as that sends more.
    void Settle() { SettleAndTakeSent(); }

    std::vector<test::FakeIntf::Sent> SettleAndTakeSent()
    {
        std::vector<test::FakeIntf::Sent> all;
        for (int round = 0; round < 16; ++round) {
            m_Host.RunPosted();
            std::vector<test::FakeIntf::Sent> sent = Intf().EchoSent();
            if (sent.empty())
                break;
            CheckSent(sent);
            all.insert(all.end(), sent.begin(), sent.end());
            m_Engine.Post(WM_KOLVRA_WNMP_MSG, 1, 0);
        }
        CheckCardList();
        return all;
    }

    void Advance(std::chrono::milliseconds duration)
    {
        if (duration.count() == 0)
            return;
        m_Host.Advance(duration);
        Settle();
    }

    void Fail(const char* fault)
    {
        if (m_Fault.empty())
            m_Fault = fault;
    }

    void CheckSent(const std::vector<test::FakeIntf::Sent>& sent)
    {
        for (const test::FakeIntf::Sent& message : sent)
            if (!IsValidWnmpMessage(message.bytes) || message.bytes.size() > WnmpMaxMessageSize)
                Fail("the engine sent a malformed command");
    }

    // One row per card, each row's card there, no card twice.
    void CheckCardList()
    {
        const CardList& cards = m_Engine.Cards();
        std::set<UnitKey> keys;
        for (const CardRow& row : cards.Rows())
            if (!keys.insert(row.key).second || m_Engine.Cards().FindByKey(row.key) == nullptr)
                Fail("card list rows and cards disagree");
        if (cards.Rows().size() != cards.Units().size())
            Fail("card list rows and cards disagree");
    }

    // An operation waiting for a reply has its time-out running, or it could wait for ever.
    void CheckWaitsHaveTimeOuts()
    {
        const OperationState& ops = m_Engine.Operations();
        const bool armed[] = {
            !ops.configReadPending || m_Host.TimerArmed(ID_TIMER_GETCFG),
            !ops.configWritePending || m_Host.TimerArmed(ID_TIMER_SETCFG0) || m_Host.TimerArmed(ID_TIMER_SETCFG1),
            !ops.statsPending || m_Host.TimerArmed(ID_TIMER_GETSTATS),
            !ops.expInfoPending || m_Host.TimerArmed(ID_TIMER_GETEXPINFO),
            !ops.firmwarePending || m_Host.TimerArmed(ID_TIMER_FWUPDATE),
            !m_Engine.DiscoveryPending() || m_Host.TimerArmed(ID_TIMER_DISCOVER),
        };
        if (!std::all_of(std::begin(armed), std::end(armed), [](bool ok) { return ok; }))
            Fail("an operation waits for a reply without a time-out");
    }

    EngineScenario m_Scenario;
    NoThreadEngineHost m_Host;
    test::FakeUserPrompts m_Prompts;
    ListedInterfaces m_Interfaces;
    test::ScriptedCardConfigEditor m_Editor;
    LocalFirmwareChoice m_Firmware;
    WindowState m_Window;
    CVirtualCard m_Card;
    Engine m_Engine{m_Host, m_Prompts, m_Interfaces, CSettings(EngineSandbox())};
    std::string m_Fault;
};

// The first byte sets the scenario up (EngineScenario); the rest is records as Arrive reads them,
// each message copied into a buffer of exactly its size. A record cut short by the end of the input
// arrives as far as it goes.
inline std::string CheckEngineDispatch(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    EngineDispatchRun run(EngineScenario::From(data[0]));
    if (std::string fault = run.SetUp(); !fault.empty())
        return fault;
    std::size_t at = 1;
    while (at < size && run.Fault().empty()) {
        const std::uint8_t control = data[at++];
        std::size_t length = at + 1 < size ? (std::size_t(data[at]) << 8 | data[at + 1]) : 0;
        at = std::min(at + 2, size);
        length = std::min(length, size - at);
        run.Arrive(control, std::vector<std::uint8_t>(data + at, data + at + length));
        at += length;
    }
    return run.End();
}

} // namespace kolvra::fuzz
