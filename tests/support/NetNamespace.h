#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kolvra::test {

// A fresh network namespace joined to the root namespace by a veth pair: hostInterface() stays in
// the root namespace, peerInterface() lives inside the namespace; both are up. Names carry the
// process id and a counter, so parallel test processes never collide. Everything is removed on
// destruction; namespaces left behind by a test process that crashed are swept up by the next one.
//
// Needs root and the `ip` tool (iproute2). Use it as
//     NetNamespace ns;
//     if (!ns.ok()) GTEST_SKIP() << ns.error();
class NetNamespace {
public:
    NetNamespace();
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool ok() const { return m_created; }
    const std::string& error() const { return m_error; } // why the namespace is not there

    const std::string& name() const { return m_name; }
    const std::string& hostInterface() const { return m_hostInterface; }
    const std::string& peerInterface() const { return m_peerInterface; }

    // Runs fn on a thread that has entered the namespace and waits for it. Sockets and capture
    // handles opened there stay bound to the namespace whichever thread uses them later, and
    // threads started from fn are inside as well. False when the namespace could not be entered.
    bool runInside(const std::function<void()>& fn) const;

    // Prefix that starts a program inside the namespace: {"ip", "netns", "exec", name()}.
    std::vector<std::string> execPrefix() const;

    // Runs a program (no shell) and returns its exit status, or -1 when it could not be started
    // or did not exit normally. Its output goes to /dev/null unless `output` is given.
    static int run(const std::vector<std::string>& argv, std::string* output = nullptr);

private:
    bool create();
    void destroy();
    // Whether the end of the pair that lives in inNamespace (the host's end for "") is switched on.
    bool linkIsOn(const std::string& inNamespace) const;
    static void sweepAbandoned(const std::string& ipTool);

    std::string m_ipTool;
    std::string m_name;
    std::string m_hostInterface;
    std::string m_peerInterface;
    std::string m_error;
    bool m_namespaceAdded = false;
    bool m_created = false;
};

} // namespace kolvra::test
