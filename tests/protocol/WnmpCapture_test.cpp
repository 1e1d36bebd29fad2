/*
 * Checks WnmpCapture, which writes sent and received frames and messages to a pcapng file as each
 * one arrives. A small reader here walks the file block by block. It requires each block's length
 * to match at its front and back, and collects interface link types and packet blocks with their
 * comment and flags options. The fixture gives Open a clock that returns m_Now, so timestamps are
 * set by the test. A child process with a file-size limit stands in for a full disk.
 */
#include "protocol/WnmpCapture.h"

#include "protocol/LittleEndian.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <string>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace kolvra;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

using Bytes = std::vector<std::uint8_t>;

const MacAddress Host = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacAddress Broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes DiscoveryQuery = {0x00, 0xA7, 0x00, 0x01, 0x00, 0x00};

// What a reader of the file finds: the blocks must chain by their lengths, front and back.
struct ReadPacket {
    // The packet block's interface index, its timestamp in microseconds, the captured bytes, and
    // its comment and flags options.
    std::uint32_t interface = 0;
    std::uint64_t micros = 0;
    Bytes frame;
    std::string comment;
    std::uint32_t flags = 0;
};

struct ReadCapture {
    bool wellFormed = false;
    std::vector<std::uint16_t> linkTypes;
    std::vector<ReadPacket> packets;
};

Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Walks pcapng options: a 16-bit code and length, then a value padded to four bytes, so a 13-byte
// comment moves on by 20. Code 0 ends the list.
void ReadOptions(const std::uint8_t* at, const std::uint8_t* end, ReadPacket& packet)
{
    while (at + 4 <= end) {
        const std::uint16_t code = LoadLe16(at);
        const std::uint16_t length = LoadLe16(at + 2);
        if (code == 0)
            return;
        if (code == 1)
            packet.comment.assign(reinterpret_cast<const char*>(at + 4), length);
        if (code == 2 && length == 4)
            packet.flags = LoadLe32(at + 4);
        at += 4 + ((length + 3) & ~3);
    }
}

// Reads block type and total length, and stops at the first block whose length is not a multiple
// of four, is under 12, runs past the file or differs from its trailing copy. A section header
// must carry the byte-order magic. Type 1 blocks give link types. Type 6 blocks give the
// interface, the timestamp, the captured length at offset 12 and the data at offset 20.
ReadCapture ReadPcapng(const std::string& path)
{
    const Bytes bytes = FileBytes(path);
    ReadCapture capture;
    std::size_t at = 0;
    while (at + 12 <= bytes.size()) {
        const std::uint32_t type = LoadLe32(&bytes[at]);
        const std::uint32_t length = LoadLe32(&bytes[at + 4]);
        if (length % 4 != 0 || length < 12 || at + length > bytes.size() ||
            LoadLe32(&bytes[at + length - 4]) != length)
            return capture;
        const std::uint8_t* body = &bytes[at + 8];
        if (type == 0x0A0D0D0A && LoadLe32(body) != 0x1A2B3C4D)
            return capture;
        if (type == 1)
            capture.linkTypes.push_back(LoadLe16(body));
        if (type == 6) {
            ReadPacket packet;
            packet.interface = LoadLe32(body);
            // The timestamp is stored as a high and a low 32-bit word.
            packet.micros = (std::uint64_t(LoadLe32(body + 4)) << 32) | LoadLe32(body + 8);
            const std::uint32_t captured = LoadLe32(body + 12);
            packet.frame.assign(body + 20, body + 20 + captured);
            ReadOptions(body + 20 + ((captured + 3) & ~3u), &bytes[at + length - 4], packet);
            capture.packets.push_back(packet);
        }
        at += length;
    }
    // Well formed only when the blocks chain exactly to the end of the file and the file starts
    // with a section header.
    capture.wellFormed = at == bytes.size() && !bytes.empty() && LoadLe32(&bytes[0]) == 0x0A0D0D0A;
    return capture;
}

class WnmpCaptureTest : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return m_Dir.filePath(name).toStdString(); }

    // The clock lambda returns m_Now, so each packet's time follows what the test sets there.
    std::shared_ptr<WnmpCapture> OpenCapture(const std::string& path)
    {
        std::string error;
        auto capture = WnmpCapture::Open(path, error, [this] { return m_Now; });
        EXPECT_TRUE(capture) << error;
        return capture;
    }

    QTemporaryDir m_Dir;
    // 1'700'000'000 seconds after the clock's epoch, so the first packet reads as
    // 1'700'000'000'000'000 microseconds.
    std::chrono::system_clock::time_point m_Now{std::chrono::seconds(1'700'000'000)};
};

// Each packet is in the file as soon as it is given, so a program that dies leaves every
// packet up to its last one: read back while the capture is still open.
TEST_F(WnmpCaptureTest, EveryPacketIsReadableAtOnceWithItsMediumDirectionAndTime)
{
    const std::string path = PathOf("session.pcapng");
    auto capture = OpenCapture(path);
    ASSERT_TRUE(capture);
    Bytes frame(60, 0);
    // 14 header bytes plus the six-byte message gives 20, which BuildNetFrame returns.
    ASSERT_EQ(BuildNetFrame(FrameLayout::EthernetII, Broadcast, Host, DiscoveryQuery, frame), 20);
    capture->Frame(CaptureDirection::Sent, AdapterMedium::Ethernet, frame, "Network");
    m_Now += std::chrono::milliseconds(1500);
    const MacAddress card = {0x00, 0x00, 0x80, 0x04, 0x01, 0x00};
    const MacAddress host = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
    capture->Message(CaptureDirection::Received, host, card, DiscoveryQuery, "PCMCIA");
    // A Token Ring frame adds a second interface, which gives link types 1 and 6 and puts this
    // packet on interface 1.
    capture->Frame(CaptureDirection::Received, AdapterMedium::TokenRing, Bytes(30, 0x11), "Network");

    const ReadCapture read = ReadPcapng(path);
    ASSERT_TRUE(read.wellFormed);
    EXPECT_THAT(read.linkTypes, ElementsAre(1, 6));
    ASSERT_THAT(read.packets, SizeIs(3));
    EXPECT_EQ(read.packets[0].interface, 0u);
    EXPECT_EQ(read.packets[0].frame, frame);
    EXPECT_EQ(read.packets[0].comment, "Network, sent");
    // The comment joins the source label with the direction; the flags are 2 for sent and 1 for
    // received.
    EXPECT_EQ(read.packets[0].flags, 2u);
    EXPECT_EQ(read.packets[0].micros, 1'700'000'000'000'000u);

    // The frame Message builds: the first address given, the second, type 0x88B5, then the message
    // bytes.
    const Bytes expected = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x80, 0x04, 0x01, 0x00,
                            0x88, 0xB5, 0x00, 0xA7, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(read.packets[1].frame, expected);
    EXPECT_EQ(read.packets[1].comment, "PCMCIA, received");
    EXPECT_EQ(read.packets[1].flags, 1u);
    EXPECT_EQ(read.packets[1].micros - read.packets[0].micros, 1'500'000u);
    EXPECT_EQ(read.packets[2].interface, 1u);
}

TEST_F(WnmpCaptureTest, AnExistingFileIsStartedAfresh)
{
    const std::string path = PathOf("old.pcapng");
    // 5000 stray bytes already in the file; the capture must replace them, or the reader would not
    // find the file well formed.
    std::ofstream(path) << std::string(5000, 'x');
    auto capture = OpenCapture(path);
    ASSERT_TRUE(capture);
    capture->Message(CaptureDirection::Sent, Broadcast, Host, DiscoveryQuery, "SerPck COM1");
    const ReadCapture read = ReadPcapng(path);
    EXPECT_TRUE(read.wellFormed);
    EXPECT_THAT(read.packets, SizeIs(1));
}

// A capture goes only to a regular file: whatever else the path names is left as it was, and
// the reason says what went wrong. A pipe without a reader must not hang the start.
TEST_F(WnmpCaptureTest, APathThatIsNoRegularFileIsRefusedUntouched)
{
    // A FIFO with no reader must be refused without being opened for writing, and must still be a
    // FIFO afterwards.
    ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {PathOf(""), "not a regular file"},          // the folder itself
        {PathOf("pipe"), "not a regular file"},
        {"/dev/null", "not a regular file"},
        {PathOf("missing/session.pcapng"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(WnmpCapture::Open(c.path, error));
        EXPECT_THAT(error, HasSubstr(c.path));
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
    struct stat info {};
    ASSERT_EQ(::stat(PathOf("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// In a child process, which alone gets the limit: captures 50 packets of 100 bytes into a file
// that may not grow beyond 1000 bytes, then says how often the capture logged that it stopped.
[[noreturn]] void CaptureIntoFullFile(const std::string& path)
{
    // With SIGXFSZ ignored, a write past the size limit fails with "File too large" instead of
    // killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    int stops = 0;
    {
        kolvra::test::LogCapture log;
        std::string error;
        auto capture = WnmpCapture::Open(path, error);
        for (int i = 0; capture && i < 50; ++i)
            capture->Message(CaptureDirection::Sent, Broadcast, Host, Bytes(100, std::uint8_t(i)), "PCMCIA");
        for (const std::string& line : log.Messages("WnmpCapture"))
            stops += line.starts_with("E Capture stopped: cannot write to") && line.ends_with("File too large");
    }
    std::fprintf(stderr, "stopped %d times\n", stops);
    std::exit(0);
}

// A disk that fills up stops the capture at the last whole packet, logged once; the file stays
// readable and the program goes on.
TEST_F(WnmpCaptureTest, AFullDiskEndsTheCaptureAtTheLastWholePacket)
{
    const std::string path = PathOf("full.pcapng");
    // EXPECT_EXIT runs the capture in a child process, so the size limit never applies to the test
    // process, and it matches the count printed on stderr.
    EXPECT_EXIT(CaptureIntoFullFile(path), ::testing::ExitedWithCode(0), "stopped 1 times");
    const ReadCapture read = ReadPcapng(path);
    EXPECT_TRUE(read.wellFormed);
    EXPECT_THAT(read.packets, SizeIs(::testing::Lt(50u)));
    EXPECT_THAT(read.packets, ::testing::Not(IsEmpty()));
    // Each kept frame ends with its own index, so the file holds the first packets, whole and in
    // order.
    for (std::size_t i = 0; i < read.packets.size(); ++i)
        EXPECT_EQ(read.packets[i].frame.back(), std::uint8_t(i));
}

} // namespace
