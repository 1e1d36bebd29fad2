#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// kolvra-cli firmware --tftp SERVER FILE | --local FILE | --direct FILE --yes [card options]:
// loads new firmware into the card as Update Firmware does, in the kind named: the card fetches
// it from a TFTP server (network method), it is sent block by block through the card's own
// interface (serial and PCMCIA methods), or it is written straight into the card's flash
// (PCMCIA method). Without --yes nothing starts.
void AddFirmwareCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
