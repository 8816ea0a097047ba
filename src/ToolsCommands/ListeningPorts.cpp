// Reading from /proc the TCP ports a process group or a process listens on.

#include "ToolsCommands/ListeningPorts.h"

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ToolsCommands {

namespace {

// Caps the family of processes whose descriptors are inspected, not the listing of the process
// tree itself.
constexpr std::size_t processLimit = 2048;
// Compared as text with the state column, so the leading zero and the capital letter matter.
constexpr std::string_view listenState = "0A";

struct ProcessInfo {
    int pid = 0;
    int parent = 0;
    int group = 0;
};

// Accepts the text only if all of it is a number that fits an int: "412" gives 412, while "self",
// "12a" and an empty text give nothing. This is how process folders are told from the other
// entries.
std::optional<int> number(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The whole of a /proc file, or what was read of it before an error. A process may end between being listed
// and being read, and its files then fail to read (ESRCH), which the standard streams report by throwing.
std::string readProcFile(const std::filesystem::path& path)
{
    std::string text;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file, buffer, sizeof buffer);
        // A read interrupted by a signal has not failed, so it is tried again; any other error
        // ends the loop and keeps the text so far.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(file);
    return text;
}

// Fields 4 and 5 of /proc/<pid>/stat, read after the command name, which may hold anything.
std::optional<ProcessInfo> readStat(const std::filesystem::path& root, int pid)
{
    const std::string text = readProcFile(root / std::to_string(pid) / "stat");
    // The command name stands in parentheses and may itself contain spaces or parentheses, so the
    // last one is the boundary. From "42 (a) b) S 1 40" the rest is " S 1 40", giving parent 1 and
    // group 40. A process that has ended gives empty text and stops at the next line.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    ProcessInfo info;
    info.pid = pid;
    if (!(rest >> state >> info.parent >> info.group)) return std::nullopt;
    return info;
}

std::vector<ProcessInfo> allProcesses(const std::filesystem::path& root)
{
    std::vector<ProcessInfo> processes;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
        const auto pid = number(entry->path().filename().string());
        if (!pid) continue;
        if (const auto info = readStat(root, *pid)) processes.push_back(*info);
    }
    return processes;
}

// The group's processes and their descendants.
std::vector<int> familyOf(const std::filesystem::path& root, int group)
{
    // One listing serves the whole walk, so the tree is not read again for each generation.
    const auto processes = allProcesses(root);
    std::vector<int> family;
    for (const auto& process : processes)
        if (process.group == group) family.push_back(process.pid);
    // The list is also the queue: children appended here are visited later in the same loop. With
    // 100 in the group, 200 a child of 100 and 201 a child of 200, it grows from 100 to 100, 200,
    // 201. Indexing stays valid when push_back reallocates, and the size limit bounds the walk.
    for (std::size_t index = 0; index < family.size() && family.size() < processLimit; ++index) {
        for (const auto& process : processes) {
            // Members of the group are already in the list from the first loop, so adding them as
            // children would duplicate them.
            if (process.parent != family[index] || process.group == group) continue;
            if (family.size() >= processLimit) break;
            family.push_back(process.pid);
        }
    }
    // The first loop has no limit, so a very large group can exceed it before the walk starts.
    if (family.size() > processLimit) family.resize(processLimit);
    return family;
}

std::set<std::string> socketInodes(const std::filesystem::path& root, int pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    const auto folder = root / std::to_string(pid) / "fd";
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry->path(), linkError).string();
        // Descriptors of files and pipes have other targets, and one closed since the listing
        // fails to resolve; both are skipped.
        if (linkError || !target.starts_with("socket:[") || !target.ends_with(']')) continue;
        // Drops the 8 characters before the inode and the closing bracket: "socket:[12345]" has 14
        // characters, so 5 remain, "12345".
        inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// Listening sockets of one network namespace, as seen by `pid`: inode to port.
std::map<std::string, int> listeningSockets(const std::filesystem::path& root, int pid)
{
    // The inode stays text, in the same form as socketInodes returns, so the two can be compared
    // directly.
    std::map<std::string, int> sockets;
    for (const char* table : {"tcp", "tcp6"}) {
        std::istringstream file(readProcFile(root / std::to_string(pid) / "net" / table));
        std::string line;
        std::getline(file, line); // the header
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // The inode is the tenth column, so the nine before it must be read even though most
            // go unused. A shorter line is skipped.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            if (state != listenState) continue;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            int port = 0;
            const std::string_view hex = std::string_view(local).substr(colon + 1);
            // The port is hexadecimal: "0100007F:1F90" gives "1F90", which is 8080.
            const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), port, 16);
            if (error != std::errc() || end != hex.data() + hex.size() || port <= 0 || port > 0xFFFF) continue;
            sockets[inode] = port;
        }
    }
    return sockets;
}

std::filesystem::path systemRoot()
{
    return "/proc";
}

} // namespace

std::set<int> listeningPortsOfProcess(std::int32_t processID, const std::filesystem::path& root)
{
    std::set<int> ports;
    if (processID <= 0) return ports;
    // The network tables cover the whole namespace, including sockets of other processes. Only a
    // descriptor link shows that this process holds a socket, so the two are joined by inode.
    const auto inodes = socketInodes(root, processID);
    if (inodes.empty()) return ports;
    // A port that is open over both IPv4 and IPv6 has two inodes but appears once in the set.
    for (const auto& [inode, port] : listeningSockets(root, processID))
        if (inodes.contains(inode)) ports.insert(port);
    return ports;
}

std::set<int> listeningPorts(std::int32_t processGroup, const std::filesystem::path& root)
{
    std::set<int> ports;
    if (processGroup <= 0) return ports;
    // Each process is looked up through its own tables, since a descendant may live in another
    // network namespace. One that has ended meanwhile adds nothing.
    for (const int pid : familyOf(root, processGroup)) ports.merge(listeningPortsOfProcess(pid, root));
    return ports;
}

std::set<int> listeningPortsOfProcess(std::int32_t processID)
{
    return listeningPortsOfProcess(processID, systemRoot());
}

std::set<int> listeningPorts(std::int32_t processGroup)
{
    return listeningPorts(processGroup, systemRoot());
}

} // namespace ToolsCommands
