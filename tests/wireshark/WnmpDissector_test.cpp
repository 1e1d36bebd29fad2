// The WNMP dissector on captures written here message by message: what a malformed or cut-short
// message, a wrong configuration checksum, a run-time message and an unanswered firmware block
// look like in tshark.

#include "Tshark.h"

#include "protocol/ConfigChecksum.h"
#include "protocol/WnmpCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>

namespace kolvra {
namespace {

using namespace test;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// Writes WNMP messages one by one into a pcapng capture through WnmpCapture, using a clock the
// test moves by hand. It then reads the capture back with tshark and the source tree's Lua
// dissector, and checks the field values of each packet. The fixture skips the test when tshark is
// not found, and otherwise opens a new capture in a temporary directory. Messages must be written
// before Read runs tshark on the file. Read removes the packet comment from the expert messages,
// so expectations list only the dissector's own findings, joined by "~" when there are several.
const MacAddress Host = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacAddress Card = {0x02, 0x5A, 0xC1, 0x00, 0x00, 0x09};

// Builds a 6-byte header of three big-endian 16-bit words (command, sequence, stated length)
// followed by the payload. The stated length may differ from the payload size, which makes a
// cut-short message: Message(0x00A8, 1, 71, ten bytes) gives 00 A8 00 01 00 47 and then the 10
// bytes, 16 bytes in all.
Bytes Message(std::uint16_t command, std::uint16_t sequence, std::uint16_t statedLength, const Bytes& payload)
{
    Bytes message(6 + payload.size());
    const std::uint16_t header[] = {command, sequence, statedLength};
    for (std::size_t i = 0; i < 3; ++i) {
        message[2 * i] = std::uint8_t(header[i] >> 8);
        message[2 * i + 1] = std::uint8_t(header[i]);
    }
    std::copy(payload.begin(), payload.end(), message.begin() + 6);
    return message;
}

// The usual case, where the stated length is the payload size.
Bytes Message(std::uint16_t command, std::uint16_t sequence, const Bytes& payload = {})
{
    return Message(command, sequence, std::uint16_t(payload.size()), payload);
}

class WnmpDissectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so neither the capture nor the test body runs.
        if (Tshark::Program().isEmpty())
            GTEST_SKIP() << "skipped: tshark is not installed";
        std::string error;
        // Packets are stamped with m_Now, so a test changes the time between packets by moving
        // m_Now.
        m_Capture = WnmpCapture::Open(m_Path, error, [this] { return m_Now; });
        ASSERT_TRUE(m_Capture) << error;
    }

    // Both helpers tag each packet "PCMCIA", which the capture turns into a "PCMCIA, sent" or
    // "PCMCIA, received" packet comment.
    void FromHost(const Bytes& message) { m_Capture->Message(CaptureDirection::Sent, Card, Host, message, "PCMCIA"); }
    void FromCard(const Bytes& message) { m_Capture->Message(CaptureDirection::Received, Host, Card, message, "PCMCIA"); }

    // The packet comment, which Wireshark also lists as expert information, is left out of
    // "_ws.expert.message".
    std::vector<Tshark::Row> Read(const std::vector<std::string>& fields)
    {
        std::vector<Tshark::Row> rows = m_Tshark.Fields(m_Path, fields);
        EXPECT_EQ(m_Tshark.error(), "");
        for (Tshark::Row& row : rows) {
            if (!row.contains("_ws.expert.message"))
                continue;
            std::string& experts = row["_ws.expert.message"];
            // The forms with "~" are tried first, so that when dissector messages follow the
            // comment, the separator is removed along with it; the bare forms match when the
            // comment is the only entry.
            for (const char* comment : {"PCMCIA, sent~", "PCMCIA, received~", "PCMCIA, sent", "PCMCIA, received"})
                if (experts.starts_with(comment))
                    experts.erase(0, std::strlen(comment));
        }
        return rows;
    }

    QTemporaryDir m_Dir;
    // m_Dir is declared before m_Path, so the directory exists when its path is taken.
    const std::string m_Path = m_Dir.filePath("crafted.pcapng").toStdString();
    std::shared_ptr<WnmpCapture> m_Capture;
    // A fixed start time keeps timestamps and time deltas the same on every run.
    std::chrono::system_clock::time_point m_Now{std::chrono::seconds(1'800'000'000)};
    Tshark m_Tshark;
};

// Every message is shown as far as it goes, and what is wrong with it is Wireshark's expert
// information, never a dissector error.
TEST_F(WnmpDissectorTest, WhatIsWrongWithAMessageIsExpertInformation)
{
    Bytes config(128, 0);
    config[14] = 'K'; // the record sums to 0x4B
    const std::uint8_t rightSum = ConfigChecksum(config.data(), config.size());
    Bytes goodWrite = config;
    goodWrite.push_back(rightSum);
    Bytes badWrite = config;
    // One more than the right sum, so the dissector reports 0x4C against the 0x4B the record sums
    // to.
    badWrite.push_back(std::uint8_t(rightSum + 1));
    struct Case {
        Bytes message;
        std::string expert; // empty: nothing wrong
    };
    // Each case becomes one packet, so row i belongs to case i; later checks use rows 2 and 3, the
    // bad and the good write.
    const std::vector<Case> cases = {
        {{0x00, 0xA7, 0x00, 0x01}, "4 bytes: shorter than the 6-byte WNMP header"},
        {Message(0x00A8, 1, 71, Bytes(10, 0x41)),
         "Message cut short: the header says 71 payload bytes, 10 came~Status record cut short: 10 of 71 bytes"},
        {Message(0x00A2, 2, badWrite), "Configuration checksum 0x4C wrong; the record sums to 0x4B"},
        {Message(0x00A2, 3, goodWrite), ""},
        {Message(0x00C1, 4), "Unknown WNMP command 0x00C1"},
        {Message(0x00B2, 5, {0x00}), ""}, // an EXT too short for its sub-command is shown as bytes
    };
    for (const Case& c : cases)
        FromHost(c.message);

    const auto rows = Read({"_ws.expert.message", "wnmp.config.UnitName", "wnmp.config.checksum_good"});
    ASSERT_THAT(rows, SizeIs(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].at("_ws.expert.message"), cases[i].expert);
    }
    // Row 2 is the bad write and row 3 the good one, whose record also shows the unit name byte.
    EXPECT_EQ(rows[2].at("wnmp.config.checksum_good"), "0");
    EXPECT_EQ(rows[3].at("wnmp.config.checksum_good"), "1");
    EXPECT_EQ(rows[3].at("wnmp.config.UnitName"), "K");
}

// The three frame layouts the cards and the program send carry the same message.
TEST_F(WnmpDissectorTest, EveryFrameLayoutIsRead)
{
    const Bytes query = Message(0x00A7, 7);
    const MacAddress broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct Layout {
        FrameLayout layout;
        AdapterMedium medium;
    };
    const Layout layouts[] = {{FrameLayout::EthernetII, AdapterMedium::Ethernet},
                              {FrameLayout::Ieee8023Snap, AdapterMedium::Ethernet},
                              {FrameLayout::TokenRing, AdapterMedium::TokenRing}};
    for (const Layout& layout : layouts) {
        // The buffer starts at the largest frame size, then shrinks to the length that
        // BuildNetFrame returns.
        Bytes frame(MaxNetFrameSize);
        frame.resize(std::size_t(BuildNetFrame(layout.layout, broadcast, Host, query, frame)));
        m_Capture->Frame(CaptureDirection::Sent, layout.medium, frame, "Network");
    }
    const auto rows = Read({"wnmp.name", "wnmp.seq"});
    ASSERT_THAT(rows, SizeIs(3));
    for (const Tshark::Row& row : rows) {
        EXPECT_EQ(row.at("wnmp.name"), "WNMP_REQSTATUS");
        EXPECT_EQ(row.at("wnmp.seq"), "7");
    }
}

TEST_F(WnmpDissectorTest, RunTimeMessagesAreReadWithTheirMeaning)
{
    // The payload "#0012\r" is read as run-time code 12.
    FromCard(Message(0x00AB, 0, {'#', '0', '0', '1', '2', '\r'}));
    FromCard(Message(0x00AB, 0, {'#', '0', '0', '0', '9', '\r'}));
    const auto rows = Read({"wnmp.info.code", "wnmp.info.meaning", "frame.comment"});
    ASSERT_THAT(rows, SizeIs(2));
    EXPECT_EQ(rows[0].at("wnmp.info.code"), "12");
    EXPECT_EQ(rows[0].at("wnmp.info.meaning"), "TCP or Telnet connection; close forced by remote");
    // frame.comment keeps the packet comment, because Read strips it only from _ws.expert.message.
    EXPECT_EQ(rows[0].at("frame.comment"), "PCMCIA, received");
    EXPECT_EQ(rows[1].at("wnmp.info.meaning"), "unknown run-time message");
}

// A block and its acknowledgement point at each other with the time between them; a block that
// never got one is flagged.
TEST_F(WnmpDissectorTest, FirmwareBlocksAreLinkedToTheirAcknowledgements)
{
    using namespace std::chrono_literals;
    FromHost(Message(0x00AE, 1, Bytes(512, 0xAA)));
    // The acknowledgement comes 250 ms after the block, which wnmp.time reports as 0.250000000.
    m_Now += 250ms;
    FromCard(Message(0x00AF, 1));
    m_Now += 1s;
    FromHost(Message(0x00AE, 2, Bytes(100, 0xBB)));

    // response_in and request_in hold 1-based frame numbers: the block in frame 1 points to its
    // acknowledgement in frame 2, and back. The second block has 100 bytes, is marked last and has
    // no acknowledgement, so its response_in is empty and it is flagged.
    const auto rows = Read({"wnmp.fw.block", "wnmp.fw.length", "wnmp.fw.last", "wnmp.response_in", "wnmp.request_in",
                            "wnmp.time", "_ws.expert.message"});
    ASSERT_THAT(rows, SizeIs(3));
    EXPECT_EQ(rows[0].at("wnmp.fw.block"), "1");
    EXPECT_EQ(rows[0].at("wnmp.fw.length"), "512");
    EXPECT_EQ(rows[0].at("wnmp.fw.last"), "0");
    EXPECT_EQ(rows[0].at("wnmp.response_in"), "2");
    EXPECT_EQ(rows[1].at("wnmp.request_in"), "1");
    EXPECT_EQ(rows[1].at("wnmp.time"), "0.250000000");
    EXPECT_EQ(rows[2].at("wnmp.fw.last"), "1");
    EXPECT_EQ(rows[2].at("wnmp.response_in"), "");
    EXPECT_EQ(rows[2].at("_ws.expert.message"), "Firmware block not acknowledged");
}

} // namespace
} // namespace kolvra
