#include "platform/SignalPipe.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kolvra {

namespace {

// The write end for the handler; lock-free, so reading it in a handler is safe.
std::atomic<int> s_WriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal)
{
    // The interrupted code may be about to read errno; a full pipe would change it here.
    const int interruptedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(s_WriteFd.load(), &byte, 1);
    errno = interruptedErrno;
}

} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> caught)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_Read = fds[0];
    m_Write = fds[1];
    m_EarlierWrite = s_WriteFd.exchange(m_Write);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls elsewhere carry on; whoever waits on ReadFd() sees the signal.
    action.sa_flags = SA_RESTART;
    for (int signal : caught) {
        Installed installed{signal, {}};
        if (::sigaction(signal, &action, &installed.previous) == 0)
            m_Installed.push_back(installed);
    }
}

SignalPipe::~SignalPipe()
{
    if (!Ok())
        return;
    for (const Installed& installed : m_Installed)
        ::sigaction(installed.signal, &installed.previous, nullptr);
    s_WriteFd = m_EarlierWrite;
    ::close(m_Read);
    ::close(m_Write);
}

int SignalPipe::Take()
{
    int last = 0;
    unsigned char byte = 0;
    while (Ok() && ::read(m_Read, &byte, 1) == 1)
        last = byte;
    return last;
}

} // namespace kolvra
