#pragma once

#include "ui/main/engine/Unit.h"

namespace kolvra {

// The state of the card operations that the dispatcher reads and clears when a reply arrives.
// The operations set a pending flag and the current unit key when they send a request; the
// dispatcher takes a reply only when its source has the current unit key and the operation's
// flag is set, then clears the flag, kills the operation's timer, stores the reply in the
// card's CUnit and posts the operation's response message.
struct OperationState {
    // The card that the latest request addressed; every reply, retry and time-out works on it.
    UnitKey currentUnitKey = 0;
    bool configReadPending = false;
    bool configWritePending = false; // shared by the basic and the extended write
    bool statsPending = false;
    bool expInfoPending = false;
    bool firmwarePending = false;
    // Set by the firmware transfer when the block just sent is the last one.
    bool lastFirmwareBlockSent = false;
    // Set when the card has acknowledged the last block of a local update and checks and writes
    // the image: until it is heard again or the wait ends, a failure it reports ends the update
    // as failed.
    bool awaitingFlashWrite = false;
    // Retries of one request before it fails: 3 in the network method, 0 in the others. Set
    // each time an interface method starts.
    int retryLimit = 0;
};

} // namespace kolvra
