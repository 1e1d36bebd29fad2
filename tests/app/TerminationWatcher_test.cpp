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

// The signal came while a start-up box was up, before the main window existed: the box closes,
// and so do the main window and a box shown on the way out, as Exit. (Each gets an Accept after
// five seconds, so a dialog that stays open fails the test instead of hanging it.)
TEST(TerminationWatcherTest, DialogsShownAfterTheSignalCloseAsTheyAppear)
{
    CTerminationWatcher watcher;
    const auto run = [](QDialog& dialog) {
        QTimer::singleShot(5000, &dialog, &QDialog::accept);
        return dialog.exec();
    };
    QDialog startupBox;
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    EXPECT_EQ(run(startupBox), QDialog::Rejected);
    QDialog mainWindow;
    EXPECT_EQ(run(mainWindow), QDialog::Rejected);
    QDialog boxOnTheWayOut;
    EXPECT_EQ(run(boxOnTheWayOut), QDialog::Rejected);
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
