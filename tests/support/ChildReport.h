#pragma once

// Runs a piece of a test in a forked child (to change user or mount namespace without touching
// the test program itself) and hands back the text the child reported.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace kolvra::test {

inline std::string ReportOfChild(const std::function<std::string()>& work)
{
    int ends[2];
    if (pipe(ends) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const std::string report = work();
        (void)!write(ends[1], report.data(), report.size());
        _exit(0);
    }
    close(ends[1]);
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, std::size_t(n));
    close(ends[0]);
    waitpid(child, nullptr, 0);
    return report;
}

} // namespace kolvra::test
