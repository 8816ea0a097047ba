/*
 * Decides what a sandboxed command may read, write and reach, and puts that decision into
 * bubblewrap's arguments. `plan` does the deciding: it reads the file system as it stands at the
 * call, settles the writable folders, then the read-only ones and the links, and comes last to the
 * masks, which depend on the binds chosen before. `bubblewrapArguments` only translates the
 * `Plan`, in an order where later mounts cover earlier ones. Hidden paths reach `plan` through
 * `request.hidden`; `hiddenPaths` builds such a list from credential names, the caller's extras
 * and a mutex-guarded registry shared by the whole process.
 */
#include "DesktopAgent/Sandbox/SandboxPolicy.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace DesktopAgent::SandboxPolicy {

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
// A bounded look for protected names: deep enough for monorepos, never a whole disk.
constexpr int protectedSearchDepth = 6;
// One total for the whole walk, not a limit per folder: `findProtected` hands the same counter
// down by reference.
constexpr int protectedSearchEntries = 50000;

// Splits at slashes and drops empty pieces, so "/a//b/" gives "a" and "b", while "/" and "" give
// nothing. The checks below use the number of pieces as the path's depth.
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

// Uses `lstat`, so a link whose target is gone still counts as existing. `isFolder` uses `stat`
// instead and judges what the link leads to.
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
    // `std::tolower` is undefined for negative values other than EOF, which a plain `char` can
    // hold for non-ASCII bytes, hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Drops "/" and the empty path without a word, so the whole disk cannot enter a list through here.
// Keeps the order of first appearance.
void appendUnique(std::vector<std::string>& list, const std::string& path)
{
    if (path == "/" || path.empty()) return;
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

// Parents before children, so that a deeper bind is not covered by its folder's.
void sortByDepth(std::vector<std::string>& paths)
{
    // Depth is the number of slashes: "/a/b" (2) goes before "/a/b/c" (3). The stable sort leaves
    // paths of equal depth in the order they were added.
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
    });
}

// Decides whether a folder from the search path may be shown at all. It must be absolute and at
// least two pieces deep ("/usr/bin" passes, "/bin" does not), must not be home or a folder above
// it, and must not be one of the broad roots. `within` takes the inner path first, so
// `within(home, candidate)` asks whether the candidate contains home.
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

// Tells a folder that belongs to one tool from one that many share; folders outside home pass.
// With home "/home/u", "/home/u/.cargo" passes for its leading dot and "/home/u/tools/node" for
// its two pieces, but "/home/u/go" fails. Under `.local`, `.config` and `.cache` three pieces are
// needed: ".local/share" fails, ".local/share/uv" passes. Home itself gives true, so the caller
// has to rule it out first, as `searchPathFolders` does with `isUsableRoot`.
bool specificHomeFolder(const std::string& folder, const std::string& home)
{
    if (!within(folder, home) || folder == home) return true;
    const auto relative = pieces(std::string_view(folder).substr(home.size()));
    if (relative.empty()) return false;
    if (std::find(sharedHomeFolders.begin(), sharedHomeFolders.end(), relative.front()) != sharedHomeFolders.end())
        return relative.size() >= 3;
    return relative.size() >= 2 || relative.front().starts_with('.');
}

struct Registry {
    std::mutex lock;
    std::vector<std::string> stored;
};

// A function-local static is built on first use, and the language makes that thread-safe; the
// contents still need `lock` held for each access.
Registry& registry()
{
    static Registry shared;
    return shared;
}

// Walks down from `folder` and collects the paths a command must not change even though the
// workspace is writable. Names are compared in lower case, so ".GIT" is caught too, but the path
// is stored as spelled on disk. An unreadable folder is passed over without an error.
void findProtected(const std::filesystem::path& folder, int depth, int& budget, std::vector<std::string>& found)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return;
    for (; entries != std::filesystem::directory_iterator() && budget > 0; entries.increment(error)) {
        if (error) return;
        --budget;
        const auto& entry = *entries;
        const std::string name = lowered(entry.path().filename().string());
        const bool link = entry.is_symlink(error);
        // Links are not counted as folders, so the walk neither leaves the workspace through one
        // nor runs round a cycle.
        const bool directory = !link && entry.is_directory(error);
        if (name == ".git" || name == ".husky" || name == ".envrc") {
            found.push_back(entry.path().string());
            // A match is protected whole, so there is no need to look inside it. `.git` is taken
            // as a folder or as a file.
            continue;
        }
        if (name == ".vscode" && directory) {
            for (const char* file : {"tasks.json", "launch.json", "settings.json"}) {
                // The editor reads them in any letter case on case-folding file systems; here the
                // names are exact.
                const auto path = entry.path() / file;
                if (exists(path.string())) found.push_back(path.string());
            }
            continue;
        }
        // `depth` counts the levels still to look at, including this one: starting from 6, names
        // up to six levels below the workspace are seen. `node_modules` is left out because its
        // many entries would use up the budget.
        if (directory && depth > 1 && name != "node_modules") findProtected(entry.path(), depth - 1, budget, found);
    }
}

} // namespace

// Works on the text alone and follows no links: "/a/./b/../c" becomes "/a/c", and a ".." at the
// top is dropped. The result starts with "/" even when the input was relative.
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

// `realpath` needs the whole path to exist; for one that does not, the textual form is returned,
// so callers get a usable path either way.
std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return normalize(path);
}

// Compares whole pieces: "/a/b/c" and "/a/b" itself are within "/a/b", but "/a/bc" is not, because
// the character after the root must be a slash. It is purely textual, so both sides should be in
// the same form, normalized or resolved.
bool within(std::string_view path, std::string_view root)
{
    if (root == "/") return !path.empty() && path.front() == '/';
    if (!root.empty() && root.back() == '/') root.remove_suffix(1);
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

// Relative to home; `hiddenPaths` joins them to it. Some lie inside folders that `homeToolFolders`
// makes readable, such as `.cargo/credentials` in `.cargo`, and are then covered by a mask over
// the bind.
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
        ".terraform.d/credentials.tfrc.json", ".config/velmora-mac", ".local/share/velmora-mac"};
    return paths;
}

// Relative to home and shown read-only when they exist. Before adding a folder here, check whether
// the tool keeps secrets in it and, if so, list those in `credentialPaths`.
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

const std::vector<std::string>& systemFolders()
{
    static const std::vector<std::string> folders = {"/usr",   "/etc",  "/bin",    "/sbin", "/lib",
                                                     "/lib32", "/lib64", "/libx32", "/opt",  "/nix"};
    return folders;
}

// Adds to a list that lasts as long as the process and serves later `hiddenPaths` calls for every
// workspace. Paths are stored as given and resolved only when that list is built.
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
        // The inner block releases the lock before the file system is touched for each candidate
        // below.
        auto& shared = registry();
        std::lock_guard guard(shared.lock);
        candidates.insert(candidates.end(), shared.stored.begin(), shared.stored.end());
    }
    candidates.push_back(join(home, ".velmora"));

    std::vector<std::string> result;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        std::string path = resolved(candidate);
        // Duplicates are judged after resolving, so two names for the same place give one entry.
        if (!seen.insert(path).second) continue;
        // Leaves out a hidden path that is the workspace or contains it, since masking it would
        // cover the workspace too: with workspace "/home/u/.docker/app", "/home/u/.docker" is
        // dropped. `workspace` is compared as passed, against resolved paths, so it should be
        // resolved already.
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

// Turns a PATH-like string into folders worth showing, each tried as written and with links
// resolved. Empty and relative entries are skipped, since they depend on the current folder.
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
            if (!passesCandidate(candidate, home)) continue;
            appendUnique(result, candidate);
            const auto last = pieces(candidate).back();
            if (last != "bin" && last != "sbin") continue;
            // A tool's libraries usually sit beside its `bin`, so the parent is added too if it is
            // narrow enough. "/home/u/.nvm/v20/bin" also gives "/home/u/.nvm/v20";
            // "/home/u/.local/bin" adds no parent, as `.local` is shared, and neither does
            // "/usr/bin", as "/usr" is one piece.
            const std::string parent = parentOf(candidate);
            if (isUsableRoot(parent, home) && specificHomeFolder(parent, home)) appendUnique(result, parent);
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
    own.insert(own.end(), readable.begin(), readable.end());
    // The folders the caller names go in without the breadth and existence checks that the search
    // path gets; they are taken as the caller's decision.
    for (const auto& path : own) {
        appendUnique(roots.folders, normalize(path));
        appendUnique(roots.folders, resolved(path));
    }
    for (const auto& folder : searchPathFolders(searchPath.value_or(""), resolvedHome)) {
        for (const auto& form : {normalize(folder), resolved(folder)})
            if (exists(form)) appendUnique(roots.folders, form);
    }
    for (const auto& name : homeToolFolders()) {
        const std::string path = join(resolvedHome, name);
        for (const auto& form : {normalize(path), resolved(path)})
            if (exists(form)) appendUnique(roots.folders, form);
    }
    for (const auto& name : homeToolFiles()) {
        const std::string path = join(resolvedHome, name);
        for (const auto& form : {normalize(path), resolved(path)})
            if (exists(form)) appendUnique(roots.files, form);
    }
    return roots;
}

std::vector<std::string> protectedPaths(const std::string& workspace, const std::string& home)
{
    std::vector<std::string> found;
    int budget = protectedSearchEntries;
    findProtected(workspace, protectedSearchDepth, budget, found);
    // Only when the workspace is home or lies above it are home's own start-up files writable, so
    // only then are they added: the dot files at its top level and the listed folders that exist.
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
    // `std::unique` removes only neighbouring duplicates, so the sort must come first. It also
    // puts a folder before what lies inside it, which suits mounting in list order.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Records how each top-level system folder looks here, so the sandbox can repeat it. Where "/bin"
// is a link to "usr/bin", the entry keeps that target text unresolved; a real folder has no
// target, and a missing one is left out.
std::vector<SystemEntry> systemLayout()
{
    std::vector<SystemEntry> entries;
    for (const auto& path : systemFolders()) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            // `readlink` does not end the text with a null, so the string is built from the
            // returned length.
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
        // For a workspace "/w" that links to "/data/w", the first form becomes an alias and the
        // second a writable bind. Without a link both forms are equal and the list keeps one.
        for (const auto& form : {normalize(path), resolved(path)}) {
            if (isAlias(form)) appendUnique(aliases, form);
            else appendUnique(result.writable, form);
        }
    }
    const auto roots = readRoots(request.workspace, request.temp, request.cache, request.readable,
                                 request.searchPath, request.home);
    for (const auto& path : roots.folders) {
        // `readRoots` returns the workspace, temp and cache again. Those already writable are
        // skipped here, so that they do not also appear as read-only.
        if (insideSystem(path) || std::find(result.writable.begin(), result.writable.end(), path) != result.writable.end())
            continue;
        if (isAlias(path)) appendUnique(aliases, path);
        else result.readOnly.push_back(path);
    }
    for (const auto& path : roots.files)
        if (!insideSystem(path)) result.readOnly.push_back(path);
    sortByDepth(result.readOnly);
    sortByDepth(result.writable);
    for (const auto& alias : aliases) {
        // Inside a bound folder the link is there already.
        const auto shown = [&](const std::string& root) { return within(alias, root) && alias != root; };
        if (insideSystem(alias) || std::any_of(result.readOnly.begin(), result.readOnly.end(), shown) ||
            std::any_of(result.writable.begin(), result.writable.end(), shown))
            continue;
        // The pair is target first, then the place of the link, the order `--symlink` takes.
        result.links.emplace_back(resolved(alias), alias);
    }

    // Searches from the resolved workspace, so the paths found lie under its real bind and not
    // under an alias.
    result.writeProtected = protectedPaths(result.workingDirectory, result.home);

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
        // Two cases, by which path contains the other. Hidden "/home/u/.cargo/credentials" under
        // the bound "/home/u/.cargo" masks just the credentials; hidden "/home/u/.aws" above a
        // bound "/home/u/.aws/x" masks that whole bind. A hidden path that no bind touches needs
        // nothing.
        for (const auto& root : bound) {
            if (within(path, root)) appendUnique(maskPaths, path);
            else if (within(root, path)) appendUnique(maskPaths, root);
        }
    }
    sortByDepth(maskPaths);
    for (const auto& path : maskPaths) result.masks.push_back({path, isFolder(path)});

    // `network` wins over `localServer` when both are set. `bubblewrapArguments` cuts the network
    // off only for `none`; the other two values both keep the computer's own.
    result.network = request.network       ? Network::shared
                     : request.localServer ? Network::sharedUnenforced
                                           : Network::none;
    return result;
}

// bubblewrap carries out its file system arguments in the order given, and a later mount covers an
// earlier one at the same place, so moving a line below can expose or hide files.
std::vector<std::string> bubblewrapArguments(const Plan& plan)
{
    std::vector<std::string> args;
    const auto add = [&](std::initializer_list<std::string_view> items) {
        for (const auto item : items) args.emplace_back(item);
    };
    // `--new-session` detaches the command from the terminal, so it cannot push input into it. The
    // cgroup option is the `-try` form because not every kernel offers that namespace.
    add({"--die-with-parent", "--new-session", "--unshare-pid", "--unshare-ipc", "--unshare-uts",
         "--unshare-cgroup-try", "--cap-drop", "ALL"});
    if (plan.network == Network::none) add({"--unshare-net"});
    for (const auto& entry : plan.system) {
        if (entry.linkTarget) add({"--symlink", *entry.linkTarget, entry.path});
        else add({"--ro-bind", entry.path, entry.path});
    }
    add({"--dev", "/dev", "--proc", "/proc"});
    // Name resolution: /etc/resolv.conf often links to the resolver's own folder.
    if (plan.network != Network::none) add({"--ro-bind-try", "/run/systemd/resolve", "/run/systemd/resolve"});
    // The empty home must come before the binds inside it, or it would cover them. A home of "/"
    // is left out, as the tmpfs would then bury the whole root.
    if (!plan.home.empty() && plan.home != "/") add({"--tmpfs", plan.home});
    for (const auto& path : plan.readOnly) add({"--ro-bind-try", path, path});
    // Coming after the read-only binds, the writable ones win where the two overlap: a workspace
    // inside a readable tool folder stays writable. There is no `-try` here, so a missing folder
    // stops the start instead of leaving the command without it.
    for (const auto& path : plan.writable) add({"--bind", path, path});
    for (const auto& [target, path] : plan.links) add({"--symlink", target, path});
    // Has to follow the writable binds: "/w/.git" is bound read-only on top of the writable "/w".
    for (const auto& path : plan.writeProtected) add({"--ro-bind", path, path});
    // Masks come after all binds, so none of them can show a hidden path again. A folder turns
    // into an empty read-only tmpfs, a file into `/dev/null`, which reads as empty.
    for (const auto& mask : plan.masks) {
        if (mask.folder) add({"--tmpfs", mask.path, "--remount-ro", mask.path});
        else add({"--ro-bind", "/dev/null", mask.path});
    }
    // The new root and the home tmpfs would take writes that vanish at the end; refuse them instead.
    const bool homeWritable = std::any_of(plan.writable.begin(), plan.writable.end(),
                                          [&](const std::string& path) { return within(plan.home, path); });
    // When a writable bind covers home, the mount there is the user's own folder, and remounting
    // it would make the workspace read-only.
    if (!plan.home.empty() && plan.home != "/" && !homeWritable) add({"--remount-ro", plan.home});
    // The root is closed last because the steps above still create mount points and links in it.
    // `--remount-ro` changes only that one mount, so writable binds below it stay writable.
    add({"--remount-ro", "/", "--chdir", plan.workingDirectory});
    return args;
}

} // namespace DesktopAgent::SandboxPolicy
