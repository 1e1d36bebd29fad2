#pragma once

#include <string>

namespace kolvra {

// Where the SAR test's access code comes from. Never the command line: arguments show in the
// process list and in the shell's history.
enum class AccessCodeRead {
    Read,
    Failed,      // the reason is in the error text
    Interrupted, // Ctrl+C while typing; the terminal is as it was
};

// The first line of a file (its line end not included).
AccessCodeRead ReadAccessCodeFile(const std::string& path, std::string& code, std::string& error);

// Asks on the controlling terminal, with echo off while the code is typed; the typing ends with
// Enter. interruptFd turns readable when Ctrl+C arrives: the question is then given up.
AccessCodeRead AskAccessCode(int interruptFd, std::string& code, std::string& error);

} // namespace kolvra
