#pragma once

// The floor of exchanges on a serial line: the same framed bytes moved over a pty by a bare loop
// (no service thread, no queues, no virtual card; the far end answers every complete request
// with fixed bytes). Shared by the latency and firmware benchmarks.

#include "BenchSupport.h"
#include "protocol/TextFraming.h"
#include "support/PtyPair.h"

#include <atomic>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kolvra::bench {

// Runs step on its own thread until stopped; each step waits at most ~100 ms.
class LoopThread {
public:
    explicit LoopThread(std::function<void()> step)
        : m_Thread([this, step = std::move(step)] {
              while (!m_Stop)
                  step();
          })
    {
    }
    ~LoopThread()
    {
        m_Stop = true;
        m_Thread.join();
    }

private:
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

inline constexpr auto ReplyLimit = std::chrono::seconds(10);
inline constexpr auto EchoStep = std::chrono::milliseconds(100); // how soon a bare echo sees that it is to stop

// Reads until `ends` frame ends (0x0D) have arrived; false when limit passed first.
inline bool ReadFrames(int fd, int ends, Clock::duration limit)
{
    const auto deadline = Clock::now() + limit;
    std::uint8_t buffer[4096];
    while (ends > 0 && Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        for (ssize_t i = 0; i < got; ++i)
            ends -= buffer[i] == TextCommandEnd;
    }
    return ends <= 0;
}

// The far end of the floor: answers every complete frame with `answer`.
class BareTextEcho {
public:
    BareTextEcho(int fd, std::vector<std::uint8_t> answer)
        : m_Loop([this, fd, answer = std::move(answer)] {
              if (ReadFrames(fd, 1, EchoStep))
                  test::PtyPair::writeAll(fd, answer);
          })
    {
    }

private:
    LoopThread m_Loop;
};

// The host end of the floor: each request written in one piece, then its answer read.
inline Samples BareTextExchanges(const std::vector<std::vector<std::uint8_t>>& requests,
                                 const std::vector<std::uint8_t>& answer)
{
    Samples samples;
    test::PtyPair pty;
    if (!pty.isOpen())
        return samples;
    BareTextEcho echo(pty.masterFd(), EncodeTextFrame(answer));
    for (const auto& request : requests) {
        const auto start = Clock::now();
        const std::vector<std::uint8_t> frame = EncodeTextFrame(request);
        if (!test::PtyPair::writeAll(pty.slaveFd(), frame) || !ReadFrames(pty.slaveFd(), 1, ReplyLimit))
            return {};
        samples.Add(Clock::now() - start);
    }
    return samples;
}

} // namespace kolvra::bench
