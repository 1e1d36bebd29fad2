#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kolvra::test {

// A program started by a test (no shell), with its standard output on a pipe. The destructor
// kills it if it still runs, so a failing test leaves no process behind.
class ChildProcess {
public:
    // standardError: a descriptor the program writes its standard error to (a pseudo-terminal,
    // say); -1 keeps the test's own.
    explicit ChildProcess(const std::vector<std::string>& argv, int standardError = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // One line of standard output without its newline; false when none came within timeoutMs
    // or the output ended.
    bool readLine(std::string& line, int timeoutMs = 5000);
    // Everything on standard output until it ends or timeoutMs passes.
    std::string readAll(int timeoutMs = 5000);

    bool signal(int signalNumber);
    // Waits at most timeoutMs for the program to end: its exit status, 128 + the signal that
    // ended it, or -1 when it still runs.
    int wait(int timeoutMs = 5000);

private:
    bool readMore(int timeoutMs);

    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_status = -1;
    std::string m_buffer;
};

} // namespace kolvra::test
