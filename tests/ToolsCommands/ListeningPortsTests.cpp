#include "ToolsCommands/ListeningPorts.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A socket of `type` on 127.0.0.1 with a port of the system's choosing; -1 when it cannot be made.
int boundSocket(int type)
{
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}

int portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

int listener()
{
    const int fd = boundSocket(SOCK_STREAM);
    return fd >= 0 && ::listen(fd, 4) == 0 ? fd : -1;
}

// What the child process group holds, as its leader reports it.
struct Group {
    pid_t leader = 0;
    pid_t detached = 0; // a descendant in a session of its own, as the sandbox starts a command
    int listening = 0;
    int established = 0;
    int udp = 0;
    int detachedListening = 0;
};

// One process of a /proc-format tree: its stat line and where its descriptors point.
struct FixtureProcess {
    int pid;
    std::string stat;
    std::vector<std::string> descriptors;
};

// The socket tables are the whole network namespace's, the same under every process.
constexpr const char* tcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1001 1 0 100 0 0 10 0\n"
    "   1: 0100007F:1F91 0100007F:0050 01 00000000:00000000 00:00000000 00000000  1000        0 1002 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:0000 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1006 1 0 100 0 0 10 0\n"
    "   3: 0100007F:12345 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1007 1 0 100 0 0 10 0\n"
    "   4: 0100007F:1F94 00000000:0000 0A\n"
    "   5: 0100007F:1F98 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1011 1 0 100 0 0 10 0\n"
    "   6: 0100007F:1F99 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1021 1 0 100 0 0 10 0\n"
    "   7: 0100007F:2382 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 2001 1 0 100 0 0 10 0\n"
    "   8: 0100007F:1B9E 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4001 1 0 100 0 0 10 0\n"
    "   9: 0100007F:1F9A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 9999 1 0 100 0 0 10 0\n";
constexpr const char* tcp6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:1F93 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1005 1 0 100 0 0 10 0\n";
// A UDP socket's port never counts, whatever its state reads.
constexpr const char* udpTable =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
    "  0: 0100007F:1F92 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1003 2 0 0\n";

void writeFile(const std::filesystem::path& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Group 100: its leader 100, a member 101 whose command name holds brackets and numbers, and 102, a
// child of 101 in a session and group of its own. Group 200 is another's; 400 stands in group 0, as
// kernel threads do; 500's stat is cut off.
void writeFixture(const std::filesystem::path& root)
{
    const FixtureProcess processes[] = {
        {100, "100 (server) S 1 100 100 0 -1", {"socket:[1001]", "socket:[1002]", "socket:[1003]", "socket:[1005]",
                                                "socket:[1006]", "socket:[1007]", "socket:[1008]", "pipe:[77]",
                                                "/dev/null", "socket:[1004"}},
        {101, "101 (a) S 1 200 (b) S 100 100 100 0 -1", {"socket:[1011]"}},
        {102, "102 (sandboxed) S 101 102 102 0 -1", {"socket:[1021]"}},
        {200, "200 (other) S 1 200 200 0 -1", {"socket:[2001]"}},
        {400, "400 (kthread) S 2 0 0 0 -1", {"socket:[4001]"}},
        {500, "500 (cut", {"socket:[9999]"}},
    };
    for (const auto& process : processes) {
        const auto folder = root / std::to_string(process.pid);
        writeFile(folder / "stat", process.stat);
        writeFile(folder / "net" / "tcp", tcpTable);
        writeFile(folder / "net" / "tcp6", tcp6Table);
        writeFile(folder / "net" / "udp", udpTable);
        std::filesystem::create_directories(folder / "fd");
        for (std::size_t fd = 0; fd < process.descriptors.size(); ++fd)
            std::filesystem::create_symlink(process.descriptors[fd], folder / "fd" / std::to_string(fd + 3));
    }
    // 600 ended while it was being read: its files fail to read (a folder fails as an ended process's file does).
    std::filesystem::create_directories(root / "600" / "stat");
    std::filesystem::create_directories(root / "600" / "net" / "tcp");
    std::filesystem::create_directories(root / "600" / "fd");
    std::filesystem::create_symlink("socket:[1001]", root / "600" / "fd" / "3");
    writeFile(root / "self" / "stat", "1 (init) S 0 100 100 0 -1");
    writeFile(root / "123abc" / "stat", "123 (odd) S 1 100 100 0 -1");
}

} // namespace

TEST(ListeningPorts, ReadsOnlyTheGroupsListeningTcpSocketsFromTheProcessTables)
{
    TestSupport::TemporaryFolder proc("korvane-proc");
    writeFixture(proc.path());
    using Ports = std::set<int>;
    const struct {
        const char* name;
        std::int32_t group;
        Ports ports;
    } groups[] = {
        // 8080 and 8083 (tcp6) listen; 8081 is established, 8082 UDP, 9999's socket has no
        // descriptor in the group, a port of 0 or past 65,535 and a cut line are skipped; 8088 and
        // 8089 are the member's and its detached child's.
        {"the leader's group with its member and the member's detached child", 100, {0x1F90, 0x1F93, 0x1F98, 0x1F99}},
        {"another group", 200, {0x2382}},
        {"group 0, where kernel threads stand", 0, {}},
        {"a negative group", -1, {}},
        {"a group with no process", 300, {}},
    };
    for (const auto& c : groups) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToolsCommands::listeningPorts(c.group, proc.path()), c.ports);
    }
    const struct {
        const char* name;
        std::int32_t pid;
        Ports ports;
    } processes[] = {
        {"the leader alone", 100, {0x1F90, 0x1F93}},
        {"a member whose command name reads like more fields", 101, {0x1F98}},
        {"a process in group 0 asked for itself", 400, {0x1B9E}},
        {"a process whose stat is cut off still has its sockets", 500, {0x1F9A}},
        {"a process that is gone", 999, {}},
        {"a process whose files fail to read", 600, {}},
        {"process 0", 0, {}},
    };
    for (const auto& c : processes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToolsCommands::listeningPortsOfProcess(c.pid, proc.path()), c.ports);
    }
    EXPECT_TRUE(ToolsCommands::listeningPorts(100, proc.path() / "missing").empty()) << "a tree that cannot be read";
}

TEST(ListeningPorts, OnlyTheGroupsListeningTcpSocketsCount)
{
    // A listener outside the group, which the group's process connects to.
    const int outside = listener();
    ASSERT_GE(outside, 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);

    const pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        // Only system calls from here on: the test process has threads. The outside listener is the
        // test's: the child lets go of its inherited copy.
        ::setpgid(0, 0);
        const int outsidePort = portOf(outside);
        ::close(outside);
        ::close(report[0]);
        std::array<int, 4> ports{};
        int inner[2];
        if (::pipe(inner) != 0) ::_exit(1);
        const pid_t detached = ::fork();
        if (detached == 0) {
            ::setsid();
            const int own = listener();
            const int port = own >= 0 ? portOf(own) : 0;
            (void)!::write(inner[1], &port, sizeof port);
            ::pause();
            ::_exit(0);
        }
        const int listening = listener();
        ports[0] = listening >= 0 ? portOf(listening) : 0;
        const int connected = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(static_cast<std::uint16_t>(outsidePort));
        if (::connect(connected, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) ports[1] = portOf(connected);
        const int udp = boundSocket(SOCK_DGRAM);
        ports[2] = udp >= 0 ? portOf(udp) : 0;
        if (::read(inner[0], &ports[3], sizeof ports[3]) != sizeof ports[3]) ports[3] = 0;
        (void)!::write(report[1], &detached, sizeof detached);
        (void)!::write(report[1], ports.data(), sizeof ports);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    Group group;
    group.leader = leader;
    std::array<int, 4> ports{};
    const bool told = ::read(report[0], &group.detached, sizeof group.detached) == sizeof group.detached &&
                      ::read(report[0], ports.data(), sizeof ports) == sizeof ports;
    ::close(report[0]);
    const int accepted = ::accept(outside, nullptr, nullptr);
    group.listening = ports[0];
    group.established = ports[1];
    group.udp = ports[2];
    group.detachedListening = ports[3];

    const auto stop = [&] {
        if (group.detached > 0) ::kill(group.detached, SIGKILL);
        ::kill(leader, SIGKILL);
        ::waitpid(leader, nullptr, 0);
        if (accepted >= 0) ::close(accepted);
        ::close(outside);
    };
    if (!told || !group.listening || !group.established || !group.udp || !group.detachedListening) {
        stop();
        FAIL() << "the child could not open its sockets";
    }

    const auto ofGroup = ToolsCommands::listeningPorts(leader);
    const auto ofLeader = ToolsCommands::listeningPortsOfProcess(leader);
    const struct {
        const char* name;
        int port;
        bool inGroup;
        bool ofLeader;
    } cases[] = {
        {"a listening socket of the group", group.listening, true, true},
        {"an established connection", group.established, false, false},
        {"a UDP socket", group.udp, false, false},
        {"a listener outside the group", portOf(outside), false, false},
        {"a listener of a descendant in its own session", group.detachedListening, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ofGroup.contains(c.port), c.inGroup);
        EXPECT_EQ(ofLeader.contains(c.port), c.ofLeader);
    }
    EXPECT_EQ(ofGroup.size(), 2u);

    stop();
    EXPECT_TRUE(ToolsCommands::listeningPorts(leader).empty()) << "a group that no longer exists";
    EXPECT_TRUE(ToolsCommands::listeningPortsOfProcess(leader).empty()) << "a process that no longer exists";
    for (const std::int32_t none : {0, -1}) {
        EXPECT_TRUE(ToolsCommands::listeningPorts(none).empty()) << none;
        EXPECT_TRUE(ToolsCommands::listeningPortsOfProcess(none).empty()) << none;
    }
}
