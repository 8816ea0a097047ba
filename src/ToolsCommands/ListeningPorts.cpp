#include "ToolsCommands/ListeningPorts.h"

#include <charconv>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>


namespace ToolsCommands {

namespace {

constexpr std::size_t processLimit = 2048;
constexpr std::string_view listenState = "0A";

struct ProcessInfo {
    int pid = 0;
    int parent = 0;
    int group = 0;
};

std::optional<int> number(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Fields 4 and 5 of /proc/<pid>/stat, read after the command name, which may hold anything.
std::optional<ProcessInfo> readStat(int pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    ProcessInfo info;
    info.pid = pid;
    if (!(rest >> state >> info.parent >> info.group)) return std::nullopt;
    return info;
}

std::vector<ProcessInfo> allProcesses()
{
    std::vector<ProcessInfo> processes;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const auto pid = number(entry->path().filename().string());
        if (!pid) continue;
        if (const auto info = readStat(*pid)) processes.push_back(*info);
    }
    return processes;
}

// The group's processes and their descendants.
std::vector<int> familyOf(int group)
{
    const auto processes = allProcesses();
    std::vector<int> family;
    for (const auto& process : processes)
        if (process.group == group) family.push_back(process.pid);
    for (std::size_t index = 0; index < family.size() && family.size() < processLimit; ++index) {
        for (const auto& process : processes) {
            if (process.parent != family[index] || process.group == group) continue;
            if (family.size() >= processLimit) break;
            family.push_back(process.pid);
        }
    }
    if (family.size() > processLimit) family.resize(processLimit);
    return family;
}

std::set<std::string> socketInodes(int pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry->path(), linkError).string();
        if (linkError || !target.starts_with("socket:[") || !target.ends_with(']')) continue;
        inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// Listening sockets of one network namespace, as seen by `pid`: inode to port.
std::map<std::string, int> listeningSockets(int pid)
{
    std::map<std::string, int> sockets;
    for (const char* table : {"tcp", "tcp6"}) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/net/" + table);
        std::string line;
        std::getline(file, line); // the header
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            if (state != listenState) continue;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            int port = 0;
            const std::string_view hex = std::string_view(local).substr(colon + 1);
            if (std::from_chars(hex.data(), hex.data() + hex.size(), port, 16).ec != std::errc() || port == 0) continue;
            sockets[inode] = port;
        }
    }
    return sockets;
}

} // namespace

std::set<int> listeningPortsOfProcess(std::int32_t processID)
{
    std::set<int> ports;
    if (processID <= 0) return ports;
    const auto inodes = socketInodes(processID);
    if (inodes.empty()) return ports;
    for (const auto& [inode, port] : listeningSockets(processID))
        if (inodes.contains(inode)) ports.insert(port);
    return ports;
}

std::set<int> listeningPorts(std::int32_t processGroup)
{
    std::set<int> ports;
    if (processGroup <= 0) return ports;
    for (const int pid : familyOf(processGroup)) ports.merge(listeningPortsOfProcess(pid));
    return ports;
}

} // namespace ToolsCommands
