#pragma once

#include "cli/CliCommand.h"

namespace kolvra {

// diff FILE1 FILE2: the fields in which two saved configurations differ, one line each
// (name, value in FILE1, value in FILE2, separated by tabs); exit 0 when equal, 1 when not.
void AddDiffCommand(CLI::App& program, CliContext& context);

} // namespace kolvra
