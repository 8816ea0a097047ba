#include "ToolsCommands/ListeningPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>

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

} // namespace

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
