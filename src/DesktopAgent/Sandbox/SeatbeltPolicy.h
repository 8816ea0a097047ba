// What a sandboxed command may see and touch, and its rendering as a sandbox invocation.

#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DesktopAgent {

// What a sandboxed command may see and touch, decided from the request and the file system, and
// rendered as a bubblewrap invocation: a mount namespace built from nothing in which the system
// folders and the kernel's settings in /proc are read-only, home is an empty tmpfs holding only the
// known tool folders, the workspace, the private temporary folder and the cache are writable, the
// workspace's ".git" folders, their hooks and auto-run folders and files are read-only and credential
// paths are masked.
//
// A bubblewrap invocation has no profile text, so there is no shape to render: the switches such a
// shape would hold live in the Plan instead (`network`, the exec list through the launcher,
// `privateTmp` for the office run, and the cache among `writable`).
namespace SeatbeltPolicy {

// How many entries the search for protected folders in the workspace may read before it gives up
// and the workspace is made read-only instead.
inline constexpr std::size_t defaultProtectedSearchLimit = 200000;

// One sandboxed run.
struct Request {
    std::string workspace;            // readable and writable; the working folder
    std::string temp;                 // the command's private temporary folder; readable and writable
    std::optional<std::string> cache; // readable and writable when given
    bool network = false;             // the shared network
    bool localServer = false;         // loopback only; looked at when `network` is false
    bool office = false;              // the office runtimes' run
    std::vector<std::string> exec;    // when non-empty, the only programs that may be started
    std::vector<std::string> readable;
    std::optional<std::string> searchPath; // its folders become readable
    std::vector<std::string> hidden;       // neither readable nor writable (see hiddenPaths)
    std::string home;
    bool loopbackRelay = false; // a relay joins a local server's own loopback to the computer's
    // The helper bubblewrap starts first (it applies the exec list and runs the relay); readable.
    std::optional<std::string> launcher;
    std::size_t protectedSearchLimit = defaultProtectedSearchLimit;
};

// Folders readable with everything below them, and single readable files. No list of folders whose
// metadata alone may be read: inside the sandbox the folders above a bound path exist without being
// readable, which is all such a list would grant.
struct ReadRoots {
    std::vector<std::string> folders;
    std::vector<std::string> files;

    friend bool operator==(const ReadRoots&, const ReadRoots&) = default;
};

// A system folder, bound read-only, or a merged-/usr link, recreated as a link.
struct SystemEntry {
    std::string path;
    std::optional<std::string> linkTarget;

    friend bool operator==(const SystemEntry&, const SystemEntry&) = default;
};

// A path made empty inside the sandbox: an empty read-only folder or /dev/null.
struct Mask {
    std::string path;
    bool folder = true;

    friend bool operator==(const Mask&, const Mask&) = default;
};

enum class Network {
    none,             // a network namespace of its own: only its own, unconnected loopback
    shared,           // the computer's network
    sharedUnenforced, // loopback only was asked for, and no relay can join the loopbacks
    relayed,          // a namespace of its own whose loopback ports the relay joins to the computer's
};

// What the search for protected paths found.
struct ProtectedSearch {
    std::vector<std::string> paths;   // existing, bound read-only
    std::vector<std::string> missing; // hooks folders that do not exist yet; kept empty and read-only
    std::vector<std::string> pinned;  // folders on the way to a protected file; must not be renamed
    bool complete = true;             // false: something may have been missed
    // The protected entries themselves, links among them, and the git folders ".git" files name: what
    // a command that made one would have to leave behind.
    std::vector<std::string> entries;

    friend bool operator==(const ProtectedSearch&, const ProtectedSearch&) = default;
};

// Every decision of one run, ready to render.
struct Plan {
    std::vector<SystemEntry> system;
    // Entries of the sandbox's /proc: the kernel's settings bound read-only, and the host's keys and
    // kernel internals made empty.
    std::vector<std::string> kernelReadOnly;
    std::vector<Mask> kernelMasks;
    std::string home; // replaced by an empty tmpfs
    std::vector<std::string> readOnly;
    std::vector<std::string> writable;
    // A path that reaches a bound folder through a symbolic link, recreated as that link, so that the
    // read-only and masked places inside the folder hold through it as well: {target, path}.
    std::vector<std::pair<std::string, std::string>> links;
    // When the workspace holds home: home's top level and hidden entries are read-only, and only these,
    // its ordinary folders, are writable again.
    bool homeReadOnly = false;
    std::vector<std::string> homeWritable;
    // Writable folders bound onto themselves, so that they cannot be renamed: those on the way from the
    // workspace to a protected file that lies deeper.
    std::vector<std::string> pinned;
    std::vector<std::string> writeProtected; // bound read-only onto themselves after `writable`
    std::vector<std::string> keptEmpty;      // empty and read-only: hooks folders not made yet
    std::vector<Mask> masks;
    // The protected folders could not all be found, so the workspace is read-only.
    bool workspaceReadOnly = false;
    // What the search for protected paths found when the plan was made.
    ProtectedSearch protectedSearch;
    Network network = Network::none;
    // An empty, private /tmp: the office runtimes' pipes and locks live there, never in the host's.
    bool privateTmp = false;
    std::string workingDirectory;

    friend bool operator==(const Plan&, const Plan&) = default;
};

// "." and ".." resolved by text alone; always absolute ("/" for the empty path).
std::string normalize(std::string_view path);
// The real path when it resolves, else the normalized one.
std::string resolved(const std::string& path);
// `path` equals `root` or lies inside it, by whole components.
bool within(std::string_view path, std::string_view root);

// Credential and history locations relative to home.
const std::vector<std::string>& credentialPaths();
// Tool folders and files in home that commands may read.
const std::vector<std::string>& homeToolFolders();
const std::vector<std::string>& homeToolFiles();
// The system folders of the sandbox's file system. They are bound whole, so no single system file
// needs a read rule of its own beside them.
const std::vector<std::string>& systemReadFolders();

// Adds paths hidden from every sandboxed command, for the life of the process. Thread-safe.
void registerHidden(const std::vector<std::string>& paths);

// The credential paths in home, `extra`, the registered paths and the application's own folders,
// resolved, without repeats, without those that hold the workspace (a workspace chosen inside
// ".ssh" may use it). Entries inside the workspace stay hidden.
std::vector<std::string> hiddenPaths(const std::string& workspace, const std::vector<std::string>& extra,
                                     const std::string& home);

// Whether `path` may be granted as an extra root next to `other`: absolute, at least two pieces,
// neither `other` nor a folder holding it, and not a broad shared folder.
bool isUsableRoot(const std::string& path, const std::string& other);

// The folders of a search path that become readable, with the parent of a "bin" or "sbin" folder
// where that parent is specific enough. None is a user's runtime folder or holds a socket (the parent
// of "/run/user/<uid>/bin" holds the session bus). `home` is resolved.
std::vector<std::string> searchPathFolders(const std::string& searchPath, const std::string& home);

// The readable folders and files of a request: its own folders (as written and resolved),
// existing search-path folders and existing home tool folders and files.
ReadRoots readRoots(const std::string& workspace, const std::string& temp, const std::optional<std::string>& cache,
                    const std::vector<std::string>& readable, const std::optional<std::string>& searchPath,
                    const std::string& home);


// Paths inside the workspace that run later outside the sandbox and so must stay unwritable:
// existing ".git" (any letter case) files and folders with the git folders they name, the hooks
// folders their configuration names, the files it includes (with the folders on the way pinned; one
// that is missing or reached through a link leaves the search incomplete), ".husky" and ".vscode"
// folders and ".envrc" files (a link among
// them protects the folder holding it); and, when the workspace holds `home`, home's shell start-up
// files. The workspace's own top level is always read whole; below it the search is breadth-first
// and reads at most `limit` entries.
ProtectedSearch protectedPaths(const std::string& workspace, const std::string& home,
                               std::size_t limit = defaultProtectedSearchLimit);

// The protected entries of `after` that `before` had not, none inside another: what a command left
// behind that git, direnv or an editor would run later, outside the sandbox. Sorted.
std::vector<std::string> plantedEntries(const ProtectedSearch& before, const ProtectedSearch& after);

// The values of "core.hooksPath" in one git configuration file, in file order (includes followed);
// an error when the file exists but cannot be read as git reads it.
std::expected<std::vector<std::string>, std::string> gitHooksPaths(const std::string& configFile);
// The files one git configuration file itself includes ("include.path" and "includeIf.<condition>.path",
// whatever the condition), as written, in file order; an error as for gitHooksPaths.
std::expected<std::vector<std::string>, std::string> gitIncludedFiles(const std::string& configFile);

// The system folders as they are on this computer: folders, and links such as /bin -> usr/bin.
std::vector<SystemEntry> systemLayout();

// All decisions for one request, reading the file system once.
Plan plan(const Request& request);

// The launcher's arguments for a request, to be followed by "--", the program to run and its
// arguments. `decided`, when given, receives the plan behind them, for what the caller reports
// (the network mode, a read-only workspace) and checks after the run (the protected paths found).
std::vector<std::string> profile(const Request& request, Plan* decided = nullptr);

// The bubblewrap arguments of a plan, up to the program to run. A pure function.
std::vector<std::string> bubblewrapArguments(const Plan& plan);

} // namespace SeatbeltPolicy

} // namespace DesktopAgent
