#pragma once

#include "ui/main/engine/CardList.h"

#include <string>
#include <vector>

namespace kolvra {

// Which buttons of the main window are enabled; the others always are.
struct ControlStates {
    bool configureInterface = true;
    bool pckUnlock = false;
    bool removeCard = false;
    bool removeAll = false;
    bool config = false;
    bool stats = false;
    bool info = false;
    bool resetCard = false;
    bool updateFirmware = false;
    bool sarTest = false;
    bool clearHistory = false;
    bool clearAllHistory = false;
    bool operator==(const ControlStates&) const = default;
};

// What the engine reports to whatever shows it (the window; nothing in kolvra-cli). Every
// function has an empty default, so an observer takes only what it shows. Called on the
// engine's thread.
class EngineObserver {
public:
    virtual ~EngineObserver() = default;

    virtual void CardRowInserted(int /*row*/, const CardRow& /*texts*/) {}
    virtual void CardRowRemoved(int /*row*/) {}
    virtual void CardRowsCleared() {}
    // The card list loses its selection (after a configuration was edited).
    virtual void CardSelectionCleared() {}
    // The history list box now holds exactly these lines, the last one selected.
    virtual void HistoryShown(const std::vector<std::string>& /*lines*/) {}
    virtual void HistoryLineAdded(const std::string& /*line*/) {}
    virtual void ControlsChanged(const ControlStates& /*controls*/) {}
    virtual void BusyChanged(bool /*busy*/) {}
    // The radio button to check: one of the InterfaceMethod ids, 0 for none.
    virtual void MethodChanged(int /*method*/) {}
    // The whole window takes no input while false (a firmware transfer runs).
    virtual void WindowEnabled(bool /*enabled*/) {}
    // A command of the window itself (query, reset) that the interface did not take; said
    // without a modal box, beside the beep that is often silent.
    virtual void CommandRefused(const std::string& /*text*/) {}
};

} // namespace kolvra
