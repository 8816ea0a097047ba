// The TCP ports on which a process group or a process listens, read from /proc.

#pragma once

#include <cstdint>
#include <filesystem>
#include <set>

namespace ToolsCommands {

// The TCP ports on which the processes of one process group listen, read from /proc. The
// descendants of the group's processes count too: the sandbox starts the command in a session of
// its own, so a sandboxed server is no longer in the group it was started in. At most 2,048
// processes are looked at; empty for a group id of 0 or less, or when /proc cannot be read.
std::set<int> listeningPorts(std::int32_t processGroup);

// The TCP ports on which the process itself has a socket in the listening state; empty when it has
// none or cannot be inspected. Established connections and UDP sockets never count.
std::set<int> listeningPortsOfProcess(std::int32_t processID);

// The same two, read from a tree laid out as /proc is: <pid>/stat, <pid>/fd/* links to
// "socket:[inode]", and <pid>/net/tcp and tcp6.
std::set<int> listeningPorts(std::int32_t processGroup, const std::filesystem::path& root);
std::set<int> listeningPortsOfProcess(std::int32_t processID, const std::filesystem::path& root);

} // namespace ToolsCommands
