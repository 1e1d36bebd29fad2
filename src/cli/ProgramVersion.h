#pragma once

namespace kolvra {

// Reads the program's version record (compiled in, the window's own) into ModuleVersionInfo, as
// the window's start-up does: it names the program in the log banners and in the summary report.
// False when the record cannot be read.
bool ReadProgramVersionRecord();

} // namespace kolvra
