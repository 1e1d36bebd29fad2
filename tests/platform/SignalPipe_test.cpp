#include "platform/SignalPipe.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>
#include <csignal>

namespace kolvra {
namespace {

int s_EarlierHandlerCalls = 0;

void EarlierHandler(int)
{
    ++s_EarlierHandlerCalls;
}

bool Readable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

TEST(SignalPipeTest, ASignalBecomesReadableAndIsTakenOnceThenTheEarlierHandlerReturns)
{
    std::signal(SIGUSR1, EarlierHandler);
    {
        SignalPipe pipe({SIGUSR1, SIGUSR2});
        ASSERT_TRUE(pipe.Ok());
        EXPECT_FALSE(Readable(pipe.ReadFd()));
        EXPECT_EQ(pipe.Take(), 0);
        std::raise(SIGUSR1);
        std::raise(SIGUSR2);
        EXPECT_TRUE(Readable(pipe.ReadFd()));
        EXPECT_EQ(pipe.Take(), SIGUSR2); // the last one
        EXPECT_EQ(pipe.Take(), 0);
        EXPECT_EQ(s_EarlierHandlerCalls, 0);
    }
    std::raise(SIGUSR1);
    EXPECT_EQ(s_EarlierHandlerCalls, 1);
    std::signal(SIGUSR1, SIG_DFL);
}

TEST(SignalPipeTest, TheNewestOfNestedPipesReceivesThenTheOneBefore)
{
    SignalPipe outer({SIGUSR1});
    {
        SignalPipe inner({SIGUSR1});
        std::raise(SIGUSR1);
        EXPECT_EQ(inner.Take(), SIGUSR1);
        EXPECT_EQ(outer.Take(), 0);
    }
    std::raise(SIGUSR1);
    EXPECT_EQ(outer.Take(), SIGUSR1);
}

// The handler runs between any two instructions of the program; errno must read afterwards as it
// did before, even when the handler's write fails because nobody emptied the pipe yet.
TEST(SignalPipeTest, TheHandlerLeavesErrnoAsItFoundIt)
{
    SignalPipe pipe({SIGUSR1});
    constexpr int kMoreThanAPipeHolds = 70000;
    for (int i = 0; i < kMoreThanAPipeHolds; ++i)
        std::raise(SIGUSR1);
    errno = EDOM;
    std::raise(SIGUSR1);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(pipe.Take(), SIGUSR1);
}

} // namespace
} // namespace kolvra
