/*
 * Tests QtEngineHost, which carries the engine's posted messages and timers onto the Qt event loop
 * and hands them to a HostSink. Posts may come from any thread but are delivered on the loop in
 * order; Wait and RunBlocking hold back delivery, and whatever arrived meanwhile follows
 * afterwards. No exec() runs here, so SpinUntil turns the loop by hand. The last test puts a real
 * Engine on the host and checks that the loop keeps turning while the adapter list is built.
 */
#include "ui/main/engine/QtEngineHost.h"

#include "app/Options.h"
#include "support/FakeIntf.h"
#include "support/FakeUserPrompts.h"
#include "support/WaitUntil.h"
#include "ui/main/engine/Engine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QEventLoop>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Records what the host hands over.
class RecordingSink : public HostSink {
public:
    // Records the message and wParam only; lParam is ignored. onDeliver lets a test act from
    // inside a delivery.
    void Deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) override
    {
        seen.push_back("post " + std::to_string(message) + "/" + std::to_string(wParam));
        if (onDeliver)
            onDeliver(message);
    }
    void TimerFired(std::uint32_t id) override { seen.push_back("timer " + std::to_string(id)); }

    std::vector<std::string> seen;
    std::function<void(std::uint32_t)> onDeliver;
};

// Runs the event loop until done() or the limit passed.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    QElapsedTimer clock;
    clock.start();
    // Each pass processes events for at most 10 ms, so the loop overshoots the limit by little;
    // done() is checked again on return, so a condition met at the deadline still counts.
    while (!done() && clock.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(QtEngineHost, PostsFromAnyThreadArriveInOrderAndTimersRepeatUntilKilled)
{
    QtEngineHost host;
    RecordingSink sink;
    host.SetSink(&sink);
    std::thread poster([&] {
        for (std::uintptr_t i = 0; i < 3; ++i)
            host.Post(1025, i, 0);
    });
    // Joining before SetTimer makes sure all three posts are queued before the timer is armed,
    // which the expected order relies on.
    poster.join();
    host.SetTimer(1055, 5ms);
    ASSERT_TRUE(SpinUntil([&] { return sink.seen.size() >= 5; }));
    host.KillTimer(1055);
    EXPECT_THAT(std::vector(sink.seen.begin(), sink.seen.begin() + 5),
                ElementsAre("post 1025/0", "post 1025/1", "post 1025/2", "timer 1055", "timer 1055"));
    // Counted after KillTimer, so 30 ms more of spinning must add nothing if the kill stops the
    // repeats.
    const std::size_t count = sink.seen.size();
    SpinUntil([] { return false; }, 30ms);
    EXPECT_EQ(sink.seen.size(), count);
}

TEST(QtEngineHost, NothingReachesTheEngineDuringAPauseAndWhatCameMeanwhileFollowsInOrder)
{
    QtEngineHost host;
    RecordingSink sink;
    host.SetSink(&sink);
    // Everything below runs inside the delivery of message 1, to test what a pause does while the
    // engine is busy.
    sink.onDeliver = [&](std::uint32_t message) {
        if (message != 1)
            return;
        host.SetTimer(1054, 1ms);
        std::thread([&] { host.Post(2, 0, 0); }).join();
        host.Wait(30ms); // the timer comes due many times meanwhile, and the post arrives
        sink.seen.push_back("wait over");
        // RunBlocking returns its callable's result (42 here), and the post made inside it waits
        // until delivery resumes.
        const int result = host.RunBlocking([&] {
            host.Post(3, 0, 0);
            return 42;
        });
        sink.seen.push_back("blocking " + std::to_string(result));
    };
    host.Post(1, 0, 0);
    ASSERT_TRUE(SpinUntil([&] { return sink.seen.size() >= 6; }));
    host.KillTimer(1054);
    // The timer that came due during the pause comes once, before the later post.
    EXPECT_THAT(std::vector(sink.seen.begin(), sink.seen.begin() + 6),
                ElementsAre("post 1/0", "wait over", "blocking 42", "post 2/0", "timer 1054", "post 3/0"));
}

TEST(QtEngineHost, NowIsTheLocalTime)
{
    QtEngineHost host;
    const LocalTime now = host.Now();
    const QDateTime local = QDateTime::currentDateTime();
    EXPECT_EQ(now.year, local.date().year());
    // Qt numbers Monday as 1 and Sunday as 7; % 7 maps Sunday to 0, which is what
    // LocalTime::dayOfWeek must match.
    EXPECT_EQ(now.dayOfWeek, local.date().dayOfWeek() % 7);
}

// A network interface whose adapter list is done only once the event loop has turned meanwhile,
// as a list that opens each of many adapters takes long enough for the window to paint.
class ListAfterATurnIntf : public test::FakeIntf {
public:
    explicit ListAfterATurnIntf(const std::atomic<bool>& turned)
        : FakeIntf(IntfNetwork, std::make_shared<test::FakeIntfScript>()), m_Turned(turned)
    {
    }
    int BuildAdapterList(AdapterNode*& first) override
    {
        first = nullptr;
        // The flag is set only by a zero-delay single-shot timer, so this returns true only if the
        // event loop ran while the list was being built; on timeout it returns -2 with an empty
        // list.
        if (!test::WaitUntil([this] { return m_Turned.load(); }))
            return -2;
        return FakeIntf::BuildAdapterList(first);
    }

private:
    const std::atomic<bool>& m_Turned;
};

TEST(EngineOnQtEngineHost, TheAdapterListIsBuiltWhileTheEventLoopGoesOn)
{
    struct : InterfaceFactory {
        std::unique_ptr<CBaseIntf> Create(int) override { return std::make_unique<ListAfterATurnIntf>(turned); }
        std::atomic<bool> turned{false};
    } interfaces;
    // Options() is shared state; it is reset at the end so that later tests see the defaults.
    Options().AutoDiscover = false;
    QtEngineHost host;
    test::FakeUserPrompts prompts;
    Engine engine(host, prompts, interfaces, CSettings("/nonexistent"));
    // A zero-delay single shot runs only when the loop processes events, so the list can finish
    // only if Start keeps the loop turning.
    QTimer::singleShot(0, [&] { interfaces.turned = true; });
    engine.Start();
    EXPECT_TRUE(prompts.Boxes().empty()) << prompts.Boxes()[0].text;
    EXPECT_EQ(engine.Method(), MethodNetwork);
    Options() = {};
}

} // namespace
} // namespace kolvra
