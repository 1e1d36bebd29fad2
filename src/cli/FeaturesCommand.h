#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// "features": prints the OEM card features list.
extern const CliCommand kFeaturesCommand;

} // namespace kolvra
