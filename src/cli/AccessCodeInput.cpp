/*
 * Reads the SAR test's access code either from the first line of a file or by asking on the
 * controlling terminal. AskAccessCode opens the terminal and lets QuietTerminal turn echo off for
 * one scope and restore it. It then writes the question, and ReadTypedLine waits on both the
 * terminal and the interrupt descriptor, so Ctrl+C ends the wait. Both ways keep at most
 * kLongestLine characters and drop the line end.
 */
#include "cli/AccessCodeInput.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace kolvra {

namespace {

// Far longer than the code; what comes after is not read, so a wrong file cannot fill memory.
constexpr std::size_t kLongestLine = 256;
constexpr const char* kQuestion = "SAR test access code: ";

std::string SystemReason()
{
    return std::error_code(errno, std::generic_category()).message();
}

void WriteText(int fd, const std::string& text)
{
    // write may take only part of the text, so it loops. A signal retries; an error or zero bytes
    // written gives up without a report.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += std::size_t(written);
    }
}

// The terminal without echo while the object lives (Ctrl+C still makes its signal).
class QuietTerminal {
public:
    explicit QuietTerminal(int fd) : m_Fd(fd)
    {
        // When fd is not a terminal, m_bQuiet stays false and AskAccessCode refuses to ask rather
        // than show the code.
        if (::tcgetattr(fd, &m_Saved) != 0)
            return;
        termios quiet = m_Saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH drops input typed before echo went off, so earlier keystrokes cannot join the
        // code.
        m_bQuiet = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~QuietTerminal()
    {
        // Only a change that was made is undone, with the attributes saved before it.
        if (m_bQuiet)
            ::tcsetattr(m_Fd, TCSAFLUSH, &m_Saved);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    bool Quiet() const { return m_bQuiet; }

private:
    int m_Fd;
    termios m_Saved{};
    bool m_bQuiet = false;
};

// One line typed on the terminal, without its line end.
AccessCodeRead ReadTypedLine(int tty, int interruptFd, std::string& line, std::string& error)
{
    // A timeout of -1 waits without limit. The interrupt is looked at first, so Ctrl+C wins even
    // when typed input is ready too.
    pollfd waits[2] = {{tty, POLLIN, 0}, {interruptFd, POLLIN, 0}};
    while (true) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            error = SystemReason();
            return AccessCodeRead::Failed;
        }
        if (waits[1].revents != 0)
            return AccessCodeRead::Interrupted;
        char chunk[64];
        const ssize_t got = ::read(tty, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            // A read of 0 means the terminal's input ended before Enter.
            error = got == 0 ? "no access code typed" : SystemReason();
            return AccessCodeRead::Failed;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n')
                return AccessCodeRead::Read;
            // Characters past the limit are still read and discarded until the newline, so they do
            // not stay queued for a later read.
            if (line.size() < kLongestLine)
                line += chunk[i];
        }
    }
}

} // namespace

AccessCodeRead ReadAccessCodeFile(const std::string& path, std::string& code, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the access code file " + path + ": " + SystemReason();
        return AccessCodeRead::Failed;
    }
    code.clear();
    char c = 0;
    // Stops at the limit, a newline or the end of the file, so a file without a line end still
    // gives its text.
    while (code.size() < kLongestLine && file.get(c) && c != '\n')
        code += c;
    // Reaching the end of the file is not an error. An empty file gives an empty code with Read.
    if (file.bad()) {
        error = "cannot read the access code file " + path;
        return AccessCodeRead::Failed;
    }
    // Drops the carriage return of a CRLF line end.
    if (!code.empty() && code.back() == '\r')
        code.pop_back();
    return AccessCodeRead::Read;
}

AccessCodeRead AskAccessCode(int interruptFd, std::string& code, std::string& error)
{
    // /dev/tty is the controlling terminal even when standard input and output are redirected.
    // O_NOCTTY keeps it from becoming one.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        error = "no terminal to ask for the access code on: give it with --access-code-file";
        return AccessCodeRead::Failed;
    }
    AccessCodeRead result = AccessCodeRead::Failed;
    {
        const QuietTerminal quiet(tty);
        if (!quiet.Quiet()) {
            error = "cannot turn the terminal's echo off to ask for the access code: " + SystemReason();
        } else {
            WriteText(tty, kQuestion);
            code.clear();
            result = ReadTypedLine(tty, interruptFd, code, error);
            WriteText(tty, "\n"); // the Enter typed was not echoed
        }
    }
    ::close(tty);
    // The inner block has already restored echo before the descriptor is closed.
    return result;
}

} // namespace kolvra
