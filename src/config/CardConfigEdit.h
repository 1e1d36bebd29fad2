#pragma once

// One edit of a card's configuration, as the card operations hand it to the Card Configuration
// dialog and take it back. Plain data, so the engine, the dialogs, kolvra-cli and the tests share
// it without a window.

#include "protocol/ConfigBlock.h"
#include "protocol/FirmwareVersion.h"
#include "protocol/RecordField.h"

#include <cstdint>

namespace kolvra {

struct CardConfigEdit {
    // The working copy of the card's 1040-byte block; the dialog edits it in place and the
    // caller writes it to the card only when CardConfigEditor::Edit returned true.
    ConfigBlock Record;
    // The card's identity, read-only for the dialog.
    std::uint8_t CardType = 0; // 0: 1/2 Mbit FH card, 1: 11 Mbit DS card with extended record
    FirmwareVersion Version;
    MacAddress Mac{};
    // "Suppress Extended Config": cleared each time the dialog opens, read by the caller after
    // it ends (the basic record is then written even to an 11 Mbit card).
    bool SuppressExtended = false;
};

// The modal Card Configuration dialog as the engine sees it: true when the user ended it with
// "Program Card and Exit" (after validation and confirmation), false on Cancel or close.
class CardConfigEditor {
public:
    virtual ~CardConfigEditor() = default;
    virtual bool Edit(CardConfigEdit& edit) = 0;
};

} // namespace kolvra
