// The start of a child program in a session of its own, with exactly the streams and environment it is given.

#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace DesktopAgent {

// The descriptors that become the program's standard streams; an absent input is /dev/null.
struct SpawnStreams {
    std::optional<int> input;
    int output = -1;
    int error = -1;
};

// Starts `executable` (an absolute path; the argument vector is `executable` followed by `arguments`)
// as the leader of a new session, so of a new process group and without a controlling terminal, with
// an empty signal mask and default dispositions, exactly `environment`, in `directory` when given,
// and no descriptor but its three streams. Gives the process id, or the errno of the failure. The
// caller's descriptors stay open.
std::expected<pid_t, int> spawnInOwnSession(const std::string& executable, const std::vector<std::string>& arguments,
                                            const std::map<std::string, std::string>& environment,
                                            const std::optional<std::string>& directory, SpawnStreams streams);

} // namespace DesktopAgent
