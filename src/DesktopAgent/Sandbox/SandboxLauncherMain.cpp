// korvane-sandbox-launch [--scope-abstract-sockets] [--loopback-relay SOCKET] --allow FILE ... -- PROGRAM [ARGUMENT ...]
//
// Runs inside the bubblewrap sandbox: refuses the kernel's keyrings (and, with allowed files, executable
// memory files), restricts execution to the allowed files with Landlock when there are any, keeps
// abstract Unix sockets made outside out of reach when asked (with the shared network), leaves a
// child behind that relays connections from SOCKET to this namespace's loopback when asked (a local
// server in a network of its own), then becomes PROGRAM. It never runs PROGRAM unrestricted: any
// failure ends it with status 126.
#include "DesktopAgent/Sandbox/LandlockExecRules.h"
#include "DesktopAgent/Sandbox/LoopbackRelay.h"
#include "DesktopAgent/Sandbox/SyscallFilter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::vector<std::string> allowed;
    bool scopeAbstractSockets = false;
    const char* relaySocket = nullptr;
    int index = 1;
    for (; index < argc; ++index) {
        if (std::strcmp(argv[index], "--") == 0) {
            ++index;
            break;
        }
        if (std::strcmp(argv[index], "--scope-abstract-sockets") == 0) {
            scopeAbstractSockets = true;
            continue;
        }
        if (std::strcmp(argv[index], "--loopback-relay") == 0 && index + 1 < argc) {
            relaySocket = argv[++index];
            continue;
        }
        if (std::strcmp(argv[index], "--allow") == 0 && index + 1 < argc) {
            allowed.emplace_back(argv[++index]);
            continue;
        }
        std::fprintf(stderr, "korvane-sandbox-launch: unexpected argument %s\n", argv[index]);
        return 126;
    }
    if (index >= argc) {
        std::fprintf(stderr, "korvane-sandbox-launch: no program to run\n");
        return 126;
    }
    if (auto filtered = DesktopAgent::SyscallFilter::install(!allowed.empty()); !filtered) {
        std::fprintf(stderr, "korvane-sandbox-launch: %s\n", filtered.error().c_str());
        return 126;
    }
    if (auto restricted = DesktopAgent::LandlockExecRules::restrictExecution(allowed, scopeAbstractSockets); !restricted) {
        std::fprintf(stderr, "korvane-sandbox-launch: %s\n", restricted.error().c_str());
        return 126;
    }
    if (relaySocket) {
        const pid_t relay = ::fork();
        if (relay < 0) {
            std::fprintf(stderr, "korvane-sandbox-launch: fork: %s\n", std::strerror(errno));
            return 126;
        }
        if (relay == 0) {
            const auto served = DesktopAgent::LoopbackRelay::serve(relaySocket);
            std::fprintf(stderr, "korvane-sandbox-launch: %s\n", served ? "relay ended" : served.error().c_str());
            ::_exit(126);
        }
    }
    ::execvp(argv[index], argv + index);
    std::fprintf(stderr, "korvane-sandbox-launch: %s: %s\n", argv[index], std::strerror(errno));
    return 126;
}
