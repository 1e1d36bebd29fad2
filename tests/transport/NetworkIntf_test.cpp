/*
 * Drives CNetworkIntf through a FakePacketDriver, so adapter listing, start and stop, receiving
 * and sending are checked without a network. A test adds adapters to the fake, calls
 * BuildAdapterList and starts the service thread with a RecordingMessageTarget that records notify
 * and error posts. It then feeds frames or sends messages and reads the queue with GetCmdMsg. The
 * log capture and the driver's counters of open adapters, opens and sent frames show the side
 * effects. Settings and process options are shared state, so SetUp and TearDown reset them around
 * each test.
 */
#include "transport/NetworkIntf.h"

#include "app/Options.h"
#include "platform/MessageTarget.h"
#include "protocol/Wnmp.h"
#include "support/FakePacketDriver.h"
#include "support/LogCapture.h"
#include "support/RecordingMessageTarget.h"
#include "support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using test::FakeAdapterSetup;
using test::FakePacketDriver;
using test::LogCapture;
using test::PacketCall;
using test::RecordingMessageTarget;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Bytes = std::vector<std::uint8_t>;

// The thread posts these to the target: the first when a message is queued, the second when the
// thread fails.
constexpr std::uint32_t NotifyMessage = WM_USER + 1;
constexpr std::uint32_t ErrorMessage = WM_USER + 2;
constexpr int FastReadTimeout = 20;
constexpr const char* BuildOp = "CNetworkIntf::BuildAdapterList";
constexpr const char* StartOp = "CNetworkIntf::StartServiceThread";
constexpr const char* ThreadOp = "NetServiceThread";

const MacAddress HostAddress = {0x00, 0xA0, 0xC9, 0x01, 0x02, 0x03};
const MacAddress CardAddress = {0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56};
const Bytes StatusQuery = {0x00, 0xA7, 0x00, 0x01, 0x00, 0x00};
const Bytes StatusReply = {0x00, 0xA8, 0x00, 0x01, 0x00, 0x03, 0x11, 0x22, 0x33};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Address(const MacAddress& address)
{
    return Bytes(address.begin(), address.end());
}

// Addresses, then two type bytes, then the message, with no length field and no SNAP header. The
// default type is the one the interface accepts as WNMP.
Bytes EthernetIIFrame(const Bytes& message, Bytes type = {0x88, 0xB5})
{
    return Concat({Address(HostAddress), Address(CardAddress), type, message});
}

Bytes SnapFrame(const Bytes& message)
{
    // The length counts the 8-byte SNAP header plus the message. For the 9-byte StatusReply this
    // is 17, written high byte first as 0x00, 0x11.
    const std::size_t length = message.size() + 8;
    return Concat({Address(HostAddress), Address(CardAddress),
                   {std::uint8_t(length >> 8), std::uint8_t(length)},
                   {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0xB5}, message});
}

std::vector<Bytes> Messages(CNetworkIntf& intf)
{
    std::vector<Bytes> messages;
    std::unique_ptr<CCmdMsg> message;
    // Reads until GetCmdMsg fails or hands back nothing. The reset leaves message null before each
    // call, so a read that finds nothing cannot return the previous message again.
    while (intf.GetCmdMsg(message) >= 0 && message) {
        messages.emplace_back(message->Bytes().begin(), message->Bytes().end());
        message.reset();
    }
    return messages;
}

bool WaitForState(EThreadState state, std::chrono::milliseconds limit = 10s)
{
    // Reads the static state directly, because a thread that ends on its own changes it without
    // any call from the test.
    return test::WaitUntil([state] { return CNetworkIntf::s_eThreadState.load() == state; }, limit);
}

class NetworkIntfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Promiscuous mode off and standard framing on, so a SetConfig from an earlier test does
        // not carry over.
        CNetworkIntf::SetConfig(false, true);
        Options() = ProcessOptions{};
    }

    void TearDown() override { Options() = ProcessOptions{}; }

    void AddAdapter(const std::string& name, const std::string& description,
                    PacketLinkType type = PacketLinkType::Ethernet)
    {
        m_pDriver->AddAdapter({name, description, type, HostAddress});
    }

    int Start(int readTimeout = FastReadTimeout)
    {
        return m_Intf.StartServiceThread(&m_Target, NotifyMessage, ErrorMessage, readTimeout);
    }

    // A running interface on one adapter of the given medium.
    void StartOn(PacketLinkType type)
    {
        AddAdapter("nic0", "Test adapter", type);
        AdapterNode* first = nullptr;
        ASSERT_EQ(m_Intf.BuildAdapterList(first), 0);
        ASSERT_EQ(Start(), 0);
    }

    std::vector<std::string> ListedNames() const
    {
        std::vector<std::string> names;
        for (AdapterNode* node = m_Intf.GetAdapterList(); node; node = node->next.get())
            names.push_back(node->name);
        return names;
    }

    LogCapture m_Log;
    std::shared_ptr<FakePacketDriver> m_pDriver = std::make_shared<FakePacketDriver>();
    RecordingMessageTarget m_Target;
    // Declared last, so it is built after the driver it takes and destroyed before the target and
    // log it reports to.
    CNetworkIntf m_Intf{m_pDriver};
};

// ---- settings -----------------------------------------------------------------------------

TEST_F(NetworkIntfTest, SetConfigStoresWhatIsGivenAndLogsBoth)
{
    struct Case {
        std::optional<bool> promiscuous, standard;
        bool expectPromiscuous, expectStandard;
    };
    // A nullopt leaves that setting as the earlier case left it. The second case keeps promiscuous
    // mode on from the first, and the third keeps both values from the second.
    const Case cases[] = {
        {true, std::nullopt, true, true},
        {std::nullopt, false, true, false},
        {std::nullopt, std::nullopt, true, false},
        {false, true, false, true},
    };
    for (const Case& c : cases) {
        CNetworkIntf::SetConfig(c.promiscuous, c.standard);
        // Starting each output at the opposite of the expected value proves GetConfig writes both
        // of them.
        bool promiscuous = !c.expectPromiscuous;
        bool standard = !c.expectStandard;
        CNetworkIntf::GetConfig(promiscuous, standard);
        EXPECT_EQ(promiscuous, c.expectPromiscuous);
        EXPECT_EQ(standard, c.expectStandard);
    }
    EXPECT_THAT(m_Log.Messages("CNetworkIntf::SetConfig"),
                Contains("I UsePromiscuousMode  = Enabled"));
    EXPECT_THAT(m_Log.Messages("CNetworkIntf::SetConfig"),
                Contains("I UseStandardEthernet = Disabled"));
    EXPECT_EQ(m_Intf.GetReplyTimeout(10, 200, 1000), 1500);
}

// ---- adapter list -------------------------------------------------------------------------

TEST_F(NetworkIntfTest, ExcludesWanPppAndUnknownAdaptersCaseSensitively)
{
    struct Case {
        const char* name;
        const char* description;
        bool kept;
    };
    // Matching is case-sensitive and looks at both name and description. WAN, wan, PPP, Unknown
    // and UNKNOWN, including inside NdisWan or PPPoE0, drop the adapter. wAN, lower-case ppp and
    // lower-case unknown pass.
    const Case cases[] = {
        {"eth0", "Intel PRO/1000 MT", true},
        {"nic1", "NdisWan Adapter", false},
        {"nic2", "Remote WAN link", false},
        {"nic3", "sync wan card", false},
        {"wan0", "Ethernet adapter", false},
        {"NdisWanIp", "Ethernet adapter", false},
        {"PPPoE0", "Ethernet adapter", false},
        {"nic4", "Generic PPP dial-up", false},
        {"nic5", "Unknown adapter", false},
        {"nic6", "UNKNOWN", false},
        {"nic7", "Wireless wAN bridge", true},
        {"ppp0", "lower-case ppp link", true},
        {"unknown0", "Ethernet adapter", true},
    };
    std::vector<std::string> kept;
    for (const Case& c : cases) {
        AddAdapter(c.name, c.description);
        if (c.kept)
            kept.push_back(c.name);
    }
    AdapterNode* first = nullptr;
    ASSERT_EQ(m_Intf.BuildAdapterList(first), 0);
    // The out parameter and GetAdapterList return the same head, and the kept adapters stay in the
    // order the driver listed them.
    EXPECT_EQ(first, m_Intf.GetAdapterList());
    EXPECT_EQ(ListedNames(), kept);
    const std::vector<std::string> lines = m_Log.Messages(BuildOp);
    EXPECT_THAT(lines, Contains("I Removing excluded NIC: nic1 = \"NdisWan Adapter\""));
    EXPECT_THAT(lines, Contains("I Removing excluded NIC: PPPoE0 = \"Ethernet adapter\""));
    EXPECT_THAT(lines, Contains("I Found NIC: nic7 = \"Wireless wAN bridge\" (Ethernet)"));
    // An excluded adapter gets a removal line only, never a found line.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Found NIC: nic1"))));
    EXPECT_EQ(m_pDriver->OpenAdapters(), 0) << "every adapter is closed after identification";
}

TEST_F(NetworkIntfTest, MarksTokenRingAdapters)
{
    AddAdapter("tr0", "IBM Token Ring adapter", PacketLinkType::TokenRing);
    AddAdapter("eth0", "Ethernet adapter");
    AdapterNode* first = nullptr;
    ASSERT_EQ(m_Intf.BuildAdapterList(first), 0);
    ASSERT_TRUE(first && first->next);
    // tokenRing is 1 for the Token Ring link type and 0 for Ethernet, and the list keeps tr0 ahead
    // of eth0.
    EXPECT_EQ(first->tokenRing, 1);
    EXPECT_EQ(first->next->tokenRing, 0);
    EXPECT_THAT(m_Log.Messages(BuildOp),
                Contains("I Found NIC: tr0 = \"IBM Token Ring adapter\" (Token Ring)"));
}

TEST_F(NetworkIntfTest, AdapterListFailuresLeaveNoList)
{
    struct Case {
        std::optional<PacketCall> failing;
        bool adapters;
        const char* errorLine;
    };
    // Each failing call makes BuildAdapterList return -2 and keep no list, though a second good
    // adapter is present. An empty adapter list from the driver is reported by its own line.
    const Case cases[] = {
        {PacketCall::GetAdapterList, true, "E PacketGetAdapterNamess() failed"},
        {std::nullopt, false, "E PacketGetAdapterNamess() returned an empty string"},
        {PacketCall::OpenAdapter, true, "E Unable to open the driver, error code = 0x0000001f"},
        {PacketCall::GetLinkType, true, "E Unable to identify network adapter type"},
    };
    for (const Case& c : cases) {
        auto driver = std::make_shared<FakePacketDriver>();
        if (c.adapters) {
            driver->AddAdapter({"eth0", "first", PacketLinkType::Ethernet, HostAddress});
            driver->AddAdapter({"eth1", "second", PacketLinkType::Ethernet, HostAddress});
        }
        if (c.failing)
            driver->Fail(*c.failing, 1);
        CNetworkIntf intf(driver);
        // Starts as a non-null value, so the check below proves the failure path writes nullptr
        // rather than leaving first alone.
        AdapterNode* first = reinterpret_cast<AdapterNode*>(1);
        EXPECT_EQ(intf.BuildAdapterList(first), -2) << c.errorLine;
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(intf.GetAdapterList(), nullptr);
        // Any adapter opened before the failure has been closed again.
        EXPECT_EQ(driver->OpenAdapters(), 0);
        EXPECT_THAT(m_Log.Messages(BuildOp), Contains(c.errorLine));
    }
}

TEST_F(NetworkIntfTest, OpenFailureSaysWhyInPlainWords)
{
    AddAdapter("eth0", "Ethernet adapter");
    m_pDriver->Fail(PacketCall::OpenAdapter, -1,
                    {-8, "eth0: no permission; needs root or cap_net_raw,cap_net_admin", true});
    AdapterNode* first = nullptr;
    EXPECT_EQ(m_Intf.BuildAdapterList(first), -2);
    EXPECT_THAT(m_Log.Messages(BuildOp),
                ElementsAre("E Unable to open the driver, error code = 0xfffffff8",
                            "E eth0: no permission; needs root or cap_net_raw,cap_net_admin"));
}

// ---- start and stop -----------------------------------------------------------------------

TEST_F(NetworkIntfTest, StartOpensTheAdapterAsConfiguredAndTakesItsAddress)
{
    CNetworkIntf::SetConfig(true, std::nullopt);
    AddAdapter("eth0", "Ethernet adapter");
    AdapterNode* first = nullptr;
    ASSERT_EQ(m_Intf.BuildAdapterList(first), 0);
    // A read timeout of -1 reaches the driver as 500 ms, as the check below shows.
    ASSERT_EQ(Start(-1), 0);
    EXPECT_EQ(m_pDriver->LastOpenedName(), "eth0");
    EXPECT_TRUE(m_pDriver->LastOpenOptions().promiscuous);
    // 0x100000 is 1048576 bytes. The send buffer of 2048 bytes is the frame size that the oversize
    // checks in the send tests are measured against.
    EXPECT_EQ(m_pDriver->LastOpenOptions().bufferBytes, 0x100000u);
    EXPECT_EQ(m_pDriver->LastOpenOptions().readTimeoutMs, 500);
    EXPECT_EQ(m_pDriver->ReceiveBufferBytes(), 524288u);
    EXPECT_EQ(m_pDriver->SendBufferBytes(), 2048u);
    CCommId host;
    host.SetNetwork(HostAddress, RoleHost);
    // The host id is the adapter's permanent address with the host role, read back through
    // CBaseIntf.
    EXPECT_EQ(CBaseIntf::GetHostCommId(), host);
    const std::vector<std::string> lines = m_Log.Messages(StartOp);
    EXPECT_THAT(lines, Contains("I Initializing network interface on Ethernet device eth0 (Ethernet adapter)"));
    EXPECT_THAT(lines, Contains("I MAC address of selected adapter = <00:A0:C9:01:02:03>"));
    EXPECT_THAT(m_Log.Messages(ThreadOp), Contains("I Started successfully"));

    EXPECT_EQ(m_Intf.StopServiceThread(false), 0);
    // Stopping closes the adapter opened at start.
    EXPECT_EQ(m_pDriver->OpenAdapters(), 0);
    EXPECT_THAT(m_Log.Messages(ThreadOp), Contains("I Stopped normally"));
}

TEST_F(NetworkIntfTest, StartFailuresCloseEverythingAgain)
{
    struct Case {
        PacketCall failing;
        int expected;
        const char* errorLine;
    };
    // The return code names the failing step: -5 for opening the adapter, -4 for allocating either
    // packet buffer, and -3 for reading the permanent address.
    const Case cases[] = {
        {PacketCall::OpenAdapter, -5, "E Unable to open the driver, error code = 0x0000001f"},
        {PacketCall::AllocateReceiveBuffer, -4, "E Error, failed to allocate the inbound LPPACKET structure."},
        {PacketCall::AllocateSendBuffer, -4, "E Error, failed to allocate the outbound LPPACKET structure."},
        {PacketCall::GetPermanentAddress, -3, "E PacketRequest() failed"},
    };
    AddAdapter("eth0", "Ethernet adapter");
    AdapterNode* first = nullptr;
    ASSERT_EQ(m_Intf.BuildAdapterList(first), 0);
    for (const Case& c : cases) {
        // Arms only this case's failure. The start after the loop succeeding shows that none of
        // these failures stays armed.
        m_pDriver->Fail(c.failing, 1);
        EXPECT_EQ(Start(), c.expected) << c.errorLine;
        EXPECT_THAT(m_Log.Messages(StartOp), Contains(c.errorLine));
        EXPECT_EQ(m_pDriver->OpenAdapters(), 0) << c.errorLine;
        EXPECT_EQ(m_Intf.GetThreadState(), ThreadStopped);
    }
    // Nothing was left half-open: the next start works.
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(m_Intf.StopServiceThread(false), 0);
}

// ---- receiving ----------------------------------------------------------------------------

TEST_F(NetworkIntfTest, QueuesWnmpFramesOfBothEthernetLayoutsAndIgnoresOtherTypes)
{
    // Raw logging is on so the test can count every frame the thread saw, not only those it
    // queued.
    Options().LogRawPackets = true;
    StartOn(PacketLinkType::Ethernet);
    Bytes padded = EthernetIIFrame(StatusQuery);
    // The padding up to the 60-byte minimum must not appear in the queued message, which stays six
    // bytes.
    padded.resize(60, 0); // a short frame padded on the wire
    // Five frames: WNMP in Ethernet II, the same query under another type field, WNMP in SNAP, the
    // padded query and a two-byte runt. Only the first, third and fourth are queued, in arrival
    // order.
    m_pDriver->FeedFrames({EthernetIIFrame(StatusReply), EthernetIIFrame(StatusQuery, {0x08, 0x00}),
                           SnapFrame(StatusReply), padded, Bytes{0xFF, 0xFF}});
    const auto notified = m_Target.WaitFor(NotifyMessage, 3);
    ASSERT_EQ(notified.size(), 3u);
    // wParam carries the number of queued messages at the time of posting, 3 after the third
    // queued frame.
    EXPECT_EQ(notified[2].wParam, 3u);
    EXPECT_EQ(Messages(m_Intf), (std::vector<Bytes>{StatusReply, StatusReply, StatusQuery}));
    EXPECT_EQ(m_Intf.StopServiceThread(false), 0);

    // Every frame is dumped raw; only the three WNMP frames are queued.
    const std::vector<std::string> raw = m_Log.Messages("NetServiceThread/InboundRaw");
    EXPECT_EQ(std::count_if(raw.begin(), raw.end(),
                            [](const std::string& line) { return line.rfind("D ----:", 0) == 0; }),
              5);
    const std::string queued = "I Queueing msg - {02:5A:C1:12:34:56} -> <00:A0:C9:01:02:03> (without RIF)";
    EXPECT_THAT(m_Log.Messages("CBaseIntf::EnqueueInboundMsg"), Contains(queued));
}

TEST_F(NetworkIntfTest, QueuedMessagesCarryTheCardAndHostCommIds)
{
    StartOn(PacketLinkType::Ethernet);
    m_pDriver->FeedFrames({EthernetIIFrame(StatusReply)});
    m_Target.WaitFor(NotifyMessage, 1);
    std::unique_ptr<CCmdMsg> message;
    ASSERT_GE(m_Intf.GetCmdMsg(message), 0);
    ASSERT_TRUE(message);
    CCommId card;
    // Both ends are network ids: the frame's source address with the card role, and the adapter
    // address with the host role.
    card.SetNetwork(CardAddress, RoleCard);
    CCommId host;
    host.SetNetwork(HostAddress, RoleHost);
    EXPECT_EQ(message->Source(), card);
    EXPECT_EQ(message->Destination(), host);
    EXPECT_FALSE(message->HasRoutingField());
}

// The card's status reply on a Token Ring with the routing field {0x02, 0x30}: the card's address
// goes on the ring bit-reversed, with the routing bit set in its first byte.
Bytes TokenRingReplyWithRoutingField()
{
    // 0x40 is 0x02 bit-reversed, and the added 0x80 is the routing bit that tells the receiver a
    // routing field follows.
    const Bytes sourceOnRing = {0x40 | 0x80, 0x5A, 0x83, 0x48, 0x2C, 0x6A};
    const Bytes routingField = {0x02, 0x30};
    return Concat({{0x10, 0x40}, Address(HostAddress), sourceOnRing, routingField,
                   {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0xB5}, StatusReply});
}

TEST_F(NetworkIntfTest, TokenRingFrameWithRoutingFieldIsQueuedWithIt)
{
    StartOn(PacketLinkType::TokenRing);
    m_pDriver->FeedFrames({TokenRingReplyWithRoutingField()});
    m_Target.WaitFor(NotifyMessage, 1);
    std::unique_ptr<CCmdMsg> message;
    ASSERT_GE(m_Intf.GetCmdMsg(message), 0);
    ASSERT_TRUE(message);
    EXPECT_EQ(Bytes(message->Bytes().begin(), message->Bytes().end()), StatusReply);
    // The source comes back in normal bit order with the routing bit cleared.
    EXPECT_EQ(message->Source().Address(), CardAddress);
    ASSERT_TRUE(message->HasRoutingField());
    // The first byte 0x02 announces two bytes, so both are stored.
    EXPECT_EQ(message->RoutingField()[0], 0x02);
    EXPECT_EQ(message->RoutingField()[1], 0x30);
    EXPECT_THAT(m_Log.Messages(ThreadOp), Not(Contains(HasSubstr("RIF present"))))
        << "the routing field is logged with raw packet logging only";
}

TEST_F(NetworkIntfTest, RoutingFieldIsLoggedWithRawPacketLogging)
{
    Options().LogRawPackets = true;
    StartOn(PacketLinkType::TokenRing);
    m_pDriver->FeedFrames({TokenRingReplyWithRoutingField()});
    m_Target.WaitFor(NotifyMessage, 1);
    EXPECT_EQ(m_Intf.StopServiceThread(false), 0);
    EXPECT_THAT(m_Log.Messages(ThreadOp), Contains("I RIF present - BI = 0x00, Length = 0x02"));
}

TEST_F(NetworkIntfTest, FullInboundQueueLosesTheSurplusWithAnErrorLine)
{
    StartOn(PacketLinkType::Ethernet);
    // Three frames beyond the queue's capacity, with nothing read in the meantime, so only the
    // surplus is lost.
    std::vector<Bytes> frames(CNetworkIntf::InboundCapacity + 3, EthernetIIFrame(StatusReply));
    m_pDriver->FeedFrames(frames);
    const auto notified = m_Target.WaitFor(NotifyMessage, CNetworkIntf::InboundCapacity);
    EXPECT_EQ(notified.size(), std::size_t(CNetworkIntf::InboundCapacity));
    // The last notification reports a full queue.
    EXPECT_EQ(notified.back().wParam, std::uintptr_t(CNetworkIntf::InboundCapacity));
    EXPECT_EQ(m_Intf.StopServiceThread(false), 0);
    EXPECT_THAT(m_Log.Messages(ThreadOp), Contains("E EnqueueInboundMsg() failed, rc = -1"));
}

TEST_F(NetworkIntfTest, ReceiveFailurePostsTheErrorAndEndsTheThread)
{
    StartOn(PacketLinkType::Ethernet);
    m_pDriver->Fail(PacketCall::Receive, -1, {0x5, "eth0: The interface went down", false});
    const auto errors = m_Target.WaitFor(ErrorMessage, 1);
    ASSERT_EQ(errors.size(), 1u);
    // A receive failure posts wParam 1 and lParam 0. The corrupt-buffer test below uses wParam 2
    // and the check number.
    EXPECT_EQ(errors[0], (RecordingMessageTarget::Posted{ErrorMessage, 1, 0}));
    ASSERT_TRUE(WaitForState(ThreadStopped));
    EXPECT_THAT(m_Log.Messages(ThreadOp), Contains("E WinPCAP PacketReceivePacket() failed"));
    EXPECT_THAT(m_Log.Messages(ThreadOp), Contains("E eth0: The interface went down"));
    // -3 when the thread has already ended on its own. The adapter is closed either way.
    EXPECT_EQ(m_Intf.StopServiceThread(false), -3);
    EXPECT_EQ(m_pDriver->OpenAdapters(), 0);
    // The next start opens the adapter afresh.
    m_pDriver->ClearFailures();
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(m_pDriver->OpensSoFar(), 3); // identification, first start, second start
    EXPECT_EQ(m_Intf.StopServiceThread(false), 0);
}

TEST_F(NetworkIntfTest, CorruptCaptureBufferEndsTheThreadAtOnce)
{
    StartOn(PacketLinkType::Ethernet);
    for (int check = 1; check <= 4; ++check) {
        // Each pass breaks a different one of four checks on a captured batch and then restarts,
        // so after pass n there are n error posts.
        m_pDriver->FeedBrokenBatch(check);
        const auto errors = m_Target.WaitFor(ErrorMessage, std::size_t(check));
        ASSERT_EQ(errors.size(), std::size_t(check));
        EXPECT_EQ(errors.back(), (RecordingMessageTarget::Posted{ErrorMessage, 2, check}));
        ASSERT_TRUE(WaitForState(ThreadStopped, 2s)) << "check " << check;
        const std::string line = "E WinPCAP system corrupted, exiting network service thread! "
                                 "<failed check #" + std::to_string(check) + ">";
        EXPECT_THAT(m_Log.Messages(ThreadOp), Contains(line));
        EXPECT_EQ(m_Intf.StopServiceThread(false), -3);
        EXPECT_EQ(m_pDriver->OpenAdapters(), 0);
        ASSERT_EQ(Start(), 0);
    }
    // No normal stop has been logged yet, since every thread in the loop ended on an error.
    EXPECT_THAT(m_Log.Messages(ThreadOp), Not(Contains("I Stopped normally")));
    EXPECT_EQ(m_Intf.StopServiceThread(false), 0);
}

// ---- sending ------------------------------------------------------------------------------

TEST_F(NetworkIntfTest, FramesOutgoingMessagesForTheMediumAndSetting)
{
    struct Case {
        PacketLinkType type;
        bool standardEthernet;
        Bytes header;
    };
    const Bytes host = Address(HostAddress);
    const Bytes broadcast(6, 0xFF);
    const Bytes snap = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0xB5};
    // Standard Ethernet uses the two type bytes. Without it the header carries the length 0x000E
    // (the 6-byte query plus 8) and the SNAP header. Token Ring starts with two fixed bytes and
    // uses SNAP with no length field, whatever the setting.
    const Case cases[] = {
        {PacketLinkType::Ethernet, true, Concat({broadcast, host, {0x88, 0xB5}})},
        {PacketLinkType::Ethernet, false, Concat({broadcast, host, {0x00, 0x0E}, snap})},
        {PacketLinkType::TokenRing, true, Concat({{0x10, 0x40}, broadcast, host, snap})},
    };
    for (const Case& c : cases) {
        // A fresh driver and interface per case give each medium its own single adapter, and the
        // setting is applied before the list is built.
        auto driver = std::make_shared<FakePacketDriver>();
        driver->AddAdapter({"nic0", "adapter", c.type, HostAddress});
        CNetworkIntf intf(driver);
        CNetworkIntf::SetConfig(std::nullopt, c.standardEthernet);
        AdapterNode* first = nullptr;
        ASSERT_EQ(intf.BuildAdapterList(first), 0);
        RecordingMessageTarget target;
        ASSERT_EQ(intf.StartServiceThread(&target, NotifyMessage, ErrorMessage, FastReadTimeout), 0);
        CCommId everyCard;
        everyCard.SetBroadcast();
        // A successful send returns 1 here.
        ASSERT_EQ(intf.SendCmdMsg(everyCard, WNMP_REQSTATUS, 1, {}), 1);
        ASSERT_TRUE(driver->WaitForSends(1, 5s));
        EXPECT_EQ(driver->SentFrames()[0], Concat({c.header, StatusQuery}));
        target.WaitFor(NotifyMessage, 1);
        EXPECT_EQ(intf.StopServiceThread(false), 0);
    }
}

TEST_F(NetworkIntfTest, TokenRingDestinationGoesOutBitReversed)
{
    StartOn(PacketLinkType::TokenRing);
    CCommId card;
    card.SetNetwork(CardAddress, RoleCard);
    ASSERT_EQ(m_Intf.SendCmdMsg(card, WNMP_REQSTATUS, 1, {}), 1);
    ASSERT_TRUE(m_pDriver->WaitForSends(1, 5s));
    const Bytes frame = m_pDriver->SentFrames()[0];
    // 22 header bytes: the two leading bytes, two 6-byte addresses and the 8-byte SNAP header.
    ASSERT_EQ(frame.size(), StatusQuery.size() + 22);
    // Each byte of 02:5A:C1:12:34:56 goes out bit-reversed, for example 0x02 to 0x40 and 0xC1 to
    // 0x83. Unlike the source in the reply above, the destination carries no routing bit.
    EXPECT_EQ(Bytes(frame.begin() + 2, frame.begin() + 8),
              (Bytes{0x40, 0x5A, 0x83, 0x48, 0x2C, 0x6A}));
    EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 14), Address(HostAddress));
}

TEST_F(NetworkIntfTest, EverySendAttemptIsEchoed)
{
    // Sent-packet logging produces the "Message from ... to" line checked below.
    Options().LogSentPackets = true;
    StartOn(PacketLinkType::Ethernet);
    CCommId card;
    card.SetNetwork(CardAddress, RoleCard);
    ASSERT_EQ(m_Intf.SendCmdMsg(card, WNMP_REQSTATUS, 1, {}), 1);
    m_Target.WaitFor(NotifyMessage, 1);
    // The next send fails inside the driver.
    m_pDriver->Fail(PacketCall::Send, 1);
    ASSERT_GT(m_Intf.SendCmdMsg(card, WNMP_REQSTATUS, 2, {}), 0);
    // Fits no frame: refused before the driver sees it.
    ASSERT_GT(m_Intf.SendCmdMsg(card, WNMP_SETCFG, 3, Bytes(2040, 0x5A)), 0);
    const auto notified = m_Target.WaitFor(NotifyMessage, 3);
    EXPECT_EQ(notified.size(), 3u);
    const std::vector<Bytes> echoed = Messages(m_Intf);
    EXPECT_EQ(m_Intf.StopServiceThread(false), 0);

    // The fake records the first frame and the failed attempt; the oversized message never reaches
    // it.
    EXPECT_EQ(m_pDriver->SentFrames().size(), 2u);
    ASSERT_EQ(echoed.size(), 3u);
    // Sequence 2 appears in bytes 2 and 3 of the echoed query, where StatusQuery holds 1.
    EXPECT_EQ(echoed[1], (Bytes{0x00, 0xA7, 0x00, 0x02, 0x00, 0x00}));
    // The 2040-byte payload plus the 6-byte header makes 2046. Adding the 14-byte Ethernet header
    // gives 2060 bytes, over the 2048-byte send buffer, yet the echo is still queued.
    EXPECT_EQ(echoed[2].size(), 2046u);
    const std::vector<std::string> lines = m_Log.Messages("NetSendOutboundMsg");
    EXPECT_THAT(lines, Contains("E PacketSendPacket() failed!"));
    EXPECT_THAT(lines, Contains("E Message of 2046 bytes does not fit in a 2048-byte frame; not sent"));
    EXPECT_THAT(lines, Contains("I Message from <00:A0:C9:01:02:03> to {02:5A:C1:12:34:56}:"));
    // Echoes are queued without a log line of their own.
    EXPECT_THAT(m_Log.Messages("CBaseIntf::EnqueueInboundMsg"), IsEmpty());
}

} // namespace
} // namespace kolvra
