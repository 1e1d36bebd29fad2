#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kolvra {

// Rows of text fields as a card command prints them: one line per row with its fields separated
// by one tab, or (--json) a JSON array holding one object per row, each field under its name. In
// lines, what a card sent can break neither the line nor the terminal: a tab, newline, escape or
// backslash in a field is shown as \xNN (EscapedText); JSON carries the text as it is.
struct CliTable {
    std::vector<const char*> names; // the fields' JSON names, in the order of a row
    std::vector<std::vector<std::string>> rows;

    void Print(bool json, std::ostream& out) const;
};

} // namespace kolvra
