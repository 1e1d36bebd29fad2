#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// features: the OEM card features list, as the Features List window shows it.
void AddFeaturesCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
