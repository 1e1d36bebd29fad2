#pragma once

#include "cli/CliCommand.h"
#include "config/CardConfigEdit.h"

#include <string>

namespace kolvra {

// A saved configuration file named on the command line, read with no card to compare it with.
// False after telling standard error why the file was refused.
bool ReadSavedFileOperand(const std::string& command, const std::string& path, CliContext& context,
                          CardConfigEdit& edit, ConfigRecordKind& kind);

} // namespace kolvra
