#pragma once

class QWidget;

namespace kolvra {

// The confirmations asked before a firmware update starts (caption "Caution!").

// TFTP updates, and local updates over a serial line (the card may sit in a kiosk with a watchdog).
inline constexpr const char* kCautionWatchdog =
    "If the OEM card you are about to update is connected to an application, we strongly recommend "
    "that you terminate the connection before proceeding.\n\nIf the device in which the card is "
    "embedded has a watchdog timer (this definitely applies to Norvik Ruzud Uriviva units), the timer "
    "MUST be disabled before updating the firmware.  If an OEM card is reset while its flash memory "
    "is being updated, the memory could become corrupted and the card rendered inoperative.\n\nDo "
    "you wish to proceed?";

// Local updates of the card in the PCMCIA slot.
inline constexpr const char* kCautionPcmciaLocal =
    "If the OEM card you are about to update is connected to an application, we strongly recommend "
    "that you terminate the connection before proceeding.\n\nDo you wish to proceed?";

// Direct updates of the card's flash.
inline constexpr const char* kCautionDirect =
    "Unlike updating via the standard local interface, flashing an OEM card by directly accessing its "
    "memory cannot be interrupted; the card would almost certainly be corrupted.  Therfore, once it "
    "is started this operation must not be stopped.\n\nAre you sure you wish to proceed?";

// Asks one of the texts above: Yes/No, exclamation icon, No the default. True for Yes.
bool ConfirmFirmwareUpdate(const char* caution, QWidget* owner);

} // namespace kolvra
