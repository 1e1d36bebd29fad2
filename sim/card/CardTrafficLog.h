#pragma once

#include "protocol/Wnmp.h"

#include <string>

namespace kolvra {

// Logs one message of a virtual card's traffic from the card's side: "Recv" for what the card
// received, "Send" for what it sent, e.g.
//     "Card 02:5A:C1:00:00:01 Recv WNMP_GETCFG (A0) seq 7"
// at information level under label, with a hex dump of the message at debug level. peer names
// the other end when the medium has addresses (empty otherwise).
void LogCardTraffic(const char* label, const char* direction, const std::string& card,
                    WnmpBytes message, const std::string& peer = {});

} // namespace kolvra
