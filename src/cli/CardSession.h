#pragma once

#include "app/Settings.h"
#include "cli/CardOptions.h"
#include "cli/CliCommand.h"
#include "cli/CliPrompts.h"
#include "config/CardConfigEdit.h"
#include "platform/SignalPipe.h"
#include "protocol/StatsRecord.h"
#include "ui/main/engine/Engine.h"
#include "ui/main/engine/QtEngineHost.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kolvra {

class CliInterfaces;

// The main window's engine without the window, for one card command: Qt's event loop (the
// program's QCoreApplication) under the engine's Qt host, the user prompts answered from the
// command line, the settings and the log of Kolvra.ini as the window reads them, and the
// interfaces the options choose. Every card operation goes through the engine; this class only
// starts them and waits, on the event loop, until they end.
//
// Ctrl+C (SIGINT) and SIGTERM do not end the program while a session lives: they end the wait
// that runs (see RunUntil), and the command says what state it leaves the card in; the
// destructor then stops the interface as closing the window does.
class CardSession {
public:
    CardSession(const CardOptions& options, CliContext& context, std::string command);
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    // Starts the chosen method; false after the reason went to standard error.
    bool Start();
    // Asks which cards answer (network: listens for --wait ms; otherwise waits for the one card
    // of the interface); false after the reason went to standard error.
    bool Discover();
    // The discovered cards in the order of the window's list.
    std::vector<const CUnit*> Cards() const;
    // The discovered cards that --card or --all choose, else the only card that answered: a
    // CliExitCode, after the reason went to standard error when it is not success.
    int ChooseCards(std::vector<UnitKey>& keys);
    // Start, Discover and ChooseCards in one: a CliExitCode, as ChooseCards gives it.
    int Open(std::vector<UnitKey>& keys);
    // Selects the card as a click on its row does: "" when the window would then enable `button`;
    // otherwise why not (the card's type and firmware release do not offer `what`), which also
    // went to standard error.
    std::string Choose(UnitKey key, bool ControlStates::*button, const std::string& what);
    // Reads a card's configuration as the Config button does, and takes what the Card
    // Configuration dialog would be opened with; nothing after the reason went to standard error.
    std::optional<CardConfigEdit> ReadConfig(UnitKey key);
    // Reads a card's statistics as the Stats button does; nothing after the reason went to
    // standard error.
    std::optional<StatsRecord> ReadStats(UnitKey key);
    // Reads a card's expansion information as the Info button does: the bytes the card sent;
    // nothing after the reason went to standard error.
    std::optional<std::vector<std::uint8_t>> ReadExpansionInfo(UnitKey key);

    // Changes the configuration read from a card; returns why it refuses to, or "" to go on.
    using ConfigFill = std::function<std::string(CardConfigEdit& edit)>;
    // Reads a card's configuration, lets fill change it and programs the card with it, as the Card
    // Configuration dialog's "Program Card and Exit" does: the engine writes the record, verifies
    // the card's acknowledgement, resets the card and takes it off the list. "" once the card
    // verified; otherwise why not, which also went to standard error.
    std::string WriteConfig(UnitKey key, const ConfigFill& fill);
    // Resets a card as Reset Card does, and takes it off the list so that its next answer to
    // discovery shows.
    void Reset(UnitKey key);
    // Added to every report of an interrupt: what the command leaves undone ("no file was saved").
    void SetInterruptNote(std::string note) { m_InterruptNote = std::move(note); }

    // Asks for the cards, again and again, until every card of keys is listed or the time a card
    // takes to restart has passed: the keys of the cards that did not answer, each named on
    // standard error. On an interrupt, restarting says what the cards are doing meanwhile. The
    // wait also ends when failed says so (the failure was reported where it arose).
    std::vector<UnitKey> WaitUntilListed(const std::vector<UnitKey>& keys,
                                         const std::string& restarting = "the cards were reset and start again by themselves",
                                         const std::function<bool()>& failed = {});

    enum class OnInterrupt {
        End,     // the wait ends at once
        CarryOn, // work that must not be stopped halfway: the wait goes on
    };
    // Runs the event loop until done() or limit passes, or an interrupt arrives; done()'s last
    // answer.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                  OnInterrupt onInterrupt = OnInterrupt::End);
    // Ctrl+C or SIGTERM arrived since the session began.
    bool Interrupted();
    // Readable once a signal arrived that Interrupted() has not taken yet: for waits outside the
    // event loop.
    int InterruptFd() const { return m_Signals.ReadFd(); }
    // "interrupted: <cardState>" ("terminated: ..." for SIGTERM) on standard error.
    void ReportInterrupted(const std::string& cardState);

    // The card's MAC address as the messages and the output name it.
    std::string CardName(UnitKey key) const;
    Engine& TheEngine() { return *m_pEngine; }
    CliPrompts& Prompts() { return m_Prompts; }

private:
    // An interrupt ends the command: a reply that arrived with it is not used.
    template <class Reply>
    std::optional<Reply> UnlessInterrupted(std::optional<Reply> reply);
    // Posts request for the card and runs the event loop until taken() or until the engine
    // showed a fail box: "" when taken, otherwise the reason, which also went to standard error
    // (the box's text, or that the card did not answer `what`).
    std::string AwaitReply(std::uint32_t request, UnitKey key, const std::function<bool()>& taken,
                           const std::string& what);
    // Longer than any one operation takes with its time-outs and retries.
    std::chrono::milliseconds OperationLimit() const;

    const CardOptions m_Options;
    CliContext& m_Context;
    const CSettings m_Settings;
    CliPrompts m_Prompts;
    SignalPipe m_Signals{SIGINT, SIGTERM};
    int m_nSignal = 0; // the signal that interrupted the command
    std::string m_InterruptNote;
    QtEngineHost m_Host;
    std::unique_ptr<CliInterfaces> m_pInterfaces;
    std::unique_ptr<Engine> m_pEngine;
    // The MAC address texts of the cards that answered, for messages about a card off the list.
    std::map<UnitKey, std::string> m_Names;
};

} // namespace kolvra
