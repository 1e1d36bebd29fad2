#include "app/TerminationWatcher.h"

#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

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

} // namespace
} // namespace kolvra
