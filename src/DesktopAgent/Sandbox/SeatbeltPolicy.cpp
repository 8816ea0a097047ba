// How a sandboxed command's view of the file system and network is decided and written as mounts.

#include "DesktopAgent/Sandbox/SeatbeltPolicy.h"

#include "GitConfig/GitConfig.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopAgent::SeatbeltPolicy {

namespace {

// Shared folders too broad to grant as a whole.
const std::vector<std::string> broadRoots = {"/var/tmp", "/var/lib", "/var/cache", "/var/log", "/run/user", "/dev/shm"};
// Folders in home that many tools share: only their deeper folders are specific to one tool.
const std::vector<std::string> sharedHomeFolders = {".local", ".config", ".cache"};
// System files no command needs, readable by root through ownership alone.
const std::vector<std::string> systemSecrets = {"/etc/shadow", "/etc/shadow-", "/etc/gshadow", "/etc/gshadow-"};
// Start-up files of the shells and the desktop session that live in folders.
const std::vector<std::string> homeStartupFolders = {".config/autostart", ".config/environment.d", ".config/fish",
                                                     ".config/systemd", ".bashrc.d", ".profile.d",
                                                     ".oh-my-zsh", ".zshrc.d", ".config/nushell"};

std::vector<std::string> pieces(std::string_view path)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) result.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string join(const std::string& folder, std::string_view name)
{
    if (folder.empty() || folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

bool exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string lowered(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void appendUnique(std::vector<std::string>& list, const std::string& path)
{
    if (path == "/" || path.empty()) return;
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

// Parents before children, so that a deeper bind is not covered by its folder's.
void sortByDepth(std::vector<std::string>& paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
    });
}

bool passesCandidate(const std::string& candidate, const std::string& home)
{
    if (candidate.empty() || candidate.front() != '/') return false;
    if (pieces(candidate).size() < 2) return false;
    if (candidate == home || within(home, candidate)) return false;
    return std::find(broadRoots.begin(), broadRoots.end(), candidate) == broadRoots.end();
}

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

bool specificHomeFolder(const std::string& folder, const std::string& home)
{
    if (!within(folder, home) || folder == home) return true;
    const auto relative = pieces(std::string_view(folder).substr(home.size()));
    if (relative.empty()) return false;
    if (std::find(sharedHomeFolders.begin(), sharedHomeFolders.end(), relative.front()) != sharedHomeFolders.end())
        return relative.size() >= 3;
    return relative.size() >= 2 || relative.front().starts_with('.');
}

// A value and the mutex that guards it.
template <class T> struct Locked {
    std::mutex lock;
    T stored;
};

// The paths hidden from every sandboxed command, for the life of the process.
Locked<std::vector<std::string>>& registry()
{
    static Locked<std::vector<std::string>> shared;
    return shared;
}

// The kernel's settings and switches in /proc, which root may write whatever its capabilities: bound
// read-only onto themselves.
const std::vector<std::string> kernelSettings = {"/proc/sys", "/proc/sysrq-trigger", "/proc/irq",     "/proc/bus",
                                                 "/proc/fs",  "/proc/mtrr",          "/proc/pressure"};
// Entries of /proc that show the host's keys, kernel memory or timers: made empty.
const std::vector<std::string> kernelSecrets = {"/proc/keys",       "/proc/key-users",   "/proc/kcore",
                                                "/proc/timer_list", "/proc/sched_debug", "/proc/latency_stats",
                                                "/proc/acpi",       "/proc/scsi"};
// The configuration and data folders of every edition of the application, not only the running one,
// and those of the former desktop application, whose profile the import reads.
const std::vector<std::string> editionFolders = {
    ".velmora",  ".config/velmora-mac",  ".local/share/velmora-mac",
    ".tessvane", ".config/tessvane-mac", ".local/share/tessvane-mac",
    ".quillby",  ".config/quillby-mac",  ".local/share/quillby-mac",
    ".config/velmora-desktop",  ".local/share/velmora-desktop",
    ".config/tessvane-desktop", ".local/share/tessvane-desktop",
    ".config/quillby-desktop",  ".local/share/quillby-desktop",
    ".config/velmora",          ".local/share/velmora"};
// Git's own configuration outside a repository, which may also name a hooks folder.
const std::vector<std::string> globalGitConfigs = {".gitconfig", ".config/git/config"};
constexpr std::string_view systemGitConfig = "/etc/gitconfig";

enum class EntryKind { folder, link, other };

EntryKind kindOf(const std::string& path, unsigned char type)
{
    if (type == DT_DIR) return EntryKind::folder;
    if (type == DT_LNK) return EntryKind::link;
    if (type != DT_UNKNOWN) return EntryKind::other;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return EntryKind::other;
    if (S_ISDIR(info.st_mode)) return EntryKind::folder;
    return S_ISLNK(info.st_mode) ? EntryKind::link : EntryKind::other;
}

bool isProtectedName(const std::string& name)
{
    return name == ".git" || name == ".husky" || name == ".envrc" || name == ".vscode";
}

// A ".git" entry and the folder it sits in (the repository's working folder).
struct Repository {
    std::string worktree;
    std::string entry;
    bool folder = false;
};

struct Search {
    std::size_t read = 0;
    std::size_t limit = 0;
    std::deque<std::string> queue;
    std::vector<Repository> repositories;
    std::set<std::string> configsRead; // configuration file and working folder, once each
    std::vector<std::string> missingIncludes;
    ProtectedSearch result;
};

// Git itself gives up on includes nested deeper than this.
constexpr int includeDepthLimit = 10;

// Reads one folder; its subfolders join the queue. False when the folder could not be read whole.
bool readFolder(const std::string& folder, Search& search, bool whole)
{
    DIR* handle = ::opendir(folder.c_str());
    if (!handle) {
        if (errno == ENOENT || errno == ENOTDIR) return true; // gone since it was listed
        // A folder this user can neither list nor enter holds nothing the command could reach.
        return errno == EACCES && ::access(folder.c_str(), X_OK) != 0;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(handle, ::closedir);
    while (true) {
        if (!whole && search.read >= search.limit) return false;
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (!entry) return errno == 0;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        ++search.read;
        const std::string path = join(folder, name);
        const EntryKind kind = kindOf(path, entry->d_type);
        const std::string lower = lowered(name);
        if (isProtectedName(lower)) {
            // A link can be replaced whatever is bound at its target; only its folder holds it in place.
            search.result.paths.push_back(kind == EntryKind::link ? folder : path);
            search.result.entries.push_back(path);
            if (lower == ".git" && kind != EntryKind::link)
                search.repositories.push_back({folder, path, kind == EntryKind::folder});
            continue;
        }
        if (kind == EntryKind::folder) search.queue.push_back(path);
    }
}

std::string readFirstLine(const std::string& path)
{
    std::ifstream stream(path);
    std::string line;
    std::getline(stream, line);
    return line;
}

// The real path of the deepest existing ancestor followed by the rest, as the kernel would reach it.
std::string resolveExisting(const std::string& path)
{
    std::string existing = normalize(path);
    std::string rest;
    while (existing != "/" && !exists(existing)) {
        const std::size_t slash = existing.find_last_of('/');
        rest = existing.substr(slash) + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    const std::string real = resolved(existing);
    return real == "/" ? (rest.empty() ? "/" : rest) : real + rest;
}

// The folders between the workspace and a protected path deeper in it: renamed away, they would take
// the protection along and leave the path free to be made anew.
void pinWayTo(const std::string& path, const std::string& workspace, Search& search)
{
    for (std::string folder = parentOf(path); folder != workspace && within(folder, workspace); folder = parentOf(folder))
        search.result.pinned.push_back(folder);
}

// A hooks folder named in a configuration: protected when it lies in the workspace.
void protectHooks(const std::string& value, const std::optional<std::string>& worktree, const std::string& workspace,
                  const std::string& home, Search& search)
{
    std::string path;
    if (value == "~" || value.starts_with("~/")) path = home + value.substr(1);
    else if (value.starts_with('/')) path = value;
    else if (value.starts_with('~') || value.starts_with("%(prefix)")) return; // another user's or git's own folder
    else if (worktree) path = join(*worktree, value);
    else return; // relative to each repository; handled with them
    const std::string written = normalize(path);
    const std::string real = resolveExisting(written);
    if (!within(written, workspace) && !within(real, workspace)) return;
    if (real != written) {
        // Reached through a link the command could replace: nothing short of a read-only workspace holds.
        search.result.complete = false;
        return;
    }
    if (!exists(real)) {
        search.result.missing.push_back(real);
        return;
    }
    search.result.paths.push_back(real);
    pinWayTo(real, workspace, search);
}

// A file a configuration includes is read as configuration later, outside the sandbox, so one in the
// workspace is bound read-only and the folders between it and the workspace are pinned (a folder
// that is a mount point cannot be renamed away and replaced). One reached through a link cannot be
// held; a missing one could be made by the command.
void protectIncluded(const std::string& value, const std::string& including, const std::string& workspace,
                     const std::string& home, Search& search, std::string& real)
{
    std::string path;
    if (value == "~" || value.starts_with("~/")) path = home + value.substr(1);
    else if (value.starts_with('/')) path = value;
    else if (value.starts_with('~') || value.starts_with("%(prefix)")) return; // another user's or git's own folder
    else path = join(parentOf(including), value);
    const std::string written = normalize(path);
    real = resolveExisting(written);
    if (!within(written, workspace) && !within(real, workspace)) return;
    if (real != written) {
        search.result.complete = false;
        return;
    }
    if (!exists(real)) {
        search.missingIncludes.push_back(real);
        return;
    }
    search.result.paths.push_back(real);
    pinWayTo(real, workspace, search);
}

void protectHooksFrom(const std::string& config, const std::optional<std::string>& worktree,
                      const std::string& workspace, const std::string& home, Search& search, int depth = 0)
{
    if (!search.configsRead.insert(config + '\0' + worktree.value_or("")).second) return;
    const auto values = gitHooksPaths(config);
    const auto included = gitIncludedFiles(config);
    if (!values || !included) {
        search.result.complete = false;
        return;
    }
    for (const auto& value : *values) protectHooks(value, worktree, workspace, home, search);
    for (const auto& value : *included) {
        std::string real;
        protectIncluded(value, config, workspace, home, search, real);
        if (real.empty()) continue;
        if (depth >= includeDepthLimit) search.result.complete = false;
        else protectHooksFrom(real, worktree, workspace, home, search, depth + 1);
    }
}

} // namespace

std::string normalize(std::string_view path)
{
    std::vector<std::string> kept;
    for (auto& piece : pieces(path)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(piece));
    }
    std::string result;
    for (const auto& piece : kept) result += "/" + piece;
    return result.empty() ? "/" : result;
}

std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return normalize(path);
}

bool within(std::string_view path, std::string_view root)
{
    if (root == "/") return !path.empty() && path.front() == '/';
    if (!root.empty() && root.back() == '/') root.remove_suffix(1);
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

const std::vector<std::string>& credentialPaths()
{
    static const std::vector<std::string> paths = {
        ".ssh", ".aws", ".azure", ".gnupg", ".kube", ".docker", ".netrc", ".config/gcloud", ".config/gh",
        ".password-store", ".pki", ".local/share/keyrings", ".mozilla", ".thunderbird", ".config/google-chrome",
        ".config/chromium", ".config/BraveSoftware", ".config/microsoft-edge", ".config/vivaldi", ".config/opera",
        ".npmrc", ".yarnrc", ".yarnrc.yml", ".pypirc", ".git-credentials", ".zsh_history", ".bash_history",
        ".python_history", ".node_repl_history", ".cargo/credentials", ".cargo/credentials.toml", ".gem/credentials",
        ".gradle/gradle.properties", ".m2/settings.xml", ".m2/settings-security.xml", ".bundle/config",
        ".pub-cache/credentials.json", ".local/share/uv/credentials", ".config/hub", ".config/doctl",
        ".terraform.d/credentials.tfrc.json", ".config/git/credentials", ".dotnet/corefx/cryptography/x509stores"};
    return paths;
}

const std::vector<std::string>& homeToolFolders()
{
    static const std::vector<std::string> folders = {
        ".nvm", ".volta", ".fnm", ".asdf", ".mise", ".pyenv", ".rbenv", ".rvm", ".nodenv", ".goenv", ".jenv",
        ".sdkman", ".cargo", ".rustup", ".bun", ".deno", ".dotnet", ".swiftly", ".swiftpm", ".juliaup",
        ".nix-profile", ".conda", "miniconda3", "miniforge3", "mambaforge", "anaconda3", ".virtualenvs",
        ".local/bin", ".local/lib", ".local/pipx", ".local/share/uv", ".local/share/pnpm", ".local/share/mise",
        ".local/share/fnm", ".local/share/pipx", ".local/share/virtualenvs", "go/bin", "go/pkg", ".gem", ".bundle",
        ".yarn", ".pub-cache", ".gradle", ".m2", ".nuget/packages", ".node-gyp", ".electron-gyp", ".npm",
        ".config/git", ".cache/pip", ".cache/uv", ".cache/pypoetry", ".cache/yarn", ".cache/pnpm", ".cache/node",
        ".cache/go-build", ".cache/puppeteer", ".cache/ms-playwright", ".cache/electron", ".local/share/fonts",
        ".fonts"};
    return folders;
}

const std::vector<std::string>& homeToolFiles()
{
    static const std::vector<std::string> files = {".gitconfig",     ".gitignore",    ".gitignore_global",
                                                   ".gitattributes", ".editorconfig", ".tool-versions",
                                                   ".python-version", ".node-version", ".nvmrc"};
    return files;
}

const std::vector<std::string>& systemReadFolders()
{
    static const std::vector<std::string> folders = {"/usr",   "/etc",  "/bin",    "/sbin", "/lib",
                                                     "/lib32", "/lib64", "/libx32", "/opt",
                                                     // Not the daemon's socket beside them.
                                                     "/nix/store", "/nix/var/nix/profiles"};
    return folders;
}

void registerHidden(const std::vector<std::string>& paths)
{
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    for (const auto& path : paths)
        if (std::find(shared.stored.begin(), shared.stored.end(), path) == shared.stored.end())
            shared.stored.push_back(path);
}

std::vector<std::string> hiddenPaths(const std::string& workspace, const std::vector<std::string>& extra,
                                     const std::string& home)
{
    std::vector<std::string> candidates;
    for (const auto& path : credentialPaths()) candidates.push_back(join(home, path));
    candidates.insert(candidates.end(), extra.begin(), extra.end());
    {
        auto& shared = registry();
        std::lock_guard guard(shared.lock);
        candidates.insert(candidates.end(), shared.stored.begin(), shared.stored.end());
    }
    for (const auto& folder : editionFolders) candidates.push_back(join(home, folder));

    std::vector<std::string> result;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        std::string path = resolved(candidate);
        if (!seen.insert(path).second) continue;
        if (within(workspace, path)) continue;
        result.push_back(std::move(path));
    }
    return result;
}

bool isUsableRoot(const std::string& path, const std::string& other)
{
    if (path.empty() || path.front() != '/' || pieces(path).size() < 2) return false;
    if (path == other || within(other, path)) return false;
    return std::find(broadRoots.begin(), broadRoots.end(), path) == broadRoots.end();
}

namespace {

// A folder that holds the session's sockets: a user's runtime folder ("/run/user/<uid>"), or one with a
// socket in it (a runtime folder elsewhere). A socket is reachable wherever it is readable, so such a
// folder is never granted for a search path. One that cannot be listed counts as holding one.
bool holdsSockets(const std::string& folder)
{
    if (within(folder, "/run/user") && pieces(folder).size() <= 3) return true;
    DIR* handle = ::opendir(folder.c_str());
    if (!handle) return errno != ENOENT && errno != ENOTDIR;
    std::unique_ptr<DIR, int (*)(DIR*)> closer(handle, ::closedir);
    constexpr std::size_t entryLimit = 50000;
    for (std::size_t read = 0;; ++read) {
        if (read >= entryLimit) return true;
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (!entry) return errno != 0;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (::lstat(join(folder, entry->d_name).c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) type = DT_SOCK;
        }
        if (type == DT_SOCK) return true;
    }
}

} // namespace

std::vector<std::string> searchPathFolders(const std::string& searchPath, const std::string& home)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        const std::string piece = searchPath.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece.front() != '/') continue;
        for (const auto& candidate : {normalize(piece), resolved(piece)}) {
            if (!passesCandidate(candidate, home) || holdsSockets(candidate)) continue;
            appendUnique(result, candidate);
            const auto last = pieces(candidate).back();
            if (last != "bin" && last != "sbin") continue;
            const std::string parent = parentOf(candidate);
            if (isUsableRoot(parent, home) && specificHomeFolder(parent, home) && !holdsSockets(parent))
                appendUnique(result, parent);
        }
    }
    return result;
}

ReadRoots readRoots(const std::string& workspace, const std::string& temp, const std::optional<std::string>& cache,
                    const std::vector<std::string>& readable, const std::optional<std::string>& searchPath,
                    const std::string& home)
{
    const std::string resolvedHome = resolved(home);
    ReadRoots roots;
    std::vector<std::string> own = {workspace, temp};
    if (cache) own.push_back(*cache);
    std::vector<std::string> writable;
    for (const auto& path : own) writable.insert(writable.end(), {normalize(path), resolved(path)});
    own.insert(own.end(), readable.begin(), readable.end());
    for (const auto& path : own) {
        appendUnique(roots.folders, normalize(path));
        appendUnique(roots.folders, resolved(path));
    }
    // A search-path folder the command can write is there already, and may by now be a link to
    // anywhere: never bound again.
    std::string searched;
    std::size_t start = 0;
    const std::string path = searchPath.value_or("");
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string piece = path.substr(start, end - start);
        start = end + 1;
        const bool reachable = std::any_of(writable.begin(), writable.end(),
                                           [&](const std::string& root) { return within(normalize(piece), root); });
        if (!piece.empty() && !reachable) searched += (searched.empty() ? "" : ":") + piece;
    }
    for (const auto& folder : searchPathFolders(searched, resolvedHome)) {
        for (const auto& form : {normalize(folder), resolved(folder)})
            if (exists(form)) appendUnique(roots.folders, form);
    }
    // Tool folders only as real folders reached without a link: a command that could write home
    // could otherwise point one anywhere, such as the session bus's folder.
    for (const auto& name : homeToolFolders()) {
        const std::string folder = join(resolvedHome, name);
        struct stat info;
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && resolved(folder) == normalize(folder))
            appendUnique(roots.folders, normalize(folder));
    }
    // Tool files may be links (dotfile managers make them) but only to ordinary files.
    for (const auto& name : homeToolFiles()) {
        const std::string file = join(resolvedHome, name);
        struct stat info;
        if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        for (const auto& form : {normalize(file), resolved(file)}) appendUnique(roots.files, form);
    }
    return roots;
}

ProtectedSearch protectedPaths(const std::string& workspace, const std::string& home, std::size_t limit)
{
    Search search;
    search.limit = limit;
    // The top level whole, so that its own ".git" never waits behind a crowded folder; then breadth-first,
    // so that nothing moved deeper escapes notice while the bounds hold.
    if (!readFolder(workspace, search, true)) search.result.complete = false;
    while (!search.queue.empty() && search.result.complete) {
        const std::string folder = std::move(search.queue.front());
        search.queue.pop_front();
        if (!readFolder(folder, search, false)) search.result.complete = false;
    }
    if (!search.queue.empty()) search.result.complete = false;

    // Hooks folders named by git's configuration, and git folders a ".git" file points to.
    for (const auto& repository : search.repositories) {
        std::vector<std::string> gitFolders;
        if (repository.folder) {
            gitFolders.push_back(repository.entry);
        } else {
            const std::string line = readFirstLine(repository.entry);
            if (!line.starts_with("gitdir:")) continue;
            std::string target = line.substr(7);
            target.erase(0, target.find_first_not_of(" \t"));
            const std::string folder = resolved(target.starts_with('/') ? target : join(repository.worktree, target));
            if (within(folder, workspace)) {
                search.result.paths.push_back(folder);
                search.result.entries.push_back(folder);
            }
            gitFolders.push_back(folder);
        }
        // A linked working tree keeps its settings in the main git folder.
        const std::string common = readFirstLine(join(gitFolders.front(), "commondir"));
        if (!common.empty()) {
            const std::string folder = resolved(common.starts_with('/') ? common : join(gitFolders.front(), common));
            if (within(folder, workspace)) search.result.paths.push_back(folder);
            gitFolders.push_back(folder);
        }
        for (const auto& folder : gitFolders)
            protectHooksFrom(join(folder, "config"), repository.worktree, workspace, home, search);
        for (const auto& name : globalGitConfigs)
            protectHooksFrom(join(home, name), repository.worktree, workspace, home, search);
        protectHooksFrom(std::string(systemGitConfig), repository.worktree, workspace, home, search);
    }
    // A hooks folder named in full runs for repositories anywhere.
    for (const auto& name : globalGitConfigs) protectHooksFrom(join(home, name), std::nullopt, workspace, home, search);
    protectHooksFrom(std::string(systemGitConfig), std::nullopt, workspace, home, search);

    auto& found = search.result.paths;
    if (!home.empty() && within(home, workspace)) {
        std::error_code error;
        for (std::filesystem::directory_iterator entries(home, error), end; !error && entries != end;
             entries.increment(error)) {
            const auto name = entries->path().filename().string();
            if (!name.starts_with('.') || entries->is_directory(error)) continue;
            found.push_back(entries->path().string());
        }
        for (const auto& name : homeStartupFolders) {
            const std::string path = join(home, name);
            if (exists(path)) found.push_back(path);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    auto& missing = search.result.missing;
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    const auto insideFound = [&](const std::string& path) {
        return std::any_of(found.begin(), found.end(), [&](const std::string& root) { return within(path, root); });
    };
    // One inside a read-only place cannot be made by the command, nor by bubblewrap.
    std::erase_if(missing, insideFound);
    if (!std::all_of(search.missingIncludes.begin(), search.missingIncludes.end(), insideFound))
        search.result.complete = false;
    auto& pinned = search.result.pinned;
    std::erase_if(pinned, insideFound);
    std::sort(pinned.begin(), pinned.end());
    pinned.erase(std::unique(pinned.begin(), pinned.end()), pinned.end());
    sortByDepth(pinned);
    auto& entries = search.result.entries;
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    return search.result;
}

std::vector<std::string> plantedEntries(const ProtectedSearch& before, const ProtectedSearch& after)
{
    // Whatever lies in a place that was protected already could not be written by the command.
    const auto known = [&](const std::string& path) {
        return std::binary_search(before.entries.begin(), before.entries.end(), path) ||
               std::any_of(before.paths.begin(), before.paths.end(), [&](const std::string& root) { return within(path, root); });
    };
    std::vector<std::string> planted;
    for (const auto& path : after.entries) {
        if (known(path)) continue;
        // Sorted, so a folder comes before what lies in it.
        if (std::any_of(planted.begin(), planted.end(), [&](const std::string& root) { return within(path, root); }))
            continue;
        planted.push_back(path);
    }
    return planted;
}

namespace {

// The values of the variables whose names `wanted` accepts in one configuration file; with `ownOnly`
// those written in the file itself, not in the files it includes (libgit2, in the git configuration module).
std::expected<std::vector<std::string>, std::string> gitConfigValues(const std::string& configFile,
                                                                     bool (*wanted)(std::string_view name), bool ownOnly)
{
    if (!exists(configFile)) return std::vector<std::string>{};
    auto reader = GitConfig::reader();
    if (!reader) return std::unexpected(configFile + ": " + reader.error());
    return (*reader)->values(configFile, wanted, ownOnly);
}

} // namespace

std::expected<std::vector<std::string>, std::string> gitHooksPaths(const std::string& configFile)
{
    // libgit2 gives section and variable names in lower case.
    return gitConfigValues(configFile, [](std::string_view name) { return name == "core.hookspath"; }, false);
}

std::expected<std::vector<std::string>, std::string> gitIncludedFiles(const std::string& configFile)
{
    // Every condition counts: a command can make most of them hold (a branch name, a remote's address).
    return gitConfigValues(
        configFile,
        [](std::string_view name) {
            return name == "include.path" || (name.starts_with("includeif.") && name.ends_with(".path") && name.size() > 15);
        },
        true);
}

std::vector<SystemEntry> systemLayout()
{
    std::vector<SystemEntry> entries;
    for (const auto& path : systemReadFolders()) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            entries.push_back({path, std::string(target, static_cast<std::size_t>(length))});
        } else if (S_ISDIR(info.st_mode)) {
            entries.push_back({path, std::nullopt});
        }
    }
    return entries;
}

Plan plan(const Request& request)
{
    Plan result;
    result.system = systemLayout();
    result.home = resolved(request.home);
    result.workingDirectory = resolved(request.workspace);
    result.privateTmp = request.office;
    const auto insideSystem = [&](const std::string& path) {
        return std::any_of(result.system.begin(), result.system.end(),
                           [&](const SystemEntry& entry) { return within(path, entry.path); });
    };

    // A path whose real path differs is an alias: bound by its real path and linked to it, never
    // mounted a second time (a second mount would carry none of the protections below).
    const auto isAlias = [](const std::string& path) { return exists(path) && resolved(path) != path; };
    std::vector<std::string> aliases;
    std::vector<std::string> own = {request.workspace, request.temp};
    if (request.cache) own.push_back(*request.cache);
    for (const auto& path : own) {
        for (const auto& form : {normalize(path), resolved(path)}) {
            if (isAlias(form)) appendUnique(aliases, form);
            else appendUnique(result.writable, form);
        }
    }
    const auto roots = readRoots(request.workspace, request.temp, request.cache, request.readable,
                                 request.searchPath, request.home);
    for (const auto& path : roots.folders) {
        if (insideSystem(path) || std::find(result.writable.begin(), result.writable.end(), path) != result.writable.end())
            continue;
        if (isAlias(path)) appendUnique(aliases, path);
        else result.readOnly.push_back(path);
    }
    for (const auto& path : roots.files)
        if (!insideSystem(path)) result.readOnly.push_back(path);
    if (request.launcher && !insideSystem(*request.launcher)) appendUnique(result.readOnly, *request.launcher);
    sortByDepth(result.readOnly);
    sortByDepth(result.writable);
    for (const auto& alias : aliases) {
        // Inside a bound folder the link is there already.
        const auto shown = [&](const std::string& root) { return within(alias, root) && alias != root; };
        if (insideSystem(alias) || std::any_of(result.readOnly.begin(), result.readOnly.end(), shown) ||
            std::any_of(result.writable.begin(), result.writable.end(), shown))
            continue;
        result.links.emplace_back(resolved(alias), alias);
    }
    // A tool folder that links into the system folders (a profile in /nix) is recreated as the link;
    // its target is there already, read-only.
    for (const auto& name : homeToolFolders()) {
        const std::string path = join(result.home, name);
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
        const std::string target = resolved(path);
        const auto holds = [&](const std::string& root) { return within(path, root); };
        const bool intoSystem = std::any_of(result.system.begin(), result.system.end(), [&](const SystemEntry& entry) {
            return !entry.linkTarget && within(target, entry.path);
        });
        if (intoSystem && std::none_of(result.readOnly.begin(), result.readOnly.end(), holds) &&
            std::none_of(result.writable.begin(), result.writable.end(), holds))
            result.links.emplace_back(target, path);
    }

    result.protectedSearch = protectedPaths(result.workingDirectory, result.home, request.protectedSearchLimit);
    const auto& search = result.protectedSearch;
    result.writeProtected = search.paths;
    if (!search.complete) {
        // A protected folder may lie where the search did not reach: nothing in the workspace may change.
        result.workspaceReadOnly = true;
        for (const auto& form : {normalize(request.workspace), resolved(request.workspace)}) {
            const auto found = std::find(result.writable.begin(), result.writable.end(), form);
            if (found == result.writable.end()) continue;
            result.writable.erase(found);
            appendUnique(result.readOnly, form);
        }
        sortByDepth(result.readOnly);
    }

    // A workspace that holds home: new start-up files must not appear at its top level or in its hidden
    // folders, so only its ordinary folders (real ones, never links) stay writable.
    if (!result.home.empty() && result.home != "/" &&
        std::any_of(result.writable.begin(), result.writable.end(),
                    [&](const std::string& path) { return within(result.home, path); })) {
        result.homeReadOnly = true;
        std::error_code error;
        for (std::filesystem::directory_iterator entries(result.home, error), end; !error && entries != end;
             entries.increment(error)) {
            const std::string path = entries->path().string();
            struct stat info;
            if (entries->path().filename().string().starts_with('.') || ::lstat(path.c_str(), &info) != 0 ||
                !S_ISDIR(info.st_mode))
                continue;
            result.homeWritable.push_back(path);
        }
        std::sort(result.homeWritable.begin(), result.homeWritable.end());
    }
    // Pins only where the folder is writable: a writable bind in a read-only place would open it.
    const auto writableHere = [&](const std::string& path) {
        const auto holds = [&](const std::string& root) { return within(path, root); };
        if (result.homeReadOnly && within(path, result.home))
            return std::any_of(result.homeWritable.begin(), result.homeWritable.end(), holds);
        return std::any_of(result.writable.begin(), result.writable.end(), holds);
    };
    for (const auto& path : search.pinned)
        if (writableHere(path)) result.pinned.push_back(path);
    // A hooks folder that does not exist yet is kept empty (bubblewrap leaves the empty folder behind)
    // where the command could otherwise make it.
    for (const auto& path : search.missing) {
        const auto holds = [&](const std::string& root) { return within(path, root); };
        bool writable = std::any_of(result.writable.begin(), result.writable.end(), holds);
        if (result.homeReadOnly && within(path, result.home))
            writable = std::any_of(result.homeWritable.begin(), result.homeWritable.end(), holds);
        if (writable) result.keptEmpty.push_back(path);
    }

    for (const auto& path : kernelSettings)
        if (exists(path)) result.kernelReadOnly.push_back(path);
    for (const auto& path : kernelSecrets)
        if (exists(path)) result.kernelMasks.push_back({path, isFolder(path)});

    // A hidden path needs a mask only where a bind shows it; a bind inside a hidden path is masked whole.
    std::vector<std::string> bound = result.readOnly;
    bound.insert(bound.end(), result.writable.begin(), result.writable.end());
    for (const auto& system : result.system)
        if (!system.linkTarget) bound.push_back(system.path);
    std::vector<std::string> hidden = request.hidden;
    hidden.insert(hidden.end(), systemSecrets.begin(), systemSecrets.end());
    std::vector<std::string> maskPaths;
    for (const auto& path : hidden) {
        if (!exists(path)) continue;
        for (const auto& root : bound) {
            if (within(path, root)) appendUnique(maskPaths, path);
            else if (within(root, path)) appendUnique(maskPaths, root);
        }
    }
    sortByDepth(maskPaths);
    for (const auto& path : maskPaths) result.masks.push_back({path, isFolder(path)});

    result.network = request.network         ? Network::shared
                     : !request.localServer  ? Network::none
                     : request.loopbackRelay ? Network::relayed
                                             : Network::sharedUnenforced;
    return result;
}

std::vector<std::string> bubblewrapArguments(const Plan& plan)
{
    std::vector<std::string> args;
    const auto add = [&](std::initializer_list<std::string_view> items) {
        for (const auto item : items) args.emplace_back(item);
    };
    add({"--die-with-parent", "--new-session", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
         "--unshare-cgroup-try", "--cap-drop", "ALL"});
    if (plan.network == Network::none || plan.network == Network::relayed) add({"--unshare-net"});
    for (const auto& entry : plan.system) {
        if (entry.linkTarget) add({"--symlink", *entry.linkTarget, entry.path});
        else add({"--ro-bind", entry.path, entry.path});
    }
    add({"--dev", "/dev", "--proc", "/proc"});
    for (const auto& path : plan.kernelReadOnly) add({"--ro-bind", path, path});
    for (const auto& mask : plan.kernelMasks) {
        if (mask.folder) add({"--tmpfs", mask.path, "--remount-ro", mask.path});
        else add({"--ro-bind", "/dev/null", mask.path});
    }
    // Name resolution: /etc/resolv.conf often links to the resolver's own folder.
    if (plan.network == Network::shared || plan.network == Network::sharedUnenforced)
        add({"--ro-bind-try", "/run/systemd/resolve", "/run/systemd/resolve"});
    // Before every bind, so folders under /tmp that the run may use are mounted inside it.
    if (plan.privateTmp) add({"--tmpfs", "/tmp"});
    if (!plan.home.empty() && plan.home != "/") add({"--tmpfs", plan.home});
    for (const auto& path : plan.readOnly) add({"--ro-bind-try", path, path});
    for (const auto& path : plan.writable) add({"--bind", path, path});
    for (const auto& [target, path] : plan.links) add({"--symlink", target, path});
    if (plan.homeReadOnly) add({"--ro-bind", plan.home, plan.home});
    for (const auto& path : plan.homeWritable) add({"--bind", path, path});
    for (const auto& path : plan.pinned) add({"--bind", path, path});
    for (const auto& path : plan.writeProtected) add({"--ro-bind", path, path});
    for (const auto& path : plan.keptEmpty) add({"--tmpfs", path, "--remount-ro", path});
    for (const auto& mask : plan.masks) {
        if (mask.folder) add({"--tmpfs", mask.path, "--remount-ro", mask.path});
        else add({"--ro-bind", "/dev/null", mask.path});
    }
    // The new root and the home tmpfs would take writes that vanish at the end; refuse them instead.
    const bool homeWritable = std::any_of(plan.writable.begin(), plan.writable.end(),
                                          [&](const std::string& path) { return within(plan.home, path); });
    if (!plan.home.empty() && plan.home != "/" && !homeWritable) add({"--remount-ro", plan.home});
    add({"--remount-ro", "/", "--chdir", plan.workingDirectory});
    return args;
}

std::vector<std::string> profile(const Request& request, Plan* decided)
{
    auto decisions = plan(request);
    auto arguments = bubblewrapArguments(decisions);
    if (decided) *decided = std::move(decisions);
    return arguments;
}

} // namespace DesktopAgent::SeatbeltPolicy
