/*
 * Builds a throwaway network namespace for tests by running the iproute2 `ip` program as child
 * processes. The constructor checks for root and the tool, sweeps the namespaces of dead test
 * processes once per process, then adds the namespace and a veth pair and waits until both ends
 * report UP. run() is the one spawning path every step goes through, and its exit status decides
 * each step. runInside enters the namespace on a short-lived thread, so the caller's thread keeps
 * its own namespace. destroy undoes only what m_namespaceAdded records, so it works after a
 * partial create and again from the destructor.
 */
#include "NetNamespace.h"

#include "WaitUntil.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kolvra::test {

namespace {

const char* const kNamespacePrefix = "kolvra-t";
const char* const kNamespaceDir = "/var/run/netns";

// Returns the first executable ip binary among the usual locations; an empty result makes the
// constructor stop with an error.
std::string FindIpTool()
{
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(candidate, X_OK) == 0)
            return candidate;
    }
    return {};
}

// The pid encoded in one of our namespace names ("kolvra-t<pid>-<n>"), 0 for foreign names.
pid_t OwnerOf(const std::string& name)
{
    // strtol stops at the '-' after the pid, so "kolvra-t4321-0" gives 4321; a name with the
    // prefix but no digits gives 0 and is left alone.
    std::size_t prefixLength = std::strlen(kNamespacePrefix);
    if (name.compare(0, prefixLength, kNamespacePrefix) != 0)
        return 0;
    return static_cast<pid_t>(std::strtol(name.c_str() + prefixLength, nullptr, 10));
}

// kill with signal 0 sends nothing and only checks the pid; only ESRCH counts as gone, so a living
// process of another user (EPERM) keeps its namespace.
bool ProcessGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

NetNamespace::NetNamespace()
{
    if (::geteuid() != 0) {
        m_error = "needs root to create a network namespace";
        return;
    }
    m_ipTool = FindIpTool();
    if (m_ipTool.empty()) {
        m_error = "the 'ip' tool (iproute2) is not installed";
        return;
    }
    // Runs at most once per process, in whichever instance comes first.
    sweepAbandoned(m_ipTool);
    // A failed create may already have added the namespace; destroy removes whatever
    // m_namespaceAdded records.
    if (!create())
        destroy();
}

NetNamespace::~NetNamespace()
{
    destroy();
}

bool NetNamespace::create()
{
    // Shared by every instance in the process, so namespaces of one process differ in the serial
    // while the pid separates processes: pid 4321, second instance gives "kolvra-t4321-1",
    // "kvh4321n1" and "kvp4321n1".
    static std::atomic<int> counter{0};
    std::string pid = std::to_string(::getpid());
    std::string serial = std::to_string(counter++);
    m_name = kNamespacePrefix + pid + "-" + serial;
    // Interface names are limited to 15 characters: "kvh" + up to 7 pid digits + "n" + serial.
    m_hostInterface = "kvh" + pid + "n" + serial;
    m_peerInterface = "kvp" + pid + "n" + serial;

    if (run({m_ipTool, "netns", "add", m_name}) != 0) {
        m_error = "cannot add network namespace " + m_name;
        return false;
    }
    // Set as soon as the namespace exists, so that a failing veth step still leads destroy to
    // delete it.
    m_namespaceAdded = true;
    // The peer end is created straight inside the namespace; then the host end, the peer end and
    // the namespace's loopback are brought up, the last two through "ip -n".
    const std::vector<std::vector<std::string>> steps = {
        {m_ipTool, "link", "add", m_hostInterface, "type", "veth", "peer", "name", m_peerInterface,
         "netns", m_name},
        {m_ipTool, "link", "set", m_hostInterface, "up"},
        {m_ipTool, "-n", m_name, "link", "set", m_peerInterface, "up"},
        {m_ipTool, "-n", m_name, "link", "set", "lo", "up"},
    };
    for (const auto& step : steps) {
        if (run(step) != 0) {
            m_error = "cannot set up the veth pair " + m_hostInterface + "/" + m_peerInterface;
            return false;
        }
    }
    // "up" only asks for the link; the kernel switches it on later, from deferred work that a
    // loaded machine runs late, and drops every frame sent before. Wait until both ends are on.
    if (!WaitUntil([&] { return linkIsOn({}) && linkIsOn(m_name); }, std::chrono::seconds(10), std::chrono::milliseconds(10))) {
        m_error = "the veth pair " + m_hostInterface + "/" + m_peerInterface + " did not come up";
        return false;
    }
    // ok() and runInside depend on this flag alone.
    m_created = true;
    return true;
}

bool NetNamespace::linkIsOn(const std::string& inNamespace) const
{
    // The one-line format (-o) of "ip [-n name] -o link show dev <end>" carries " state UP " once
    // the kernel has switched the link on.
    std::vector<std::string> argv{m_ipTool};
    if (!inNamespace.empty())
        argv.insert(argv.end(), {"-n", inNamespace});
    argv.insert(argv.end(), {"-o", "link", "show", "dev", inNamespace.empty() ? m_hostInterface : m_peerInterface});
    std::string output;
    return run(argv, &output) == 0 && output.find(" state UP ") != std::string::npos;
}

// Deleting the host end takes the peer with it; the namespace goes afterwards, so no interface
// lingers while the kernel tears the namespace down in the background.
void NetNamespace::destroy()
{
    // Also keeps the teardown from running twice, after a failed constructor and then in the
    // destructor.
    if (!m_namespaceAdded)
        return;
    // Exit statuses are ignored, so teardown goes on whatever fails.
    run({m_ipTool, "link", "del", m_hostInterface});
    run({m_ipTool, "netns", "del", m_name});
    m_namespaceAdded = false;
    m_created = false;
}

void NetNamespace::sweepAbandoned(const std::string& ipTool)
{
    static std::once_flag once;
    // call_once with a static flag runs the scan once per process even when several threads
    // construct namespaces at the same time.
    std::call_once(once, [&] {
        DIR* dir = ::opendir(kNamespaceDir);
        if (!dir)
            return;
        std::vector<std::string> abandoned;
        // Names are collected first and deleted only after closedir, so the directory is not
        // changed while it is being read.
        while (dirent* entry = ::readdir(dir)) {
            pid_t owner = OwnerOf(entry->d_name);
            if (owner > 0 && ProcessGone(owner))
                abandoned.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        for (const auto& name : abandoned)
            run({ipTool, "netns", "del", name});
    });
}

bool NetNamespace::runInside(const std::function<void()>& fn) const
{
    if (!m_created)
        return false;
    bool entered = false;
    // setns moves only the calling thread, so a separate thread enters the namespace and the
    // caller stays where it was; the join makes the call synchronous and keeps the captured
    // references valid.
    std::thread inside([&] {
        int fd = ::open((std::string(kNamespaceDir) + "/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        // fn runs only when setns succeeded; otherwise the call returns false without running it.
        if (entered)
            fn();
    });
    inside.join();
    return entered;
}

std::vector<std::string> NetNamespace::execPrefix() const
{
    // Tests put this in front of a program's argv, e.g. {ip, "netns", "exec", "kolvra-t4321-0",
    // "ping", ...}.
    return {m_ipTool, "netns", "exec", m_name};
}

int NetNamespace::run(const std::vector<std::string>& argv, std::string* output)
{
    if (argv.empty())
        return -1;
    // The pipe is made only when output is wanted; O_CLOEXEC keeps its ends out of the child
    // except the one dup2 places on stdout.
    int pipeFds[2] = {-1, -1};
    if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin is /dev/null, so a tool that asks for input sees end of file instead of waiting on the
    // test's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn does not search PATH, so argv[0] must be a full path such as the one FindIpTool
    // found.
    int spawned = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    // The parent's write end is closed before reading; otherwise read would never see end of file
    // once the child exits.
    if (output) {
        ::close(pipeFds[1]);
        char buffer[512];
        ssize_t got;
        // The output is read to its end before waitpid, so a child that fills the pipe is not left
        // blocked while the parent waits for it.
        while (spawned == 0 && (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, static_cast<std::size_t>(got));
        ::close(pipeFds[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    // An interrupted wait is retried; any other error gives -1.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kolvra::test
