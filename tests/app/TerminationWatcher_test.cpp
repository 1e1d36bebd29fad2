#include "app/TerminationWatcher.h"

#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace kolvra {
namespace {

TEST(TerminationWatcherTest, SignalClosesNestedDialogsAndTheMainWindow)
{
    for (int signal : {SIGTERM, SIGINT}) {
        CTerminationWatcher watcher;
        QDialog mainWindow;
        QDialog aboutBox(&mainWindow);
        int aboutResult = -1;
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [signal] { std::raise(signal); });
            aboutResult = aboutBox.exec();
        });
        EXPECT_EQ(mainWindow.exec(), QDialog::Rejected) << signal;
        EXPECT_EQ(aboutResult, QDialog::Rejected) << signal;
    }
}

// The handler runs between any two instructions of the program; errno must read afterwards as it
// did before, even when the handler's write fails because nobody emptied the pipe yet.
TEST(TerminationWatcherTest, TheHandlerLeavesErrnoAsItFoundIt)
{
    CTerminationWatcher watcher;
    constexpr int kMoreThanAPipeHolds = 70000;
    for (int i = 0; i < kMoreThanAPipeHolds; ++i)
        std::raise(SIGTERM);
    errno = EDOM;
    std::raise(SIGTERM);
    EXPECT_EQ(errno, EDOM);
}

} // namespace
} // namespace kolvra
