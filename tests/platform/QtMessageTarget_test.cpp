/*
 * Checks that CQtMessageTarget delivers posted messages through the Qt event loop of the thread
 * that owns it, and never inside Post. Each handler records its deliveries in a vector, and the
 * test pumps QCoreApplication events until enough have arrived. One test posts from a second
 * thread and checks the order, the values and the receiving thread. The other posts from inside a
 * handler that runs a nested event loop.
 */
#include "platform/QtMessageTarget.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kolvra {
namespace {

// One delivery as the handler saw it, together with the thread that ran the handler.
struct Delivery {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::thread::id thread;
};

// Pumps pending Qt events inside WaitUntil's condition until at least count deliveries have been
// recorded.
void ProcessEventsUntil(const std::vector<Delivery>& deliveries, std::size_t count)
{
    test::WaitUntil([&] {
        QCoreApplication::processEvents();
        return deliveries.size() >= count;
    });
}

TEST(QtMessageTargetTest, PostsFromAnotherThreadArriveOnTheOwnersThreadInOrder)
{
    constexpr std::size_t Total = 1000;
    std::vector<Delivery> deliveries;
    CQtMessageTarget target([&](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        deliveries.push_back({message, wParam, lParam, std::this_thread::get_id()});
    });

    std::thread poster([&target] {
        for (std::size_t i = 0; i < Total; ++i)
            target.Post(WM_USER + 1, i, -static_cast<std::intptr_t>(i));
    });
    // The poster is joined before any events are processed, so all 1000 posts are queued and none
    // has been handled yet.
    poster.join();
    EXPECT_TRUE(deliveries.empty()) << "a post is never handled inside Post";

    ProcessEventsUntil(deliveries, Total);
    ASSERT_EQ(deliveries.size(), Total);
    for (std::size_t i = 0; i < Total; ++i) {
        EXPECT_EQ(deliveries[i].message, WM_USER + 1);
        EXPECT_EQ(deliveries[i].wParam, i);
        EXPECT_EQ(deliveries[i].lParam, -static_cast<std::intptr_t>(i));
        EXPECT_EQ(deliveries[i].thread, std::this_thread::get_id());
    }
}

// A handler that runs an event loop of its own (a modal dialog) still sees the later posts, in
// order, while it waits.
TEST(QtMessageTargetTest, NestedEventLoopKeepsTheOrder)
{
    std::vector<Delivery> deliveries;
    std::vector<std::uintptr_t> seenInsideFirst;
    // The handler must post to its own target, but the lambda is built before the target exists,
    // so it reaches the target through this pointer, set right after construction.
    CQtMessageTarget* self = nullptr;
    CQtMessageTarget target([&](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        deliveries.push_back({message, wParam, lParam, std::this_thread::get_id()});
        if (wParam != 1)
            return;
        // Messages 2 and 3 are still queued when 4 is posted, so the nested loop must deliver 2, 3
        // and then 4.
        self->Post(WM_USER + 3, 4, 0);
        ProcessEventsUntil(deliveries, 4);
        for (const Delivery& d : deliveries)
            seenInsideFirst.push_back(d.wParam);
    });
    self = &target;

    for (std::uintptr_t i = 1; i <= 3; ++i)
        target.Post(WM_USER + 2, i, 0);
    ProcessEventsUntil(deliveries, 4);

    ASSERT_EQ(deliveries.size(), 4u);
    // The nested loop inside message 1's handler already saw all four messages in posting order.
    EXPECT_EQ(seenInsideFirst, (std::vector<std::uintptr_t>{1, 2, 3, 4}));
    for (std::uintptr_t i = 0; i < 4; ++i)
        EXPECT_EQ(deliveries[i].wParam, i + 1);
}

} // namespace
} // namespace kolvra
