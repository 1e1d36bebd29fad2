/*
 * Starts a program with posix_spawn, with its standard output on a pipe, and lets a test read that
 * output line by line or all at once, send it signals and reap it. Every read goes through
 * readMore, which polls the pipe and appends to m_buffer. readLine and readAll share that buffer,
 * so a readAll after some readLine calls returns only what the lines left behind. wait stores the
 * exit status in m_status once the program is reaped; after that, signal does nothing and wait
 * returns at once.
 */
#include "support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kolvra::test {

namespace {

using Clock = std::chrono::steady_clock;

// Turns a deadline into a poll time-out. A deadline already past gives 0, so poll checks once
// without blocking; a negative value would make poll block with no limit.
int MillisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int standardError)
{
    int pipeFds[2];
    // On an empty argv or a failed pipe, m_pid and m_stdout stay -1, so started() is false and
    // every read returns false at once.
    if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, and dup2 clears that flag only on the copy at
    // STDOUT_FILENO. The child therefore keeps no stray write end that would stop the reader from
    // ever seeing the end of output.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (standardError >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The test runner may block signals in its threads; the program gets a clean mask.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // args[0] is taken as a path with no PATH search. The argument pointers borrow from argv,
    // which outlives the call.
    if (::posix_spawn(&m_pid, args[0], &actions, &attributes, args.data(), environ) != 0)
        m_pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    m_stdout = pipeFds[0];
}

ChildProcess::~ChildProcess()
{
    // wait(0) looks once for an exit. A program still running gets SIGKILL, and up to 5 s is spent
    // reaping it so no zombie is left.
    if (m_pid > 0 && wait(0) == -1) {
        ::kill(m_pid, SIGKILL);
        wait(5000);
    }
    if (m_stdout >= 0)
        ::close(m_stdout);
}

bool ChildProcess::readMore(int timeoutMs)
{
    pollfd entry{m_stdout, POLLIN, 0};
    // A time-out (0) or a poll error (-1) both give false. A hang-up with no data passes poll, and
    // then read returns 0.
    if (m_stdout < 0 || ::poll(&entry, 1, timeoutMs) <= 0)
        return false;
    char chunk[512];
    ssize_t got = ::read(m_stdout, chunk, sizeof chunk);
    if (got <= 0)
        return false;
    m_buffer.append(chunk, std::size_t(got));
    return true;
}

bool ChildProcess::readLine(std::string& line, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t end;
    while ((end = m_buffer.find('\n')) == std::string::npos) {
        if (!readMore(MillisecondsLeft(deadline)))
            return false;
    }
    // A last line without a newline is never returned here; it stays in m_buffer for readAll. For
    // example, a buffer of "a\nb" yields "a" and keeps "b".
    line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 1);
    return true;
}

std::string ChildProcess::readAll(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (readMore(MillisecondsLeft(deadline))) {
    }
    std::string all;
    all.swap(m_buffer);
    return all;
}

bool ChildProcess::signal(int signalNumber)
{
    // Once m_status is set the pid has been reaped and may belong to another process, so no signal
    // is sent.
    return m_pid > 0 && m_status == -1 && ::kill(m_pid, signalNumber) == 0;
}

int ChildProcess::wait(int timeoutMs)
{
    if (m_pid <= 0 || m_status != -1)
        return m_status;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Exit code 3 gives 3; death by SIGTERM (15) gives 128 + 15 = 143.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return -1;
}

} // namespace kolvra::test
