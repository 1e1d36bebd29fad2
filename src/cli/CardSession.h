#pragma once

#include "app/Settings.h"
#include "cli/CardOptions.h"
#include "cli/CliCommand.h"
#include "cli/CliPrompts.h"
#include "config/CardConfigEdit.h"
#include "ui/main/engine/Engine.h"
#include "ui/main/engine/QtEngineHost.h"

#include <chrono>
#include <functional>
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
    // Reads a card's configuration as the Config button does, and takes what the Card
    // Configuration dialog would be opened with; nothing after the reason went to standard error.
    std::optional<CardConfigEdit> ReadConfig(UnitKey key);

    // The card's MAC address as the messages and the output name it.
    std::string CardName(UnitKey key) const;
    Engine& TheEngine() { return *m_pEngine; }
    CliPrompts& Prompts() { return m_Prompts; }

private:
    // Runs the event loop until done() or limit passes; done()'s last answer.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    const CardOptions m_Options;
    CliContext& m_Context;
    const CSettings m_Settings;
    CliPrompts m_Prompts;
    QtEngineHost m_Host;
    std::unique_ptr<CliInterfaces> m_pInterfaces;
    std::unique_ptr<Engine> m_pEngine;
};

} // namespace kolvra
