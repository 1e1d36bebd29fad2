#include "cli/CardSession.h"

#include "app/Log.h"
#include "app/StartupSettings.h"
#include "cli/CliInterfaces.h"
#include "transport/NetworkIntf.h"
#include "transport/SerialIntf.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/InterfaceMethods.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace kolvra {

namespace {

using namespace std::chrono_literals;

// How often a wait looks whether the engine is done; the engine's own timers keep the time-outs.
constexpr auto kPollInterval = 10ms;
// On top of an operation's own time-outs and retries, before a wait gives up on the engine.
constexpr auto kWaitMargin = 2000ms;
// A single-card discovery ends with the card's reply or the engine's discovery time-out.
constexpr auto kSingleCardDiscoveryLimit = 30000ms;
// The configuration reply of an 11 Mbit card is the longer one.
constexpr int kConfigReplyBytes = 1040;
constexpr int kConfigReadBaseMs = 2000;

// The Card Configuration dialog as kolvra-cli opens it: it keeps what the engine read and ends
// with Cancel, so nothing is written to the card.
class ConfigCapture : public CardConfigEditor {
public:
    bool Edit(CardConfigEdit& edit) override
    {
        taken = edit;
        return false;
    }
    std::optional<CardConfigEdit> taken;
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
    m_pEngine->Methods().StartMethod(m_Options.Method);
    if (m_pEngine->Method() != MethodNone)
        return true;
    if (!m_pInterfaces->Missing().empty())
        m_Prompts.Report(m_pInterfaces->Missing());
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

std::optional<CardConfigEdit> CardSession::ReadConfig(UnitKey key)
{
    Engine& engine = *m_pEngine;
    ConfigCapture capture;
    m_Prompts.Dialogs().Set<CardConfigEditor>(&capture);
    m_Prompts.SetSubject(CardName(key));
    const int failuresBefore = m_Prompts.Failures();
    const auto limit = std::chrono::milliseconds(engine.ReplyTimeout(0, kConfigReplyBytes, kConfigReadBaseMs) *
                                                 (engine.Operations().retryLimit + 1)) +
                       kWaitMargin;
    engine.Post(WM_KOLVRA_GETCFG_REQUEST, key, 0);
    RunUntil([&] { return capture.taken || m_Prompts.Failures() != failuresBefore; }, limit);
    m_Prompts.Dialogs().Set<CardConfigEditor>(nullptr);
    if (!capture.taken && m_Prompts.Failures() == failuresBefore)
        m_Prompts.Report("the card did not answer the configuration request");
    m_Prompts.SetSubject({});
    return capture.taken;
}

std::string CardSession::CardName(UnitKey key) const
{
    const CUnit* unit = m_pEngine->Cards().FindByKey(key);
    return unit ? MacAddressText(CardMac(*unit)) : std::string("the card");
}

bool CardSession::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(kPollInterval);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace kolvra
