/*
 * Exercises CBaseIntf through a minimal subclass whose device is simulated by a session driven
 * from a shared DeviceProbe. The fixture builds the adapter list and starts the service thread
 * against a Qt message target that records each post. It pumps the event loop so queued posts
 * arrive, and tests then inspect the probe, the captured log lines and the inbound queue. The
 * probe can outlive both session and interface, so a test can still watch a thread that returns
 * after its interface is gone. The class thread state is a static shared by every CTestIntf, so
 * each test must leave it stopped, which the fixture's destructor checks.
 */
#include "transport/BaseIntf.h"

#include "app/Log.h"
#include "platform/QtMessageTarget.h"
#include "protocol/Wnmp.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Two distinct numbers, so a recorded Post shows which of the window's channels it came through.
constexpr std::uint32_t NotifyMessage = WM_USER + 1;
constexpr std::uint32_t ErrorMessage = WM_USER + 2;
// Log operation names the capture filters on; they carry the class name "CTestIntf" that the
// constructor hands to the base.
constexpr const char* StartOp = "CTestIntf::StartServiceThread";
constexpr const char* StopOp = "CTestIntf::StopServiceThread";
// Returned by ThreadName(), so lines the service thread logs are filed under this name.
constexpr const char* TestThreadName = "TestServiceThread";

// How the test device's service thread behaves.
enum class Behaviour {
    Serve,          // follows the frame: receives what the test feeds it, sends and echoes
    NeverRuns,      // never reaches ThreadRunning (waits until cancelled)
    IgnoresStop,    // runs, but only a cancellation ends it
    LeavesOnItsOwn, // runs, then ends itself as after a fatal receive failure
    StuckInDevice,  // runs, then sits in a device call that notices nothing for longer than a kill waits
};

// What the test sees of the device and its thread; shared with the session, which may outlive
// the interface.
struct DeviceProbe {
    // Read by Run each time a thread starts, so a test may change it between runs, as the restart
    // checks do.
    Behaviour behaviour = Behaviour::Serve;
    // Makes OpenSession fail with -5 before any session exists.
    bool failOpen = false;
    // Stays empty until a session is opened, which lets a test show that no device was touched.
    std::string openedAdapter;
    int readTimeoutMs = 0;
    // Atomics, because the service thread writes these while the test thread reads them without
    // the mutex.
    std::atomic<int> closes{0};
    std::atomic<bool> runReturned{false};
    // Starts at 1, so a 0 can only come from a late enqueue that was refused.
    std::atomic<int> lateEnqueueResult{1};

    // Guards both containers below, which the test thread and the session's thread both reach.
    std::mutex mutex;
    std::deque<Bytes> toReceive;
    std::vector<Bytes> written;

    void Receive(Bytes message)
    {
        std::lock_guard lock(mutex);
        toReceive.push_back(std::move(message));
    }
    // Returns a copy, so the caller can inspect it while the thread keeps writing.
    std::vector<Bytes> Written()
    {
        std::lock_guard lock(mutex);
        return written;
    }
};

// The far end of every simulated message; logs show it as {PCMCIA/C}.
CCommId TestCard()
{
    CCommId card;
    card.SetPcmcia(RoleCard, 1);
    return card;
}

// The host id OpenSession installs; logs show it as <SerDirect/H3>.
CCommId TestHost()
{
    CCommId host;
    host.SetSerDirect(3, RoleHost, 0);
    return host;
}

class CTestSession : public CServiceSession {
public:
    explicit CTestSession(std::shared_ptr<DeviceProbe> probe) : m_pProbe(std::move(probe)) {}
    // Each destruction counts as one device close. The stuck-thread test shows the running
    // thread's hold delays this past the interface's own destruction.
    ~CTestSession() override { ++m_pProbe->closes; }

    const char* ThreadName() const override { return TestThreadName; }

    void Run(CServiceLink& link) override
    {
        switch (m_pProbe->behaviour) {
        case Behaviour::Serve: Serve(link); break;
        case Behaviour::NeverRuns: WaitForCancellation(link); break;
        case Behaviour::IgnoresStop:
            // Enters running, then only polls Sleep, so a plain stop order goes unanswered and
            // only a cancellation ends it.
            link.EnterRunning();
            WaitForCancellation(link);
            break;
        case Behaviour::LeavesOnItsOwn:
            link.EnterRunning();
            // Marks the class stopped itself, without LeaveRunning, as a thread does after a fatal
            // receive failure.
            link.SetState(ThreadStopped);
            break;
        case Behaviour::StuckInDevice:
            link.EnterRunning();
            // Sleeps past the kill grace plus 1.5 s, so the forced stop has stopped waiting while
            // this thread is still inside.
            std::this_thread::sleep_for(CBaseIntf::KillGrace + 1500ms);
            // Enqueues after the kill and stores the result, so the test can check that the late
            // message was refused.
            m_pProbe->lateEnqueueResult = link.EnqueueInbound(TestCard(), TestHost(), Bytes{0, 0xAB, 0, 0, 0, 0}, {}, false);
            link.LeaveRunning();
            break;
        }
        // Set last, after every behaviour, so a WaitUntil on it means Run has finished.
        m_pProbe->runReturned = true;
    }

private:
    static void WaitForCancellation(CServiceLink& link)
    {
        // Sleep returns true while the run may go on, so the loop ends only on cancellation.
        while (link.Sleep(10ms)) {
        }
    }

    void Serve(CServiceLink& link)
    {
        // A false result means the start was abandoned; Run returns without LeaveRunning.
        if (!link.EnterRunning())
            return;
        while (link.IsRunning()) {
            // Each pass moves every fed message into the inbound queue, then sends and echoes at
            // most one outbound message, then sleeps 5 ms. The loop ends when IsRunning turns
            // false on a stop order.
            for (const Bytes& message : TakeReceived())
                link.EnqueueInbound(TestCard(), TestHost(), message, {}, false);
            if (std::unique_ptr<CCmdMsg> message = link.TakeOutbound()) {
                Write(message->Bytes());
                link.EchoSent(*message);
            }
            link.Sleep(5ms);
        }
        link.LeaveRunning();
    }

    std::deque<Bytes> TakeReceived()
    {
        std::lock_guard lock(m_pProbe->mutex);
        // Swaps the whole deque out under the lock, so the enqueueing into the interface runs
        // without holding the probe mutex.
        return std::exchange(m_pProbe->toReceive, {});
    }

    void Write(std::span<const std::uint8_t> bytes)
    {
        std::lock_guard lock(m_pProbe->mutex);
        m_pProbe->written.emplace_back(bytes.begin(), bytes.end());
    }

    std::shared_ptr<DeviceProbe> m_pProbe;
};

// The smallest interface class: adapters "DEV1" and "DEV2", "BAD" refused by name, default read
// time-out 300 ms, the test device behind it.
class CTestIntf : public CBaseIntf {
public:
    // One state for the whole class, handed to the base by reference. The stuck-thread test uses
    // it to show that a late thread leaves a new instance's state alone.
    static inline ClassThreadState s_eThreadState{ThreadStopped};

    // inboundCapacity lets a test shrink the inbound queue to force refusals.
    explicit CTestIntf(std::shared_ptr<DeviceProbe> probe, int inboundCapacity = 256)
        : CBaseIntf(s_eThreadState, "CTestIntf", inboundCapacity), m_pProbe(std::move(probe))
    {
    }

    int BuildAdapterList(AdapterNode*& first) override
    {
        // Rebuilds from scratch; the rebuild test shows this also drops the current adapter.
        ClearAdapterList();
        for (const char* name : m_AdapterNames)
            AppendAdapter(name, std::string("Test device ") + name);
        first = GetAdapterList();
        return 0;
    }

    // Ignores its first two arguments and returns the base time-out unchanged.
    int GetReplyTimeout(int, int, int baseMs) const override { return baseMs; }

    void SetAdapterNames(std::vector<const char*> names) { m_AdapterNames = std::move(names); }
    // Writes the static state directly, bypassing start and stop, to set up the starting case.
    static void ForceState(EThreadState state) { s_eThreadState = state; }

protected:
    int CheckAdapter(const AdapterNode& adapter) override
    {
        // Only the name BAD is refused; -9 is also the code start returns when there are no
        // adapters.
        if (adapter.name != "BAD")
            return 0;
        KLOG(LogError, "CTestIntf::StartServiceThread", "Illegal adapter name: %s", adapter.name.c_str());
        return -9;
    }

    int DefaultReadTimeout() const override { return 300; }

    int OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                    std::shared_ptr<CServiceSession>& session) override
    {
        // Fails before recording anything, so openedAdapter stays empty.
        if (m_pProbe->failOpen)
            return -5;
        m_pProbe->openedAdapter = adapter.name;
        m_pProbe->readTimeoutMs = readTimeoutMs;
        // Sets the host id before the session exists; the echo test expects every sent message to
        // carry it as its source.
        SetHostCommId(TestHost());
        // The session shares the probe, so it can outlive this interface.
        session = std::make_shared<CTestSession>(m_pProbe);
        return 0;
    }

private:
    std::shared_ptr<DeviceProbe> m_pProbe;
    std::vector<const char*> m_AdapterNames{"DEV1", "DEV2"};
};

// One recorded post; the defaulted equality compares all three fields, for ElementsAre.
struct Post {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Post&) const = default;
};

class BaseIntfTest : public ::testing::Test {
protected:
    BaseIntfTest()
    {
        // The list must exist before StartServiceThread, which takes the first adapter when none
        // is current.
        AdapterNode* first = nullptr;
        EXPECT_EQ(m_pIntf->BuildAdapterList(first), 0);
    }

    ~BaseIntfTest() override
    {
        // Destroying the interface must stop any thread it started, so the static state must read
        // stopped afterwards.
        m_pIntf.reset();
        EXPECT_EQ(CTestIntf::s_eThreadState.load(), ThreadStopped);
    }

    int Start(int nReadTimeout = -1)
    {
        // -1 asks for the class default read time-out, which is 300 ms here.
        return m_pIntf->StartServiceThread(&m_Window, NotifyMessage, ErrorMessage, nReadTimeout);
    }

    // Lets the window's event loop deliver posts until count have arrived (or a generous limit).
    void DeliverPosts(std::size_t count)
    {
        const auto limit = Clock::now() + 10s;
        while (m_Posts.size() < count && Clock::now() < limit) {
            // Posts from the service thread arrive only through the event loop; the 2 ms sleeps
            // keep the poll from spinning.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(2ms);
        }
    }

    std::unique_ptr<CCmdMsg> NextInbound()
    {
        std::unique_ptr<CCmdMsg> message;
        // Leaves message null when the inbound queue is empty.
        m_pIntf->GetCmdMsg(message);
        return message;
    }

    // Declared first, so it captures lines for the fixture's whole life.
    LogCapture m_Log;
    // Declared before m_pIntf, whose initializer reads it; members initialize in declaration
    // order.
    std::shared_ptr<DeviceProbe> m_pProbe = std::make_shared<DeviceProbe>();
    std::vector<Post> m_Posts;
    // Constructed before m_pIntf and so destroyed after it: the window outlives the interface that
    // posts to it.
    CQtMessageTarget m_Window{[this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        m_Posts.push_back({message, wParam, lParam});
    }};
    std::unique_ptr<CTestIntf> m_pIntf = std::make_unique<CTestIntf>(m_pProbe);
};

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ---- start and stop ------------------------------------------------------------------------

TEST_F(BaseIntfTest, ThreadThatHonoursTheStopOrderIsStoppedWithoutKill)
{
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadRunning);
    EXPECT_EQ(m_pProbe->openedAdapter, "DEV1") << "no adapter chosen: the first";
    EXPECT_EQ(m_pProbe->readTimeoutMs, 300) << "-1: the class default";

    // false issues a stop order the thread is expected to honour, so no kill is needed.
    EXPECT_EQ(m_pIntf->StopServiceThread(false), 0);
    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStopped);
    EXPECT_TRUE(m_pProbe->runReturned);
    EXPECT_EQ(m_pProbe->closes, 1);
    EXPECT_THAT(m_Log.Messages(StartOp), ElementsAre("I Starting service thread"));
    EXPECT_THAT(m_Log.Messages(StopOp),
                ElementsAre("I Stop order issued...", "I Service thread shutdown complete"));
    EXPECT_THAT(m_Log.Messages(TestThreadName), ElementsAre("I Started successfully", "I Stopped normally"));
}

TEST_F(BaseIntfTest, ThreadThatNeverRunsFailsTheStartAfterAboutTwoSeconds)
{
    m_pProbe->behaviour = Behaviour::NeverRuns;
    const auto start = Clock::now();
    EXPECT_EQ(Start(), -1);
    const long long elapsed = MillisecondsSince(start);
    // Start waits at least 2 s for ThreadRunning; the upper bound allows the kill grace that
    // follows plus 5 s of slack.
    EXPECT_GE(elapsed, 2000);
    EXPECT_LT(elapsed, 2100 + CBaseIntf::KillGrace.count() + 5000);

    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStopped);
    EXPECT_TRUE(m_pProbe->runReturned) << "the thread is gone";
    EXPECT_EQ(m_pProbe->closes, 1) << "the device is closed exactly once";
    EXPECT_THAT(m_Log.Messages(StartOp),
                ElementsAre("I Starting service thread", "E Service thread failed to start; s_eThreadState = 3"));
    // The forced stop while starting kills and succeeds.
    EXPECT_THAT(m_Log.Messages(StopOp), ElementsAre("I Killing service thread...", "I Service thread killed",
                                                    "I Service thread shutdown complete"));
    // Run never entered running, so the thread logged nothing under its own name.
    EXPECT_THAT(m_Log.Messages(TestThreadName), IsEmpty());

    // The class can start again at once.
    m_pProbe->behaviour = Behaviour::Serve;
    EXPECT_EQ(Start(), 0);
}

TEST_F(BaseIntfTest, ThreadThatIgnoresTheStopOrderIsKilled)
{
    m_pProbe->behaviour = Behaviour::IgnoresStop;
    ASSERT_EQ(Start(), 0);
    const auto start = Clock::now();
    // -2 reports a stop that needed a kill; 4100 ms is the least the wait takes before giving up.
    EXPECT_EQ(m_pIntf->StopServiceThread(false), -2);
    EXPECT_GE(MillisecondsSince(start), 4100);

    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStopped);
    EXPECT_TRUE(m_pProbe->runReturned);
    EXPECT_EQ(m_pProbe->closes, 1);
    EXPECT_THAT(m_Log.Messages(StopOp),
                ElementsAre("I Stop order issued...", "E Thread did not recognize the stop order",
                            "I Killing service thread...", "I Service thread killed",
                            "I Service thread shutdown complete"));
}

TEST_F(BaseIntfTest, ForcedStopOfARunningThreadKillsAndSucceeds)
{
    ASSERT_EQ(Start(), 0);
    // true kills at once without a stop order and still reports 0.
    EXPECT_EQ(m_pIntf->StopServiceThread(true), 0);
    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStopped);
    EXPECT_EQ(m_pProbe->closes, 1);
    EXPECT_THAT(m_Log.Messages(StopOp), ElementsAre("I Killing service thread...", "I Service thread killed",
                                                    "I Service thread shutdown complete"));
    EXPECT_THAT(m_Log.Messages(TestThreadName), ElementsAre("I Started successfully")) << "cut off, not stopped";
}

TEST_F(BaseIntfTest, StopRequestsThatFindNothingToStop)
{
    // Returns -3 whether forced or not when the class is already stopped.
    EXPECT_EQ(m_pIntf->StopServiceThread(false), -3);
    EXPECT_EQ(m_pIntf->StopServiceThread(true), -3);
    EXPECT_THAT(m_Log.Messages(StopOp), ElementsAre("E Can't stop service thread; it's already stopped",
                                                    "E Can't stop service thread; it's already stopped"));

    // While starting, only a forced stop acts.
    CTestIntf::ForceState(ThreadStarting);
    EXPECT_EQ(m_pIntf->StopServiceThread(false), -3);
    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStarting);
    EXPECT_THAT(m_Log.Messages(StopOp), Contains("E Request ignored; thread is still starting"));
    EXPECT_EQ(m_pIntf->StopServiceThread(true), 0);
    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStopped);
}

TEST_F(BaseIntfTest, ThreadThatLeftOnItsOwnHasItsDeviceClosedAllTheSame)
{
    m_pProbe->behaviour = Behaviour::LeavesOnItsOwn;
    // It may leave before or after the start has seen it running; either way the start ends the
    // run cleanly.
    const int started = Start();
    // Either result is allowed; the checks that follow hold in both.
    EXPECT_TRUE(started == 0 || started == -1) << started;
    test::WaitUntil([&] { return m_pProbe->runReturned.load(); });
    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStopped);

    if (started == 0) {
        // The thread already set the state to stopped, so the stop finds nothing to do.
        EXPECT_EQ(m_pIntf->StopServiceThread(false), -3) << "already stopped";
    }
    EXPECT_EQ(m_pProbe->closes, 1);
    m_pProbe->behaviour = Behaviour::Serve;
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(m_pIntf->StopServiceThread(false), 0);
    // The restart opened a second session, so the closes count reaches 2.
    EXPECT_EQ(m_pProbe->closes, 2);
}

TEST_F(BaseIntfTest, DeletingARunningInterfaceStopsItsThread)
{
    ASSERT_EQ(Start(), 0);
    m_pIntf.reset();
    EXPECT_EQ(CTestIntf::s_eThreadState.load(), ThreadStopped);
    EXPECT_TRUE(m_pProbe->runReturned);
    EXPECT_EQ(m_pProbe->closes, 1);
}

// A thread stuck in a device call outlives the kill and even its interface; when it comes back
// it must reach nothing of them, and its device closes when it lets go.
TEST_F(BaseIntfTest, ThreadStuckBeyondTheKillReachesNothingWhenItReturns)
{
    m_pProbe->behaviour = Behaviour::StuckInDevice;
    ASSERT_EQ(Start(), 0);
    // The kill returns while the thread is still asleep in Run.
    EXPECT_EQ(m_pIntf->StopServiceThread(true), 0);
    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStopped);
    m_pIntf.reset();
    EXPECT_FALSE(m_pProbe->runReturned) << "the test needs the thread to be still inside";
    EXPECT_EQ(m_pProbe->closes, 0) << "not closed under the thread's feet";

    // A new run of the same class, which the late thread must not disturb.
    auto probe = std::make_shared<DeviceProbe>();
    CTestIntf next(probe);
    AdapterNode* first = nullptr;
    next.BuildAdapterList(first);
    ASSERT_EQ(next.StartServiceThread(&m_Window, NotifyMessage, ErrorMessage, -1), 0);

    // Waits up to 20 s, longer than the stuck thread's sleep of the kill grace plus 1.5 s, for the
    // session to be destroyed.
    test::WaitUntil([&] { return m_pProbe->closes != 0; }, 20s);
    EXPECT_TRUE(m_pProbe->runReturned);
    EXPECT_EQ(m_pProbe->closes, 1) << "closed by the thread when it let go";
    EXPECT_EQ(m_pProbe->lateEnqueueResult, 0) << "cancelled: nothing queued";
    EXPECT_EQ(next.GetThreadState(), ThreadRunning) << "the late thread left the class state alone";
    QCoreApplication::processEvents();
    // The late enqueue sent no post to the window.
    EXPECT_THAT(m_Posts, IsEmpty());
    EXPECT_EQ(next.StopServiceThread(false), 0);
}

// ---- start arguments -------------------------------------------------------------------------

TEST_F(BaseIntfTest, StartRefusesBadArgumentsBeforeOpeningTheDevice)
{
    struct Case {
        const char* what;
        std::vector<const char*> adapters;
        bool window;
        int nReadTimeout;
        int result;
        const char* logLine;
    };
    // Every case fails before OpenSession, so openedAdapter stays empty through all of them.
    // Accepted time-outs run from 1 to 10000, and -1 means the default.
    const Case cases[] = {
        {"no adapters", {}, true, -1, -9, "E No adapters available"},
        {"adapter refused by the class", {"BAD"}, true, -1, -9, "E Illegal adapter name: BAD"},
        {"no window", {"DEV1"}, false, -1, -8, "E Null window handle passed"},
        {"time-out 0", {"DEV1"}, true, 0, -7, "E Bad parameter: nReadTimeout = 0 (must be: 0 < timeout <= 10000)"},
        {"time-out 10001", {"DEV1"}, true, 10001, -7,
         "E Bad parameter: nReadTimeout = 10001 (must be: 0 < timeout <= 10000)"},
        {"time-out -2", {"DEV1"}, true, -2, -7, "E Bad parameter: nReadTimeout = -2 (must be: 0 < timeout <= 10000)"},
    };
    for (const Case& c : cases) {
        m_pIntf->SetAdapterNames(c.adapters);
        AdapterNode* first = nullptr;
        // Rebuilds so the case's adapter names take effect.
        m_pIntf->BuildAdapterList(first);
        EXPECT_EQ(m_pIntf->StartServiceThread(c.window ? &m_Window : nullptr, NotifyMessage, ErrorMessage,
                                              c.nReadTimeout),
                  c.result)
            << c.what;
        EXPECT_THAT(m_Log.Messages(StartOp), Contains(c.logLine)) << c.what;
        EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStopped) << c.what;
    }
    EXPECT_TRUE(m_pProbe->openedAdapter.empty());
}

TEST_F(BaseIntfTest, ReadTimeOutOfTenSecondsIsAccepted)
{
    ASSERT_EQ(Start(10000), 0);
    EXPECT_EQ(m_pProbe->readTimeoutMs, 10000);
}

TEST_F(BaseIntfTest, StartWhileNotStoppedIsRefused)
{
    ASSERT_EQ(Start(), 0);
    // -10 refuses a start while the thread runs; the log prints the state as 4.
    EXPECT_EQ(Start(), -10);
    EXPECT_THAT(m_Log.Messages(StartOp),
                Contains("E Can't start service thread; it's not stopped; s_eThreadState = 4"));
    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadRunning);
}

TEST_F(BaseIntfTest, DeviceThatCannotBeOpenedLeavesTheClassStopped)
{
    m_pProbe->failOpen = true;
    EXPECT_EQ(Start(), -5);
    EXPECT_EQ(m_pIntf->GetThreadState(), ThreadStopped);
    EXPECT_THAT(m_Log.Messages(StartOp), Not(Contains("I Starting service thread")));
}

TEST_F(BaseIntfTest, StartEmptiesBothQueuesFirst)
{
    const Bytes stale = {0x00, 0xAB, 0x00, 0x01, 0x00, 0x00};
    // Queued directly before any thread exists; the start must purge them.
    m_pIntf->EnqueueInboundMsg(TestCard(), TestHost(), stale, {}, true);
    m_pIntf->EnqueueInboundMsg(TestCard(), TestHost(), stale, {}, true);
    m_pIntf->SendRawMsg(TestCard(), stale);

    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(NextInbound(), nullptr);
    // The start freed two inbound messages and one outbound message.
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Inbound::Purge"), ElementsAre("I Freed 2 messages"));
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Outbound::Purge"), ElementsAre("I Freed 1 messages"));
    m_pIntf->StopServiceThread(false);
    EXPECT_TRUE(m_pProbe->Written().empty()) << "nothing stale was sent";
}

// ---- adapters --------------------------------------------------------------------------------

TEST_F(BaseIntfTest, CurrentAdapterMustComeFromTheList)
{
    AdapterNode* first = m_pIntf->GetAdapterList();
    ASSERT_NE(first, nullptr);
    AdapterNode* second = first->next.get();
    ASSERT_NE(second, nullptr);

    EXPECT_EQ(m_pIntf->SetCurrentAdapter(second), 0);
    EXPECT_EQ(m_pIntf->GetCurrentAdapter(), second);

    AdapterNode stranger;
    // An adapter that is not in the list returns -1, clears the current adapter and logs one line.
    EXPECT_EQ(m_pIntf->SetCurrentAdapter(&stranger), -1);
    EXPECT_EQ(m_pIntf->GetCurrentAdapter(), nullptr);
    EXPECT_EQ(m_Log.Messages("CTestIntf::SetCurrentAdapter").size(), 1u);

    EXPECT_EQ(m_pIntf->SetCurrentAdapter(nullptr), 0);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(m_pProbe->openedAdapter, "DEV1") << "a refused adapter leaves the first to be used";
    m_pIntf->StopServiceThread(false);

    m_pIntf->SetCurrentAdapter(second);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(m_pProbe->openedAdapter, "DEV2");
}

TEST_F(BaseIntfTest, RebuildingTheListForgetsTheCurrentAdapter)
{
    m_pIntf->SetCurrentAdapter(m_pIntf->GetAdapterList()->next.get());
    AdapterNode* first = nullptr;
    m_pIntf->BuildAdapterList(first);
    EXPECT_EQ(m_pIntf->GetCurrentAdapter(), nullptr);
    EXPECT_EQ(first->name, "DEV1");
    EXPECT_EQ(first->description, "Test device DEV1");
}

// ---- messages --------------------------------------------------------------------------------

TEST_F(BaseIntfTest, SendCmdMsgTakesPayloadsUpToTheBuildBuffer)
{
    struct Case {
        std::size_t payload;
        int result;
    };
    // 2042 + 6 header bytes = 2048 fits; 2043 gives 2049, one byte too many. 65535 still fails
    // rather than wrapping.
    for (const Case c : {Case{2042, 1}, Case{2043, -5}, Case{65535, -5}}) {
        const Bytes payload(c.payload, 0x5A);
        EXPECT_EQ(m_pIntf->SendCmdMsg(TestCard(), WNMP_SETCFG, 7, payload), c.result) << c.payload;
    }
    EXPECT_THAT(m_Log.Messages("CBASEIntf::SendCmdMsg"),
                ElementsAre("W Outbound message too big for buffer, usLen = 2043, total len = 2049",
                            "W Outbound message too big for buffer, usLen = 65535, total len = 65541"));
}

TEST_F(BaseIntfTest, SendExtCmdMsgTakesDataUpToTheBuildBuffer)
{
    struct Case {
        std::size_t data;
        int result;
    };
    // 65535 data bytes would announce a payload length of 1 in 16 bits; the size check must not
    // be fooled by that.
    for (const Case c : {Case{2040, 1}, Case{2041, -5}, Case{65534, -5}, Case{65535, -5}}) {
        // The overhead here is 8 bytes: 2040 + 8 = 2048 fits, while 2041 makes 2049.
        const Bytes data(c.data, 0x5A);
        EXPECT_EQ(m_pIntf->SendExtCmdMsg(TestCard(), EXT_WNMP_SETCFG, 7, data), c.result) << c.data;
    }
    EXPECT_THAT(m_Log.Messages("CBaseIntf::SendExtCmdMsg"),
                Contains("W Outbound message too big for buffer, usLen = 2041, total len = 2049"));
}

// The whole road of a command: queued by the window, sent by the service thread, echoed back
// without a log line, announced by a post, and read back by the window.
TEST_F(BaseIntfTest, SentCommandIsEchoedToTheWindowOnce)
{
    ASSERT_EQ(Start(), 0);
    const Bytes data = {0x11, 0x22};
    ASSERT_EQ(m_pIntf->SendExtCmdMsg(TestCard(), EXT_WNMP_REQCFG, 0x1234, data), 1);
    DeliverPosts(1);

    // Ten bytes: the sequence 0x1234 sits in bytes 2–3, the value 4 in bytes 4–5 counts the last
    // four bytes, and the data 11 22 ends the message.
    const Bytes expected = {0x00, 0xB2, 0x12, 0x34, 0x00, 0x04, 0x00, 0xA0, 0x11, 0x22};
    EXPECT_THAT(m_pProbe->Written(), ElementsAre(expected));
    // wParam 1 matches the single message now in the inbound queue, the echo.
    EXPECT_THAT(m_Posts, ElementsAre(Post{NotifyMessage, 1, 0}));
    std::unique_ptr<CCmdMsg> echo = NextInbound();
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(Bytes(echo->Bytes().begin(), echo->Bytes().end()), expected);
    EXPECT_EQ(echo->Source(), TestHost()) << "every message the program sends comes from the host";
    EXPECT_EQ(echo->Destination(), TestCard());
    EXPECT_FALSE(echo->HasRoutingField());
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Outbound::Enqueue"),
                ElementsAre("I Sending 10 byte message to {PCMCIA/C}"));
    // The echo is queued with logging off, unlike received messages.
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Inbound::Enqueue"), IsEmpty()) << "the echo is not logged";
    EXPECT_THAT(m_Log.Messages("CBaseIntf::EnqueueInboundMsg"), IsEmpty());
}

TEST_F(BaseIntfTest, ReceivedMessagesAreQueuedLoggedAndAnnouncedInOrder)
{
    ASSERT_EQ(Start(), 0);
    const Bytes first = {0x00, 0xAB, 0x00, 0x01, 0x00, 0x01, 0x42};
    const Bytes second = {0x00, 0xA8, 0x00, 0x02, 0x00, 0x00};
    m_pProbe->Receive(first);
    m_pProbe->Receive(second);
    DeliverPosts(2);

    // Posts arrive in order, with wParam 1 and then 2, one for each queued message.
    EXPECT_THAT(m_Posts, ElementsAre(Post{NotifyMessage, 1, 0}, Post{NotifyMessage, 2, 0}));
    std::unique_ptr<CCmdMsg> message = NextInbound();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Bytes(message->Bytes().begin(), message->Bytes().end()), first);
    EXPECT_EQ(message->Source().Text(), "{PCMCIA/C}");
    ASSERT_NE(NextInbound(), nullptr);
    EXPECT_EQ(NextInbound(), nullptr);

    const std::vector<std::string> lines = m_Log.Messages("CBaseIntf::EnqueueInboundMsg");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "I Queueing msg - {PCMCIA/C} -> <SerDirect/H3> (without RIF)");
    // A hex dump line follows the queueing line, starting at offset 0000.
    EXPECT_THAT(lines, Contains(::testing::StartsWith("D 0000: 00 ab 00 01 00 01 42")));
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Inbound::Enqueue"),
                ElementsAre("I Receiving 7 byte message from {PCMCIA/C}", "I Receiving 6 byte message from {PCMCIA/C}"));
}

TEST_F(BaseIntfTest, MessageTheInboundQueueRefusesIsLoggedAndNotAnnounced)
{
    // A one-slot inbound queue: the first message fills it, and the second is refused because the
    // test never reads the first.
    m_pIntf = std::make_unique<CTestIntf>(m_pProbe, 1);
    AdapterNode* first = nullptr;
    m_pIntf->BuildAdapterList(first);
    ASSERT_EQ(Start(), 0);
    m_pProbe->Receive({0x00, 0xAB, 0x00, 0x01, 0x00, 0x00});
    m_pProbe->Receive({0x00, 0xAB, 0x00, 0x02, 0x00, 0x00});
    DeliverPosts(1);
    // The refusal is logged by the service thread after the post, so the test waits for the
    // thread's second line.
    test::WaitUntil([&] { return m_Log.Messages(TestThreadName).size() >= 2; });

    EXPECT_THAT(m_Log.Messages(TestThreadName), Contains("E EnqueueInboundMsg() failed, rc = -1"));
    QCoreApplication::processEvents();
    // Only the accepted message was announced.
    EXPECT_THAT(m_Posts, ElementsAre(Post{NotifyMessage, 1, 0}));
}

TEST_F(BaseIntfTest, RoutingFieldTravelsWithTheReceivedMessage)
{
    const Bytes message = {0x00, 0xA8, 0x00, 0x02, 0x00, 0x00};
    const Bytes routing = {0x84, 0x30, 0x12, 0x34, 0x99};
    CCommId card;
    card.SetNetwork({0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56}, RoleCard);
    // Enqueued directly with logging on; the result is the new count, 1.
    EXPECT_EQ(m_pIntf->EnqueueInboundMsg(card, TestHost(), message, routing, false), 1);

    std::unique_ptr<CCmdMsg> received = NextInbound();
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(received->HasRoutingField());
    // Five bytes are compared, and the fifth reads 0 even though 0x99 was passed.
    EXPECT_EQ(Bytes(received->RoutingField().begin(), received->RoutingField().begin() + 5),
              (Bytes{0x84, 0x30, 0x12, 0x34, 0x00}));
    const std::vector<std::string> lines = m_Log.Messages("CBaseIntf::EnqueueInboundMsg");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "I Queueing msg - {02:5A:C1:12:34:56} -> <SerDirect/H3> (with RIF)");
    EXPECT_THAT(lines, Contains(::testing::StartsWith("D 0000: 84 30 12 34 ")));
}

TEST_F(BaseIntfTest, FullOutboundQueueRefusesAndFreesTheMessage)
{
    const Bytes message = {0x00, 0xA7, 0x00, 0x01, 0x00, 0x00};
    // Each accepted send returns the new count, from 1 up to DefaultCapacity.
    for (int i = 1; i <= CCmdMsgQueue::DefaultCapacity; ++i)
        ASSERT_EQ(m_pIntf->SendRawMsg(TestCard(), message), i);
    EXPECT_EQ(m_pIntf->SendRawMsg(TestCard(), message), -1);
    EXPECT_THAT(m_Log.Messages("CCmdMsgQueue/Outbound::Enqueue"), Contains("W Output queue full"));
}

} // namespace
} // namespace kolvra
