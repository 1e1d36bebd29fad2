/*
 * Runs the built card simulator program as a child process and talks to it as a host would. It
 * does so over the pty whose path the program prints, over a pty pair's slave end opened as a
 * serial device, and over a veth interface inside a network namespace. Each test is skipped when
 * the program's path was not compiled in. Replies are decoded into a StatusRecord to check that
 * command-line settings reached the card. Each run ends with a stop signal and a check of the exit
 * status.
 */
#include "protocol/StatusRecord.h"
#include "protocol/NetFrame.h"
#include "platform/PacketDriver.h"
#include "support/ChildProcess.h"
#include "support/NetNamespace.h"
#include "support/PtyPair.h"
#include "support/TextHostLine.h"
#include "support/WnmpRequests.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace kolvra {
namespace {

using test::ChildProcess;
using test::TextHostLine;
using Bytes = std::vector<std::uint8_t>;
using test::WnmpRequest;

#ifdef KOLVRA_CARDSIM
// The program's path comes from the build; without it the empty string makes each test skip.
const std::string kCardSim = KOLVRA_CARDSIM;
#else
const std::string kCardSim;
#endif

// Expands to an unbraced if statement, so it must stand as its own statement at the start of a
// test.
#define SKIP_WITHOUT_CARDSIM() \
    if (kCardSim.empty())      \
    GTEST_SKIP() << "kolvra-cardsim is not built (KOLVRA_BUILD_PROGRAMS is off)"

std::vector<std::string> CardSim(std::vector<std::string> args)
{
    // Puts the program path first so the vector is a complete argv for ChildProcess.
    args.insert(args.begin(), kCardSim);
    return args;
}

StatusRecord StatusFrom(const Bytes& reply)
{
    StatusRecord status;
    WnmpBytes payload = WnmpPayload(reply);
    EXPECT_EQ(WnmpCommand(reply), WNMP_SENDSTATUS);
    // The test requires Store to report the full record size, so a payload of any other length
    // fails here.
    EXPECT_EQ(status.Store(payload.data(), payload.size()), int(kStatusRecordSize));
    return status;
}

std::string TemporaryPath(const char* stem)
{
    // The process id keeps the paths of concurrent test runs apart.
    return ::testing::TempDir() + stem + std::to_string(::getpid());
}

std::string FileText(const std::string& path)
{
    // A missing file yields an empty string rather than an error.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CardSim, HelpDocumentsTheOptions)
{
    SKIP_WITHOUT_CARDSIM();
    ChildProcess cardsim(CardSim({"--help"}));
    std::string usage = cardsim.readAll();
    EXPECT_EQ(cardsim.wait(), 0);
    for (const char* option : {"--pty", "--serial", "--net", "--count", "--type", "--firmware", "--mac",
                               "--ip", "--name", "--log"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(CardSim, RefusesBadCommandLines)
{
    SKIP_WITHOUT_CARDSIM();
    const std::vector<std::vector<std::string>> usageErrors = {
        {}, {"--pty", "--net", "eth0"}, {"--pty", "--count", "3"}, {"--pty", "--type", "7"}, {"--frobnicate"}};
    for (const auto& args : usageErrors) {
        ChildProcess cardsim(CardSim(args));
        // Usage errors must exit with status 2, which keeps them apart from the status 1 of a
        // device that cannot be opened.
        EXPECT_EQ(cardsim.wait(), 2) << (args.empty() ? "(none)" : args[0]);
    }
    ChildProcess missingDevice(CardSim({"--serial", "/dev/kolvra-no-such-device"}));
    EXPECT_EQ(missingDevice.wait(), 1);
}

// The card on the pty it prints answers as configured, logs its traffic, and each stop signal
// ends the program cleanly.
TEST(CardSim, ServesACardOnItsPtyUntilStopped)
{
    SKIP_WITHOUT_CARDSIM();
    for (int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignal);
        const std::string logPath = TemporaryPath("cardsim-pty.log");
        // Removes a log left from an earlier run so the checks below see only this run's traffic.
        std::remove(logPath.c_str());
        ChildProcess cardsim(CardSim({"--pty", "--type", "0", "--firmware", "5.01", "--mac", "02:5A:C1:77:66:55",
                                      "--ip", "10.9.8.7", "--name", "FROM-CLI", "--log", logPath}));
        std::string path;
        // The first line the program prints is the path of its pty.
        ASSERT_TRUE(cardsim.readLine(path));
        ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;

        TextHostLine host(path);
        ASSERT_TRUE(host.send(WnmpRequest(WNMP_REQSTATUS, 42)));
        auto reply = host.next();
        ASSERT_TRUE(reply.has_value());
        StatusRecord status = StatusFrom(*reply);
        EXPECT_EQ(status.Get<Status::CardType>(), 0);
        EXPECT_EQ(status.Get<Status::CardMacAddr>(), (MacAddress{0x02, 0x5A, 0xC1, 0x77, 0x66, 0x55}));
        EXPECT_EQ(status.Get<Status::CardIpAddr>(), (Ipv4Address{10, 9, 8, 7}));
        EXPECT_EQ(status.Get<Status::CardName>(), "FROM-CLI");
        FirmwareVersion version;
        status.ReadVersion(version);
        // Firmware 5.01 on the command line comes back from the card as version 5.1.
        EXPECT_EQ(version, (FirmwareVersion{5, 1}));

        ASSERT_TRUE(cardsim.signal(stopSignal));
        // The program must exit with 0 after either signal; the log is read only after it has
        // ended.
        EXPECT_EQ(cardsim.wait(10000), 0);
        const std::string log = FileText(logPath);
        // The log names both directions with the same sequence number: the received A7 request and
        // the A8 status reply, both with 42.
        EXPECT_NE(log.find("Recv WNMP_REQSTATUS (A7) seq 42"), std::string::npos) << log;
        EXPECT_NE(log.find("Send WNMP_SENDSTATUS (A8) seq 42"), std::string::npos) << log;
        std::remove(logPath.c_str());
    }
}

// A pty's slave end stands in for a serial device that the program opens by name.
TEST(CardSim, ServesACardOnASerialDevice)
{
    SKIP_WITHOUT_CARDSIM();
    test::PtyPair line;
    ASSERT_TRUE(line.isOpen()) << line.error();
    ChildProcess cardsim(CardSim({"--serial", line.slavePath(), "--name", "ON-SERIAL"}));
    TextHostLine host(line.masterFd());
    std::optional<Bytes> reply;
    // The program opens the device some time after it started; ask until it answers.
    for (int attempt = 0; attempt < 50 && !reply; ++attempt) {
        // Each attempt uses its own sequence number, and the bounded wait in next keeps a request
        // nobody heard from stalling the loop.
        ASSERT_TRUE(host.send(WnmpRequest(WNMP_REQSTATUS, std::uint16_t(attempt))));
        reply = host.next(200);
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(StatusFrom(*reply).Get<Status::CardName>(), "ON-SERIAL");
    ASSERT_TRUE(cardsim.signal(SIGTERM));
    EXPECT_EQ(cardsim.wait(10000), 0);
}

TEST(CardSim, ServesCardsOnANetworkInterface)
{
    SKIP_WITHOUT_CARDSIM();
    test::NetNamespace ns;
    if (!ns.ok())
        GTEST_SKIP() << ns.error();
    // The prefix runs the program inside the namespace, where the peer end of the veth pair lives.
    std::vector<std::string> argv = ns.execPrefix();
    for (const std::string& arg : CardSim({"--net", ns.peerInterface(), "--count", "3"}))
        argv.push_back(arg);
    ChildProcess cardsim(argv);

    PacketOpenOptions options;
    options.readTimeoutMs = 100;
    auto adapter = SystemPacketDriver()->OpenAdapter(ns.hostInterface(), options);
    ASSERT_TRUE(adapter);
    MacAddress own{};
    adapter->GetPermanentAddress(own);
    Bytes frame(MaxNetFrameSize);
    // A broadcast status request in Ethernet II framing, sent from the host end's own MAC.
    const int length = BuildNetFrame(FrameLayout::EthernetII, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, own,
                                     WnmpRequest(WNMP_REQSTATUS, 1), frame);
    std::set<MacAddress> sources;
    // Until the program has opened the interface, nobody answers; ask again now and then.
    for (int round = 0; round < 50 && sources.size() < 3; ++round) {
        ASSERT_TRUE(adapter->Send(frame.data(), std::size_t(length)));
        const PacketBatch* batch = nullptr;
        // Up to three reads per round; a batch may hold several frames, and only WNMP status
        // replies are counted.
        for (int reads = 0; reads < 3 && adapter->Receive(batch); ++reads) {
            for (const PacketRecord& record : batch->records) {
                ReceivedFrame received;
                if (ParseNetFrame(AdapterMedium::Ethernet, {batch->bytes.data() + record.offset, record.capturedLength},
                                  received) == FrameParse::Wnmp
                    && WnmpCommand(received.message) == WNMP_SENDSTATUS)
                    sources.insert(received.source);
            }
        }
    }
    // With --count 3 and the default first MAC, the cards use MACs ending 01, 02 and 03.
    const std::set<MacAddress> expected = {{0x02, 0x5A, 0xC1, 0, 0, 1}, {0x02, 0x5A, 0xC1, 0, 0, 2},
                                           {0x02, 0x5A, 0xC1, 0, 0, 3}};
    EXPECT_EQ(sources, expected);
    ASSERT_TRUE(cardsim.signal(SIGTERM));
    EXPECT_EQ(cardsim.wait(10000), 0);
}

} // namespace
} // namespace kolvra
