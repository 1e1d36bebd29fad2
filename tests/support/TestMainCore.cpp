#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests of the threaded layers need an event loop object for queued posts and timers.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
