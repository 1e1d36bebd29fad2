// The event-loop deadline of the widget tests. The cases that must fail run in a child process of
// this program (disabled here, enabled there), which has to end on its own well before its deadline.
#include "support/ChildProcess.h"
#include "support/EventLoopDeadline.h"

#include <QDialog>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kolvra::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Without the deadline the dialog would never close: the callback meant to answer it fails first.
TEST(EventLoopDeadlineChild, DISABLED_FailureInACallbackEndsTheModalDialog)
{
    EventLoopDeadline deadline(300s);
    QDialog dialog;
    QTimer::singleShot(0, [] { FAIL() << "the callback failed"; });
    dialog.exec();
}

TEST(EventLoopDeadlineChild, DISABLED_FailureInACallbackEndsTheWait)
{
    EventLoopDeadline deadline(300s);
    QTimer::singleShot(0, [] { ASSERT_TRUE(false) << "the callback failed"; });
    ASSERT_TRUE(deadline.RunUntil([] { return false; }));
}

TEST(EventLoopDeadline, AFatalFailureInACallbackFailsTheTestAtOnce)
{
    for (const char* name : {"FailureInACallbackEndsTheModalDialog", "FailureInACallbackEndsTheWait"}) {
        SCOPED_TRACE(name);
        ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                            std::string("--gtest_filter=EventLoopDeadlineChild.DISABLED_") + name});
        ASSERT_TRUE(child.started());
        const std::string output = child.readAll(60000);
        EXPECT_EQ(child.wait(1000), 1) << output;
        EXPECT_THAT(output, HasSubstr("the callback failed"));
        EXPECT_THAT(output, HasSubstr("1 FAILED TEST"));
    }
}

TEST(EventLoopDeadline, PassingTheDeadlineFailsAndClosesTheDialog)
{
    EXPECT_NONFATAL_FAILURE(
        {
            EventLoopDeadline deadline(50ms);
            QDialog dialog;
            dialog.exec(); // nobody answers
            EXPECT_FALSE(deadline.RunUntil([] { return false; }));
        },
        "still running after 50 ms");
}

TEST(EventLoopDeadline, RunUntilReturnsOnceTheConditionHolds)
{
    bool done = false;
    QTimer::singleShot(20ms, [&] { done = true; });
    EXPECT_TRUE(RunEventLoopUntil([&] { return done; }, 60s));
}

} // namespace
} // namespace kolvra::test
