// How a child program is spawned in a session of its own.

#include "DesktopAgent/Processes/SessionSpawn.h"

#include <csignal>

#include <fcntl.h>
#include <spawn.h>

namespace DesktopAgent {

namespace {

// C strings for posix_spawn, alive as long as this object.
struct CStringVector {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    char* const* finish()
    {
        pointers.clear();
        for (auto& text : storage)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

} // namespace

std::expected<pid_t, int> spawnInOwnSession(const std::string& executable, const std::vector<std::string>& arguments,
                                            const std::map<std::string, std::string>& environment,
                                            const std::optional<std::string>& directory, SpawnStreams streams)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input)
        posix_spawn_file_actions_adddup2(&actions, *streams.input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, streams.output, 1);
    posix_spawn_file_actions_adddup2(&actions, streams.error, 2);
    if (directory) posix_spawn_file_actions_addchdir_np(&actions, directory->c_str());
    // glibc has no close-on-exec-by-default flag: close everything else explicitly.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &emptyMask);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    // A session of its own: a new process group without a controlling terminal. In the
    // application's group, or in another group of a terminal's session, a program that touches the
    // terminal (an interactive shell does at start-up) would be stopped until its time-out, and
    // nothing it starts can prompt on one.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    CStringVector argv;
    argv.storage.push_back(executable);
    argv.storage.insert(argv.storage.end(), arguments.begin(), arguments.end());
    CStringVector envp;
    for (const auto& [key, value] : environment)
        envp.storage.push_back(key + "=" + value);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.finish(), envp.finish());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::unexpected(spawned);
    return pid;
}

} // namespace DesktopAgent
