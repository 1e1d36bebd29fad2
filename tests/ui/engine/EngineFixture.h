/*
 * Shared scaffolding for engine tests: a recording observer that turns each view callback into
 * strings or vectors, builders for WNMP messages and status replies, and a fixture that owns an
 * engine wired to a fake host, fake prompts and fake interfaces. Tests push traffic in through
 * Arrive or FromCard, which queue bytes on the fake interface, post the WNMP notification and run
 * the host's posted work, so dispatch finishes before the call returns. Echo does the same for
 * what the engine itself sent. The global Options are reset in both SetUp and TearDown so one
 * test's settings never reach the next.
 */
#pragma once

#include "app/Options.h"
#include "protocol/StatusRecord.h"
#include "protocol/Wnmp.h"
#include "support/FakeEngineHost.h"
#include "support/FakeIntf.h"
#include "support/FakeUserPrompts.h"
#include "support/LogCapture.h"
#include "ui/main/engine/CardListActions.h"
#include "ui/main/engine/Engine.h"
#include "ui/main/engine/InterfaceMethods.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kolvra::test {

// Records what the engine reports to its view.
class RecordingObserver : public EngineObserver {
public:
    // Only the first column of the inserted row is kept, after the row index, so tests compare
    // whole event sequences such as "remove 1" then "insert 1 <first column>".
    void CardRowInserted(int row, const CardRow& texts) override { events.push_back("insert " + std::to_string(row) + " " + texts.columns[0]); }
    void CardRowRemoved(int row) override { events.push_back("remove " + std::to_string(row)); }
    void CardRowsCleared() override { events.push_back("clear rows"); }
    // HistoryShown replaces the lines and HistoryLineAdded appends to them, so shown follows what
    // the view would display.
    void HistoryShown(const std::vector<std::string>& lines) override { shown = lines; }
    void HistoryLineAdded(const std::string& line) override { shown.push_back(line); }
    void BusyChanged(bool busy) override { busyChanges.push_back(busy); }
    void MethodChanged(int method) override { methods.push_back(method); }
    void CommandRefused(const std::string& text) override { refusals.push_back(text); }

    std::vector<std::string> events;
    std::vector<std::string> refusals;
    std::vector<std::string> shown;
    std::vector<bool> busyChanges;
    std::vector<int> methods;
};

// The addresses differ only in their last byte, so NetworkCard(1), NetworkCard(2) and
// NetworkCard(3) give three distinct cards.
inline CCommId NetworkCard(std::uint8_t last)
{
    CCommId card;
    card.SetNetwork({0x02, 0x5A, 0xC1, 0x00, 0x00, last}, RoleCard);
    return card;
}

// With the defaults, the message has an empty payload and sequence number 1.
inline std::vector<std::uint8_t> Message(std::uint16_t code, std::span<const std::uint8_t> payload = {}, std::uint16_t sequence = 1)
{
    std::vector<std::uint8_t> out;
    BuildWnmpMessage(code, sequence, payload, out);
    return out;
}

// Every extended message built here carries sequence number 1.
inline std::vector<std::uint8_t> ExtMessage(std::uint16_t sub, std::span<const std::uint8_t> data = {})
{
    std::vector<std::uint8_t> out;
    BuildWnmpExtMessage(sub, 1, data, out);
    return out;
}

inline std::vector<std::uint8_t> TextBytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

struct StatusSpec {
    MacAddress mac{0x02, 0x5A, 0xC1, 0x00, 0x00, 0x01};
    Ipv4Address ip{10, 0, 0, 1};
    std::string name = "CARD";
    std::uint8_t type = 1;
    FirmwareVersion version{1, 12};
    std::uint8_t marker = 1;
};

// Both the firmware text and the software version come from the same FirmwareVersion, so the two
// columns a test reads back always agree.
inline StatusRecord Status(const StatusSpec& identity)
{
    StatusRecord status;
    status.Set<Status::CardType>(identity.type);
    status.Set<Status::CardMacAddr>(identity.mac);
    status.Set<Status::CardIpAddr>(identity.ip);
    status.Set<Status::FirmwareVersionText>("FW " + identity.version.Text());
    status.SetSoftwareVersion(identity.version);
    status.Set<Status::CardName>(identity.name);
    status.Set<Status::Marker>(identity.marker);
    return status;
}

inline std::vector<std::uint8_t> StatusReply(const StatusSpec& identity)
{
    const StatusRecord status = Status(identity);
    // The payload is exactly kStatusRecordSize bytes of the record's data.
    return Message(WNMP_SENDSTATUS, {status.Data(), kStatusRecordSize});
}

// An engine on a fake host, fake prompts and fake interfaces, in a settings folder of its own.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a valid temporary folder, the engine's settings would have nowhere of their own
        // to live.
        ASSERT_TRUE(dir.isValid());
        Options() = {};
        // Automatic discovery is switched off so that each test decides when cards are queried.
        Options().AutoDiscover = false;
        // The engine is built before SetUp runs, so nothing it reports during construction reaches
        // the observer.
        engine.SetObserver(&observer);
    }
    void TearDown() override { Options() = {}; }

    // The static_cast holds only because the engine's interfaces come from FakeInterfaces.
    FakeIntf& Intf() { return *static_cast<FakeIntf*>(engine.Intf()); }
    // What a card (or, for the echo, the program) sends arrives and is dispatched.
    void Arrive(const CCommId& source, const CCommId& destination, const std::vector<std::uint8_t>& message)
    {
        Intf().Receive(source, destination, message);
        // The post only queues the notification; RunPosted is what makes the engine dispatch the
        // message before Arrive returns.
        engine.Post(WM_KOLVRA_WNMP_MSG, 1, 0);
        host.RunPosted();
    }
    void FromCard(const CCommId& card, const std::vector<std::uint8_t>& message) { Arrive(card, FakeIntf::Host(), message); }
    // The service thread's echo of everything the engine sent, dispatched.
    std::vector<FakeIntf::Sent> Echo()
    {
        // The echo is queued before the post, so the dispatch that follows sees it.
        std::vector<FakeIntf::Sent> sent = Intf().EchoSent();
        engine.Post(WM_KOLVRA_WNMP_MSG, 1, 0);
        host.RunPosted();
        return sent;
    }
    void StartIn(int method)
    {
        engine.Start();
        // The network method is the one in force after Start, so only the other methods need a
        // click.
        if (method != MethodNetwork)
            engine.Methods().OnMethodClicked(method);
        ASSERT_EQ(engine.Method(), method);
        // Runs the work posted by the start and by the method change before the test goes on.
        host.RunPosted();
    }

    QTemporaryDir dir;
    LogCapture log;
    FakeEngineHost host;
    FakeUserPrompts prompts;
    FakeInterfaces interfaces;
    RecordingObserver observer;
    // Declared last, so the engine is constructed after every fake it refers to and destroyed
    // before them.
    Engine engine{host, prompts, interfaces, CSettings(dir.path().toStdString())};
};

} // namespace kolvra::test
