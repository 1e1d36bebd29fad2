/*
 * Checks the command message container. A CCmdMsg is built from a source and a destination CCommId
 * plus a byte buffer it takes ownership of, and is read back through IsValid, CopyPayload,
 * TimeStamp and the routing-field accessors. Message() gives each test, and each routing case, a
 * fresh six-byte message from a PCMCIA card end to the broadcast end.
 */
#include "transport/CmdMsg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace kolvra {
namespace {

// Allocates exactly as many bytes as listed and copies them in, so the message can take the buffer
// over through the unique_ptr.
std::unique_ptr<std::uint8_t[]> Bytes(std::initializer_list<std::uint8_t> bytes)
{
    auto buffer = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return buffer;
}

CCmdMsg Message()
{
    CCommId source;
    source.SetPcmcia(RoleCard, 1);
    CCommId destination;
    destination.SetBroadcast();
    return CCmdMsg(source, destination, Bytes({0x00, 0xA0, 0x00, 0x01, 0x00, 0x00}), 6);
}

TEST(CmdMsgTest, OwnsItsPayloadAndCopiesItOnRequest)
{
    CCmdMsg message = Message();
    ASSERT_TRUE(message.IsValid());
    EXPECT_EQ(message.Source().Text(), "{PCMCIA/C}");
    EXPECT_TRUE(message.Destination().IsBroadcast());
    // A null target asks only for the payload length, here 6, and nothing is written.
    EXPECT_EQ(message.CopyPayload(nullptr), 6u) << "length only";
    // Two spare zeroed bytes past the six-byte payload let the test see any write beyond it.
    std::uint8_t copy[8] = {};
    EXPECT_EQ(message.CopyPayload(copy), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(copy, copy + 6),
              (std::vector<std::uint8_t>{0x00, 0xA0, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(copy[6], 0u) << "nothing written past the payload";
    EXPECT_FALSE(message.HasRoutingField());
    EXPECT_EQ(message.RoutingField(), (std::array<std::uint8_t, CCmdMsg::RoutingFieldSize>{}));
}

TEST(CmdMsgTest, AMessageWithoutItsBytesIsNotValid)
{
    // A null buffer with a nonzero length makes the message invalid, and its length then reads as
    // 0. A null buffer with length 0 stays valid.
    CCmdMsg missing(CCommId(), CCommId(), nullptr, 12);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.CopyPayload(nullptr), 0u);
    CCmdMsg empty(CCommId(), CCommId(), nullptr, 0);
    EXPECT_TRUE(empty.IsValid());
}

TEST(CmdMsgTest, TimeStampIsTheUtcTimeOfCreation)
{
    using namespace std::chrono;
    // Floored to milliseconds because the stamp holds no finer unit. Without the floor, a stamp
    // taken in the same millisecond as before would compare below it.
    const auto before = floor<milliseconds>(system_clock::now());
    CCmdMsg message = Message();
    const auto after = system_clock::now();

    const CmdMsgTime& t = message.TimeStamp();
    const sys_days day = year_month_day{year{t.year}, month{t.month}, std::chrono::day{t.day}};
    const auto stamped = day + hours{t.hour} + minutes{t.minute} + seconds{t.second} + milliseconds{t.millisecond};
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    // c_encoding counts Sunday as 0, so the stamp's dayOfWeek must use the same numbering.
    EXPECT_EQ(t.dayOfWeek, weekday{day}.c_encoding());
}

struct RoutingCase {
    std::vector<std::uint8_t> field;
    std::size_t stored;
    const char* why;
};

TEST(CmdMsgTest, RoutingFieldKeepsTheBytesItsFirstByteAnnounces)
{
    std::vector<std::uint8_t> longField(40);
    for (std::size_t i = 0; i < longField.size(); ++i)
        longField[i] = static_cast<std::uint8_t>(0xA0 + i);
    longField[0] = 0xFF; // announces 31 bytes

    // The low five bits of the first byte give the count. 0x82 and 0x06 announce 2 and 6, and 0xE0
    // announces 0. 0xFF announces 31, which is cut to RoutingFieldSize. 0x08 announces 8, but only
    // 3 bytes are handed over, so 3 are kept.
    const RoutingCase cases[] = {
        {{0x82, 0x70, 0x55}, 2, "0x82 announces two bytes"},
        {{0x06, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55}, 6, "length bits only"},
        {longField, CCmdMsg::RoutingFieldSize, "31 announced, 30 kept"},
        {{0x08, 0x30, 0x11}, 3, "never more than handed over"},
        {{0xE0}, 0, "announces nothing"},
    };
    for (const RoutingCase& c : cases) {
        CCmdMsg message = Message();
        message.SetRoutingField(longField); // an earlier field is cleared first
        message.SetRoutingField(c.field);
        // A field that announces no bytes still counts as present.
        EXPECT_TRUE(message.HasRoutingField()) << c.why;
        std::array<std::uint8_t, CCmdMsg::RoutingFieldSize> expected{};
        std::copy_n(c.field.begin(), c.stored, expected.begin());
        EXPECT_EQ(message.RoutingField(), expected) << c.why;
    }
}

TEST(CmdMsgTest, NoRoutingFieldClearsAnEarlierOne)
{
    CCmdMsg message = Message();
    const std::uint8_t field[] = {0x84, 0x30, 0x11, 0x22};
    message.SetRoutingField(field);
    // Handing over no bytes removes the field, and RoutingField then reads all zeros.
    message.SetRoutingField({});
    EXPECT_FALSE(message.HasRoutingField());
    EXPECT_EQ(message.RoutingField(), (std::array<std::uint8_t, CCmdMsg::RoutingFieldSize>{}));
}

} // namespace
} // namespace kolvra
