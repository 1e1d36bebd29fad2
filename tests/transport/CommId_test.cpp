/*
 * Checks CCommId, the identity of one end of a link. An end is a network address, a serial port in
 * one of two modes, a PCMCIA slot or the broadcast end, each with a role and a maker flag. Small
 * factories build each kind through its setter. The tests then compare Text, BareText, Address,
 * Type, Role, MakerFlag, equality and the two broadcast checks.
 */
#include "transport/CommId.h"

#include <gtest/gtest.h>

namespace kolvra {
namespace {

constexpr MacAddress NorvikCard = {0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56};
constexpr MacAddress OtherMaker = {0x02, 0x5A, 0xC0, 0x00, 0x00, 0x01};
constexpr MacAddress AllOnes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

CCommId Network(const MacAddress& address, std::int32_t role)
{
    CCommId id;
    id.SetNetwork(address, role);
    return id;
}

CCommId SerPck(int port, std::int32_t role, std::int32_t maker)
{
    CCommId id;
    id.SetSerPck(port, role, maker);
    return id;
}

CCommId SerDirect(int port, std::int32_t role, std::int32_t maker)
{
    CCommId id;
    id.SetSerDirect(port, role, maker);
    return id;
}

CCommId Pcmcia(std::int32_t role, std::int32_t maker)
{
    CCommId id;
    id.SetPcmcia(role, maker);
    return id;
}

CCommId Broadcast()
{
    CCommId id;
    id.SetBroadcast();
    return id;
}

struct TextCase {
    CCommId id;
    const char* text;
    const char* bare;
};

TEST(CommIdTest, TextFormsOfEveryKindOfEnd)
{
    // Text wraps the id in braces for maker flag 1 and in angle brackets for flag 0. Serial and
    // PCMCIA ends get a made-up address. In SerPck(1, RoleCard, 1) giving 00:00:80:01:01:01, the
    // third byte follows the maker flag, the fourth the kind, the fifth the role and the last the
    // port, which is 0 for PCMCIA.
    const TextCase cases[] = {
        {SerPck(1, RoleCard, 1), "{SerPck/C1}", "00:00:80:01:01:01"},
        {SerPck(1, RoleHost, 0), "<SerPck/H1>", "00:00:00:01:00:01"},
        {SerDirect(4, RoleAny, 0), "<SerDirect/U4>", "00:00:00:02:02:04"},
        {SerDirect(3, RoleCard, 1), "{SerDirect/C3}", "00:00:80:02:01:03"},
        {Pcmcia(RoleCard, 1), "{PCMCIA/C}", "00:00:80:04:01:00"},
        {Pcmcia(RoleHost, 0), "<PCMCIA/H>", "00:00:00:04:00:00"},
        {Network(NorvikCard, RoleCard), "{02:5A:C1:12:34:56}", "02:5A:C1:12:34:56"},
        {Network({0x02, 0x5A, 0xC1, 0x00, 0x00, 0x01}, RoleCard), "{02:5A:C1:00:00:01}", "02:5A:C1:00:00:01"},
        {Network(OtherMaker, RoleCard), "<02:5A:C0:00:00:01>", "02:5A:C0:00:00:01"},
        {Broadcast(), "<FF:FF:FF:FF:FF:FF>", "FF:FF:FF:FF:FF:FF"},
        {CCommId(), "<00:00:00:00:00:00>", "00:00:00:00:00:00"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.id.Text(), c.text);
        EXPECT_EQ(c.id.BareText(), c.bare) << c.text;
    }
}

TEST(CommIdTest, DefaultIsAnUnknownEndOfAnyRole)
{
    CCommId id;
    // A default id has an all-zero address, no interface type, role any and maker flag 0.
    EXPECT_EQ(id.Address(), MacAddress{});
    EXPECT_EQ(id.Type(), IntfNone);
    EXPECT_EQ(id.Role(), RoleAny);
    EXPECT_EQ(id.MakerFlag(), 0);
}

TEST(CommIdTest, MadeUpAddressesOfSerialAndPcmciaEnds)
{
    // The card behind a Ruzud Uriviva on COM2 and the host end of that line.
    EXPECT_EQ(SerPck(2, RoleCard, 1).Address(), (MacAddress{0x00, 0x00, 0x80, 0x01, 0x01, 0x02}));
    EXPECT_EQ(SerPck(2, RoleHost, 0).Address(), (MacAddress{0x00, 0x00, 0x00, 0x01, 0x00, 0x02}));
    EXPECT_EQ(Pcmcia(RoleCard, 1).Address(), (MacAddress{0x00, 0x00, 0x80, 0x04, 0x01, 0x00}));
    EXPECT_EQ(SerDirect(1, RoleHost, 0).Type(), IntfSerDirect);
}

TEST(CommIdTest, NetworkMakerFlagFollowsTheAddressWhateverTheCallerSays)
{
    // For network ends the flag is worked out from the address: a leading 02:5A:C1 gives 1 and a
    // leading 02:5A:C0 gives 0.
    EXPECT_EQ(Network(NorvikCard, RoleCard).MakerFlag(), 1);
    EXPECT_EQ(Network(OtherMaker, RoleCard).MakerFlag(), 0);

    CCommId claimed;
    // Set with IntfNetwork overrides the passed flag in both directions, as the next four lines
    // show.
    claimed.Set(OtherMaker, IntfNetwork, RoleCard, 1);
    EXPECT_EQ(claimed.MakerFlag(), 0);
    claimed.Set(NorvikCard, IntfNetwork, RoleCard, 0);
    EXPECT_EQ(claimed.MakerFlag(), 1);

    // Other types keep the flag as given.
    CCommId serial;
    serial.Set(OtherMaker, IntfSerPck, RoleCard, 1);
    // The address is also kept as passed, not replaced by a made-up one.
    EXPECT_EQ(serial.MakerFlag(), 1);
    EXPECT_EQ(serial.Address(), OtherMaker);
}

TEST(CommIdTest, EqualityComparesAddressTypeRoleAndMakerFlag)
{
    CCommId a;
    a.Set(OtherMaker, IntfSerPck, RoleCard, 1);
    CCommId b = a;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);

    // Each Set below changes exactly one of address, type, role or flag relative to a, so any
    // single difference must break equality.
    b.Set(OtherMaker, IntfSerPck, RoleCard, 0);
    EXPECT_NE(a, b) << "differs only in the maker flag";
    b.Set(OtherMaker, IntfSerDirect, RoleCard, 1);
    EXPECT_NE(a, b);
    b.Set(OtherMaker, IntfSerPck, RoleHost, 1);
    EXPECT_NE(a, b);
    b.Set(NorvikCard, IntfSerPck, RoleCard, 1);
    EXPECT_NE(a, b);

    // Printing does not change what a Comm ID is.
    b = a;
    (void)a.Text();
    EXPECT_EQ(a, b);
}

TEST(CommIdTest, BroadcastIsANetworkEndForAnyRoleAtTheAllOnesAddress)
{
    EXPECT_TRUE(Broadcast().IsBroadcast());
    // IsBroadcast needs the network type, RoleAny and the all-ones address together. Dropping any
    // one of them, as the next lines do, gives false.
    EXPECT_TRUE(Network(AllOnes, RoleAny).IsBroadcast());
    EXPECT_FALSE(Network(AllOnes, RoleCard).IsBroadcast());
    EXPECT_FALSE(Network(NorvikCard, RoleAny).IsBroadcast());

    CCommId serialAllOnes;
    serialAllOnes.Set(AllOnes, IntfSerPck, RoleAny, 1);
    EXPECT_FALSE(serialAllOnes.IsBroadcast());
    // HasBroadcastAddress looks at the address alone, whatever the type or role.
    EXPECT_TRUE(serialAllOnes.HasBroadcastAddress());
    EXPECT_FALSE(Network(NorvikCard, RoleAny).HasBroadcastAddress());
}

} // namespace
} // namespace kolvra
