/*
 * Checks the NetNamespace test helper: the host end of its veth pair is visible in the test's
 * namespace and the peer end only inside, the peer end is up, and destroying the helper removes
 * both the interface and the namespace.
 */
#include "support/NetNamespace.h"

#include <gtest/gtest.h>
#include <net/if.h>

namespace kolvra::test {
namespace {

bool InterfaceVisible(const std::string& name)
{
    // if_nametoindex returns 0 when no interface of that name exists in the caller's network
    // namespace.
    return ::if_nametoindex(name.c_str()) != 0;
}

TEST(NetNamespace, PeerEndLivesInsideHostEndOutside)
{
    NetNamespace ns;
    if (!ns.ok())
        GTEST_SKIP() << ns.error();

    EXPECT_TRUE(InterfaceVisible(ns.hostInterface()));
    EXPECT_FALSE(InterfaceVisible(ns.peerInterface()));
    bool peerInside = false;
    // Starts as true so the check below fails if the lambda never ran inside.
    bool hostInside = true;
    ASSERT_TRUE(ns.runInside([&] {
        peerInside = InterfaceVisible(ns.peerInterface());
        hostInside = InterfaceVisible(ns.hostInterface());
    }));
    EXPECT_TRUE(peerInside);
    EXPECT_FALSE(hostInside);

    std::vector<std::string> argv = ns.execPrefix();
    argv.insert(argv.end(), {"cat", "/sys/class/net/" + ns.peerInterface() + "/operstate"});
    std::string state;
    EXPECT_EQ(NetNamespace::run(argv, &state), 0);
    EXPECT_EQ(state, "up\n");
}

TEST(NetNamespace, NamesAreUniqueAndEverythingGoesAway)
{
    std::string hostInterface;
    std::string name;
    {
        NetNamespace first;
        NetNamespace second;
        if (!first.ok() || !second.ok())
            GTEST_SKIP() << first.error() << second.error();
        EXPECT_NE(first.name(), second.name());
        EXPECT_NE(first.hostInterface(), second.hostInterface());
        hostInterface = first.hostInterface();
        name = first.name();
    }
    EXPECT_FALSE(InterfaceVisible(hostInterface));
    // grep -qw exits nonzero when the name is missing from the namespace list, so a nonzero status
    // means the namespace is gone.
    EXPECT_NE(NetNamespace::run({"/bin/sh", "-c", "ip netns list | grep -qw " + name}), 0);
}

} // namespace
} // namespace kolvra::test
