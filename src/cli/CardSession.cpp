#include "cli/CardSession.h"

#include "app/Log.h"
#include "app/StartupSettings.h"
#include "cli/CliInterfaces.h"
#include "transport/NetworkIntf.h"
#include "transport/SerialIntf.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/CardOperationDialogs.h"
#include "ui/main/engine/Dispatcher.h"
#include "ui/main/engine/InterfaceMethods.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <span>

namespace kolvra {

namespace {

using namespace std::chrono_literals;

// How often a wait looks whether the engine is done; the engine's own timers keep the time-outs.
constexpr auto kPollInterval = 10ms;
// On top of an operation's own time-outs and retries, before a wait gives up on the engine.
constexpr auto kWaitMargin = 2000ms;
// A single-card discovery ends with the card's reply or the engine's discovery time-out.
constexpr auto kSingleCardDiscoveryLimit = 30000ms;
// The longest exchange: the write of an 11 Mbit card's configuration, whose reply is as long.
constexpr int kConfigReplyBytes = 1040;
constexpr int kConfigWriteBaseMs = 6000;
// A card answers discovery again a few seconds after a reset; asking once a second finds it
// soon after it listens again, whether or not it announces its restart.
constexpr auto kRestartLimit = 20000ms;
constexpr auto kRequeryInterval = 1000ms;

// The Card Configuration dialog as get-config and summary open it: it keeps what the engine
// read and ends with Cancel, so nothing is written to the card.
class ConfigCapture : public CardConfigEditor {
public:
    bool Edit(CardConfigEdit& edit) override
    {
        taken = edit;
        return false;
    }
    std::optional<CardConfigEdit> taken;
};

// The Card Configuration dialog as set-config opens it: the record changed by the fill, then
// "Program Card and Exit", unless the fill refused.
class ConfigFiller : public CardConfigEditor {
public:
    explicit ConfigFiller(const CardSession::ConfigFill& fill) : m_Fill(fill) {}
    bool Edit(CardConfigEdit& edit) override
    {
        opened = true;
        refusal = m_Fill(edit);
        return refusal.empty();
    }
    bool opened = false;
    std::string refusal;

private:
    const CardSession::ConfigFill& m_Fill;
};

class StatsCapture : public StatsViewer {
public:
    void ShowStats(const StatsRecord& stats) override { taken = stats; }
    std::optional<StatsRecord> taken;
};

class ExpansionInfoCapture : public ExpansionInfoViewer {
public:
    void ShowExpansionInfo(std::span<const std::uint8_t> info) override { taken.emplace(info.begin(), info.end()); }
    std::optional<std::vector<std::uint8_t>> taken;
};

// One of the engine's modal dialogs answered by kolvra-cli while the object lives.
template <class Seam>
class SeamScope {
public:
    SeamScope(UserPrompts& prompts, Seam* seam) : m_Prompts(prompts) { prompts.Dialogs().Set<Seam>(seam); }
    ~SeamScope() { m_Prompts.Dialogs().Set<Seam>(nullptr); }
    SeamScope(const SeamScope&) = delete;
    SeamScope& operator=(const SeamScope&) = delete;

private:
    UserPrompts& m_Prompts;
};

// The card named in the messages while the object lives.
class SubjectScope {
public:
    SubjectScope(CliPrompts& prompts, std::string card) : m_Prompts(prompts), m_Outer(prompts.Subject())
    {
        prompts.SetSubject(std::move(card));
    }
    ~SubjectScope() { m_Prompts.SetSubject(m_Outer); }
    SubjectScope(const SubjectScope&) = delete;
    SubjectScope& operator=(const SubjectScope&) = delete;

private:
    CliPrompts& m_Prompts;
    const std::string m_Outer; // the subject before, named again afterwards
};

MacAddress CardMac(const CUnit& unit)
{
    return unit.m_Status.Get<Status::CardMacAddr>();
}

} // namespace

CardSession::CardSession(const CardOptions& options, CliContext& context, std::string command)
    : m_Options(options), m_Context(context), m_Prompts(context.err, std::move(command))
{
    InterfaceSettings interfaces = OpenLogAndReadSettings(m_Settings);
    interfaces = CliInterfaces::Applied(std::move(interfaces), options);
    CSerialIntf::SetConfig(interfaces.serialBaud, std::nullopt);
    CNetworkIntf::SetConfig(interfaces.usePromiscuousMode, interfaces.useStandardEthernet);
    m_pInterfaces = std::make_unique<CliInterfaces>(interfaces, options);
    m_pEngine = std::make_unique<Engine>(m_Host, m_Prompts, *m_pInterfaces, m_Settings);
}

CardSession::~CardSession()
{
    m_Prompts.Dialogs().Set<CardConfigEditor>(nullptr);
    m_pEngine->Shutdown();
    m_pEngine.reset();
    LogClose();
}

bool CardSession::Start()
{
    // A capture asked for and not written would be missed only when it is needed.
    if (const std::string& reason = m_pInterfaces->CaptureFailure(); !reason.empty()) {
        m_Prompts.Report(reason);
        return false;
    }
    m_pEngine->Methods().StartMethod(m_Options.Method);
    if (m_pEngine->Method() != MethodNone)
        return true;
    if (const std::string reason = m_pInterfaces->StartFailure(); !reason.empty())
        m_Prompts.Report(reason);
    return false;
}

bool CardSession::Discover()
{
    Engine& engine = *m_pEngine;
    const int failuresBefore = m_Prompts.Failures();
    engine.ListActions().OnDiscoverCards();
    if (engine.IsNetworkMethod())
        RunUntil([] { return false; }, std::chrono::milliseconds(m_Options.WaitMs));
    else
        RunUntil([&] { return !engine.DiscoveryPending(); }, kSingleCardDiscoveryLimit);
    if (Interrupted()) {
        ReportInterrupted("no card was changed");
        return false;
    }
    for (const MacAddress& shared : engine.Dispatch().SharedAddresses())
        m_Prompts.Report("two devices answer as " + MacAddressText(shared) + "; only one of them is listed");
    if (m_Prompts.Failures() != failuresBefore)
        return false;
    if (engine.Cards().Empty()) {
        m_Prompts.Report("no card answered discovery");
        return false;
    }
    return true;
}

std::vector<const CUnit*> CardSession::Cards() const
{
    std::vector<const CUnit*> cards;
    for (const CardRow& row : m_pEngine->Cards().Rows())
        if (const CUnit* unit = m_pEngine->Cards().FindByKey(row.key))
            cards.push_back(unit);
    return cards;
}

int CardSession::ChooseCards(std::vector<UnitKey>& keys)
{
    const std::vector<const CUnit*> cards = Cards();
    keys.clear();
    for (const CUnit* unit : cards)
        m_Names[unit->Key()] = MacAddressText(CardMac(*unit));
    if (m_Options.All || (m_Options.Cards.empty() && cards.size() == 1)) {
        for (const CUnit* unit : cards)
            keys.push_back(unit->Key());
        return CliExitSuccess;
    }
    if (m_Options.Cards.empty()) {
        m_Prompts.Report(std::to_string(cards.size()) +
                         " cards answered discovery: name one with --card MAC, or use --all");
        return CliExitUsage;
    }
    for (const std::string& text : m_Options.Cards) {
        MacAddress mac{};
        MacAddressParse(text, mac);
        const auto found = std::find_if(cards.begin(), cards.end(), [&](const CUnit* unit) { return CardMac(*unit) == mac; });
        if (found == cards.end()) {
            m_Prompts.Report("card " + MacAddressText(mac) + " did not answer discovery");
            return CliExitFailure;
        }
        keys.push_back((*found)->Key());
    }
    return CliExitSuccess;
}

int CardSession::Open(std::vector<UnitKey>& keys)
{
    if (!Start() || !Discover())
        return CliExitFailure;
    return ChooseCards(keys);
}

std::string CardSession::Choose(UnitKey key, bool ControlStates::*button, const std::string& what)
{
    Engine& engine = *m_pEngine;
    engine.ListActions().OnSelectionChanged(key);
    engine.ListActions().OnClickCardList(key);
    if (engine.Controls().*button)
        return {};
    const std::string refusal = "the card's type and firmware release do not offer " + what;
    SubjectScope subject(m_Prompts, CardName(key));
    m_Prompts.Report(refusal);
    return refusal;
}

template <class Reply>
std::optional<Reply> CardSession::UnlessInterrupted(std::optional<Reply> reply)
{
    if (!Interrupted())
        return reply;
    if (reply) // came with the interrupt, so AwaitReply did not speak of it
        ReportInterrupted("nothing was written to the card");
    return std::nullopt;
}

std::optional<CardConfigEdit> CardSession::ReadConfig(UnitKey key)
{
    ConfigCapture capture;
    SeamScope<CardConfigEditor> seam(m_Prompts, &capture);
    SubjectScope subject(m_Prompts, CardName(key));
    AwaitReply(WM_KOLVRA_GETCFG_REQUEST, key, [&] { return capture.taken.has_value(); }, "the configuration request");
    return UnlessInterrupted(std::move(capture.taken));
}

std::optional<StatsRecord> CardSession::ReadStats(UnitKey key)
{
    StatsCapture capture;
    SeamScope<StatsViewer> seam(m_Prompts, &capture);
    SubjectScope subject(m_Prompts, CardName(key));
    AwaitReply(WM_KOLVRA_GETSTATS_REQUEST, key, [&] { return capture.taken.has_value(); }, "the statistics request");
    return UnlessInterrupted(std::move(capture.taken));
}

std::optional<std::vector<std::uint8_t>> CardSession::ReadExpansionInfo(UnitKey key)
{
    ExpansionInfoCapture capture;
    SeamScope<ExpansionInfoViewer> seam(m_Prompts, &capture);
    SubjectScope subject(m_Prompts, CardName(key));
    AwaitReply(WM_KOLVRA_GETEXPINFO_REQUEST, key, [&] { return capture.taken.has_value(); },
               "the expansion information request");
    return UnlessInterrupted(std::move(capture.taken));
}

std::string CardSession::WriteConfig(UnitKey key, const ConfigFill& fill)
{
    Engine& engine = *m_pEngine;
    ConfigFiller filler(fill);
    SeamScope<CardConfigEditor> seam(m_Prompts, &filler);
    SubjectScope subject(m_Prompts, CardName(key));
    const int failuresBefore = m_Prompts.Failures();
    if (std::string failure = AwaitReply(WM_KOLVRA_GETCFG_REQUEST, key, [&] { return filler.opened; },
                                         "the configuration request");
        !failure.empty())
        return failure;
    if (!filler.refusal.empty()) {
        m_Prompts.Report(filler.refusal);
        return filler.refusal;
    }
    // Verified, the card is reset and leaves the list; a card that never verifies ends in the
    // engine's fail box once the write's retries are spent.
    const auto failed = [&] { return m_Prompts.Failures() != failuresBefore; };
    RunUntil([&] { return engine.Cards().FindByKey(key) == nullptr || failed(); }, OperationLimit());
    if (Interrupted() && engine.Cards().FindByKey(key) != nullptr && !failed()) {
        const std::string state = "the configuration was sent but not verified: the card may hold it, whole or in "
                                  "part, and would use it from its next start; write it again or read it back";
        ReportInterrupted(state);
        return "interrupted: " + state;
    }
    if (failed())
        return m_Prompts.LastFailure();
    if (engine.Cards().FindByKey(key) != nullptr) {
        const std::string silence = "the card did not acknowledge the configuration";
        m_Prompts.Report(silence);
        return silence;
    }
    return {};
}

void CardSession::Reset(UnitKey key)
{
    Engine& engine = *m_pEngine;
    Choose(key, &ControlStates::resetCard, "a reset");
    engine.ListActions().OnResetCard();
    // The single-card methods keep their card listed through a reset.
    if (const CUnit* unit = engine.Cards().FindByKey(key)) {
        const CCommId id = unit->m_CommId;
        engine.RemoveUnit(id);
    }
}

std::vector<UnitKey> CardSession::WaitUntilListed(const std::vector<UnitKey>& keys, const std::string& restarting,
                                                  const std::function<bool()>& failed)
{
    const auto hasFailed = [&] { return failed && failed(); };
    Engine& engine = *m_pEngine;
    const auto silent = [&] {
        std::vector<UnitKey> missing;
        std::ranges::copy_if(keys, std::back_inserter(missing),
                             [&](UnitKey key) { return engine.Cards().FindByKey(key) == nullptr; });
        return missing;
    };
    QTimer requery;
    QObject::connect(&requery, &QTimer::timeout, [&engine] { engine.SendWnmpQuery(); });
    requery.start(kRequeryInterval);
    RunUntil([&] { return silent().empty() || hasFailed(); }, kRestartLimit);
    requery.stop();
    const std::vector<UnitKey> missing = silent();
    if (hasFailed())
        return missing;
    if (Interrupted() && !missing.empty()) {
        ReportInterrupted(restarting + "; not waiting any longer");
        return missing;
    }
    for (UnitKey key : missing) {
        // Named once, also where the command already names the card it works on.
        SubjectScope subject(m_Prompts, CardName(key));
        m_Prompts.Report("did not answer discovery after its reset");
    }
    return missing;
}

std::string CardSession::AwaitReply(std::uint32_t request, UnitKey key, const std::function<bool()>& taken,
                                    const std::string& what)
{
    const int failuresBefore = m_Prompts.Failures();
    const auto failed = [&] { return m_Prompts.Failures() != failuresBefore; };
    m_pEngine->Post(request, key, 0);
    RunUntil([&] { return taken() || failed(); }, OperationLimit());
    // A reply taken in the same turn as the interrupt went on to what follows it (a write sent):
    // the caller says what that leaves.
    if (Interrupted() && !taken()) {
        const std::string state = "nothing was written to the card";
        ReportInterrupted(state);
        return "interrupted: " + state;
    }
    if (taken())
        return {};
    if (failed())
        return m_Prompts.LastFailure();
    const std::string silence = "the card did not answer " + what;
    m_Prompts.Report(silence);
    return silence;
}

std::chrono::milliseconds CardSession::OperationLimit() const
{
    Engine& engine = *m_pEngine;
    const int tries = engine.Operations().retryLimit + 1;
    return std::chrono::milliseconds(engine.ReplyTimeout(kConfigReplyBytes, kConfigReplyBytes, kConfigWriteBaseMs) * tries) +
           kWaitMargin;
}

std::string CardSession::CardName(UnitKey key) const
{
    if (const CUnit* unit = m_pEngine->Cards().FindByKey(key))
        return MacAddressText(CardMac(*unit));
    const auto known = m_Names.find(key);
    return known != m_Names.end() ? known->second : std::string("the card");
}

bool CardSession::Interrupted()
{
    if (m_nSignal == 0)
        m_nSignal = m_Signals.Take();
    return m_nSignal != 0;
}

void CardSession::ReportInterrupted(const std::string& cardState)
{
    m_Prompts.Report((m_nSignal == SIGTERM ? "terminated: " : "interrupted: ") + cardState +
                     (m_InterruptNote.empty() ? "" : "; " + m_InterruptNote));
}

bool CardSession::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                           OnInterrupt onInterrupt)
{
    const auto over = [&] { return done() || (onInterrupt == OnInterrupt::End && Interrupted()); };
    if (over())
        return done();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (over())
            loop.quit();
    });
    poll.start(kPollInterval);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace kolvra
