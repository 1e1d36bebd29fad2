#pragma once

#include <csignal>
#include <initializer_list>
#include <vector>

namespace kolvra {

// Signals turned into bytes on a pipe while the object lives: the handler only writes the
// signal's number (a write is safe in a signal handler, and it keeps errno), and the program
// picks it up where it is safe to act: by polling ReadFd() or calling Take(). The signals' earlier
// handlers come back on destruction. They nest: the newest one receives, then the one before it
// again. On one thread.
class SignalPipe {
public:
    explicit SignalPipe(std::initializer_list<int> caught);
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the pipe could not be made: the signals then keep their earlier handlers.
    bool Ok() const { return m_Read >= 0; }
    // Readable once a signal arrived and until Take() took it.
    int ReadFd() const { return m_Read; }
    // The last signal that arrived since the previous call, or 0; never blocks.
    int Take();

private:
    struct Installed {
        int signal;
        struct sigaction previous;
    };

    int m_Read = -1;
    int m_Write = -1;
    int m_EarlierWrite = -1; // the write end of the one this one nests in
    std::vector<Installed> m_Installed;
};

} // namespace kolvra
