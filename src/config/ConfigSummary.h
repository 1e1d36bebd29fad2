#pragma once

// The configuration summary report: a plain-text account of every parameter of a working copy
// that applies to the card, as the Summary dialog shows it, saves it, and kolvra-cli prints it.

#include "config/CardConfigEdit.h"

#include <ctime>
#include <string>

namespace kolvra {

// Who wrote the report and when, for its header.
struct SummaryOrigin {
    std::string ProgramName;    // the version record's InternalName
    std::string ProgramVersion; // its ProductVersion
    std::tm LocalTime{};        // printed MM/DD/YY and HH:MM:SS
};

// The program's version record (ModuleVersionInfo) and the local time now.
SummaryOrigin SummaryOriginNow();

// The whole report, every line ending in CR LF. What is printed follows the card's firmware
// features and the suppress flag; a value outside its known set is printed with its
// "(undefined)" or " (illegal)" form, and text fields are printed with control characters shown
// as '.', so no byte of the record can break a line or end the text early. Key bytes of WEP keys
// are never printed.
std::string ConfigSummaryText(const CardConfigEdit& edit, const SummaryOrigin& origin);

// The default name of a saved report: the last three bytes of the card's MAC address,
// "12-34-56.txt" for 02:5A:C1:12:34:56.
std::string SummaryFileName(const MacAddress& mac);

} // namespace kolvra
