// How an agent run's virtual paths are resolved into the approved folders, and their mounts named.

#include "DesktopAgent/Approvals/Workspace.h"

#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace DesktopAgent {

namespace {

constexpr std::size_t maximumPathLength = 1024;
// Applies before mountNames adds its number, so a numbered name can be longer: 48 characters plus
// "-2" gives 50.
constexpr std::size_t maximumMountNameLength = 48;

// Follows every link and needs the whole path to exist; any failure, such as a missing last name,
// gives none, and callers choose their own fallback.
std::optional<std::string> realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

// "." and ".." removed lexically, no trailing "/" (except for "/" itself).
std::string standardized(std::string_view path)
{
    std::string text = std::filesystem::path(path).lexically_normal().string();
    // Lexical normalising keeps a final slash: "/a/./b/../c/" becomes "/a/c/" and only this loop
    // makes it "/a/c", the form isWithin needs for its folder.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string realOrStandardized(std::string_view path)
{
    if (auto real = realPath(std::string(path))) return std::move(*real);
    return standardized(path);
}

// Compares text only, so both sides must already be canonical. The character after the prefix
// decides: "/work2" starts with "/work" but has "2" where a "/" must stand, so it is not within.
bool isWithin(std::string_view path, std::string_view folder)
{
    if (folder == "/") return path.starts_with('/');
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

// Reaches "/" from any text in the end, which lets the upward walk in checkInside terminate.
std::string parentOf(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string appendRelative(std::string_view base, std::string_view relative)
{
    if (relative.empty()) return std::string(base);
    if (base == "/") return fmt::format("/{}", relative);
    return fmt::format("{}/{}", base, relative);
}

// The parts are views into `path`, so its text must outlive them. Empty parts vanish: "//a///b/"
// gives "a" and "b".
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::string lastComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/") return "/";
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Splits accented letters into a base letter and a combining mark, so mount names keep the
// readable letter: "Été" ends up as "E-te" after mountBaseName replaces the marks and trims. If
// ICU fails, the text goes on undecomposed.
std::string decomposedCompatibly(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString normalized = nfkd->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

bool isMountNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// ASCII folding is enough here, since mountBaseName lets no other letters through.
std::string lowerASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The name part of a mount name: every run of other characters (any byte of a multi-byte
// character among them) becomes one "-", then "-" and "." are trimmed and the rest cut to 48.
std::string mountBaseName(const std::string& folder)
{
    const std::string decomposed = decomposedCompatibly(lastComponent(folder));
    std::string name;
    bool inRun = false;
    for (const char c : decomposed) {
        if (isMountNameCharacter(c)) {
            name.push_back(c);
            inRun = false;
        } else if (!inRun) {
            name.push_back('-');
            inRun = true;
        }
    }
    const auto first = name.find_first_not_of("-.");
    // Nothing usable was left, as for "/" or "..". Trimming also ensures that no mount is called
    // "." or "..", which normalizePath would skip or refuse.
    if (first == std::string::npos) return "folder";
    const auto last = name.find_last_not_of("-.");
    name = name.substr(first, last - first + 1).substr(0, maximumMountNameLength);
    return name;
}

} // namespace

// Canonical folders are what the text comparisons in resolve, virtualPath and checkInside rely on.
// A folder that cannot be resolved at this moment keeps its lexical form for the life of the
// object.
Workspace::Workspace(std::string_view root, const std::map<std::string, std::string>& mounts)
    : root_(canonicalURL(root))
{
    for (const auto& [name, folder] : mounts)
        mounts_.emplace(name, canonicalURL(folder));
}

std::string Workspace::canonicalURL(std::string_view folder)
{
    return realOrStandardized(folder);
}

std::map<std::string, std::string> Workspace::mountNames(const std::vector<std::string>& folders)
{
    std::map<std::string, std::string> names;
    std::set<std::string> taken;
    for (const auto& folder : folders) {
        const std::string base = mountBaseName(folder);
        std::string candidate = base;
        // Earlier folders keep the plain name. "/a/Notes", "/b/notes" and "/c/notes!" become
        // "Notes", "notes-2" and "notes-3"; the last tries "notes" and "notes-2" first and finds
        // both taken.
        for (int number = 2; taken.contains(lowerASCII(candidate)); ++number)
            candidate = fmt::format("{}-{}", base, number);
        taken.insert(lowerASCII(candidate));
        names.insert_or_assign(std::move(candidate), folder);
    }
    return names;
}

std::expected<std::string, ToolFailure> Workspace::normalizePath(std::string_view path) const
{
    const std::string_view trimmed = trimWhitespaceAndNewlines(path);
    // A NUL would cut the path short once it reaches a system call as a C string. The byte count
    // is tested first because graphemes never outnumber bytes, so only texts above 1024 bytes need
    // the slower count; 1500 bytes forming 700 graphemes still pass.
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos ||
        (trimmed.size() > maximumPathLength && DesktopCore::graphemeCount(trimmed) > maximumPathLength))
        return std::unexpected(ToolFailure{std::string(invalidPathMessage)});

    // Backslashes are turned before anything is split, so "a\..\b" meets the same ".." check as
    // "a/../b". With the root "/home/u/work", the text "/home/u/work\src" ends as "/src".
    std::string text(trimmed);
    for (char& c : text)
        if (c == '\\') c = '/';
    // A real path inside the approved folder becomes the matching virtual path.
    if (isWithin(text, root_) && root_ != "/") text.erase(0, root_.size());

    if (text.starts_with('~')) return std::unexpected(ToolFailure{std::string(homePathMessage)});

    std::string normalized;
    for (const auto part : components(text)) {
        if (part == ".") continue;
        // Refused rather than collapsed, because behind a symbolic link the real parent differs
        // from the one the text suggests.
        if (part == "..") return std::unexpected(ToolFailure{std::string(parentPathMessage)});
        normalized += '/';
        normalized += part;
    }
    if (normalized.empty()) normalized.push_back('/');
    return normalized;
}

std::expected<Workspace::Resolved, ToolFailure> Workspace::resolve(std::string_view path) const
{
    const std::string normalized = TRY(normalizePath(path));

    std::string base = root_;
    std::string remainder = normalized;
    bool isMount = false;
    // The added slash keeps a name such as "/project-folders-old" an ordinary path of the root.
    // Everything below the mount folder itself belongs to the mounts, even if the root holds a
    // real folder of that name.
    if (normalized == mountFolder || normalized.starts_with(fmt::format("{}/", mountFolder))) {
        const auto parts = components(normalized);
        // Mount names match exactly here, letter case included, although mountNames keeps them
        // unique without regard to case.
        if (parts.size() >= 2 && mounts_.contains(std::string(parts[1]))) {
            base = mounts_.at(std::string(parts[1]));
            std::string rest;
            for (std::size_t index = 2; index < parts.size(); ++index)
                fmt::format_to(std::back_inserter(rest), "/{}", parts[index]);
            remainder = rest.empty() ? std::string(1, '/') : std::move(rest);
            isMount = true;
        } else if (normalized == mountFolder) {
            // The list of mounts has no real location, so base and url are both the root; only
            // virtualPath and isMount tell this result from "/".
            return Resolved{root_, root_, normalized, true};
        } else {
            std::string available;
            for (const auto& [name, folder] : mounts_) {
                if (!available.empty()) available += ", ";
                fmt::format_to(std::back_inserter(available), "{}/{}/", mountFolder, name);
            }
            return std::unexpected(ToolFailure{fmt::format("Unknown project folder. Available: {}.", available)});
        }
    }

    // The remainder starts with "/", which is dropped before joining: base "/data/docs" and
    // remainder "/a/b" give "/data/docs/a/b".
    const std::string url = remainder == "/" ? base : appendRelative(base, std::string_view(remainder).substr(1));
    // The limit is the chosen base, not the root: a link from one mount into another is refused
    // unless the target lies within the first.
    TRY(checkInside(url, base));
    return Resolved{std::move(base), url, normalized, isMount};
}

std::optional<std::string> Workspace::virtualPath(std::string_view url) const
{
    // Links are followed first, so a link inside the root that leads elsewhere is named by its
    // target, or not at all.
    const std::string real = realOrStandardized(url);
    if (real == root_) return "/";
    if (isWithin(real, root_)) return root_ == "/" ? real : real.substr(root_.size());
    // Mounts are tried in name order and the first match wins, which matters when one mounted
    // folder contains another.
    for (const auto& [name, folder] : mounts_) {
        if (!isWithin(real, folder)) continue;
        // Cutting the length of "/" would drop the leading slash of the rest, hence the separate
        // case; a mount's own folder leaves an empty rest.
        const std::string rest = folder == "/" ? (real == "/" ? "" : real) : real.substr(folder.size());
        return fmt::format("{}/{}{}", mountFolder, name, rest);
    }
    return std::nullopt;
}

std::expected<void, ToolFailure> Workspace::checkInside(std::string_view url, std::string_view base)
{
    const auto outside = [] { return std::unexpected(ToolFailure{std::string(outsideMessage)}); };

    // Walk up to the nearest entry that exists itself; a link counts as existing even when its
    // target does not, so a dangling link is judged (and refused) rather than skipped over.
    std::string location(url);
    struct stat status {};
    bool found = false;
    while (true) {
        // Every failure of lstat moves the walk up, not only a missing entry. For
        // "/work/link/new.txt" with "link" leading to "/etc", the file is not found, the walk
        // stops at the link, and its target "/etc" fails the test against "/work".
        if (::lstat(location.c_str(), &status) == 0) {
            found = true;
            break;
        }
        if (location == "/" || location.empty()) break;
        location = parentOf(location);
    }

    std::string real;
    // A link needs its own branch: the lexical fallback below would return the link's own path,
    // which lies inside the base, and a dangling link would pass.
    if (found && S_ISLNK(status.st_mode)) {
        auto target = realPath(location);
        if (!target) return outside(); // dangling or looping link
        real = std::move(*target);
    } else {
        real = realOrStandardized(location);
    }
    if (!isWithin(real, base)) return outside();
    return {};
}

std::expected<int, int> Workspace::openBeneath(const Resolved& resolved, int flags, mode_t mode)
{
    // O_PATH needs no read permission on the folder and yields a descriptor that serves only as
    // the starting point of the walk.
    const int directory = ::open(resolved.base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return std::unexpected(errno);

    // Resolution beneath the folder refuses every absolute link, also one that stays inside, so
    // links present now are resolved first; one swapped in after this point is refused.
    std::string target = resolved.url;
    // A file still to be created has no real path, so its parent is resolved and the last name
    // appended. If the parent is missing too, the location stays as given and the open reports the
    // failure.
    if (auto real = realPath(resolved.url))
        target = std::move(*real);
    else if (auto parent = realPath(parentOf(resolved.url)))
        target = appendRelative(*parent, lastComponent(resolved.url));
    std::string relative = ".";
    if (target != resolved.base) {
        if (!isWithin(target, resolved.base)) {
            ::close(directory);
            // The same error the kernel gives when a walk would leave the starting folder, so
            // callers see one code for both.
            return std::unexpected(EXDEV);
        }
        // The path must be relative, as RESOLVE_BENEATH rejects absolute ones: base "/work" and
        // target "/work/a/b" give "a/b".
        relative = resolved.base == "/" ? target.substr(1) : target.substr(resolved.base.size() + 1);
    }

    // openat2 fails with EINVAL on a mode without a creating flag. O_TMPFILE includes the
    // O_DIRECTORY bit, so the whole mask is compared; a plain directory open would otherwise count
    // as creating.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = creates ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int descriptor = -1;
    // A rename elsewhere on the system during the walk makes the kernel ask for a retry.
    for (int attempt = 0; attempt < 3; ++attempt) {
        descriptor = static_cast<int>(::syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how));
        if (descriptor >= 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
    if (descriptor < 0 && errno == ENOSYS) {
        // Older kernels: at least the last component must not be a link.
        descriptor = ::openat(directory, relative.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    }
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(directory);
    if (descriptor < 0) return std::unexpected(error);
    return descriptor;
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::Workspace>::operator()(const DesktopAgent::Workspace& workspace) const noexcept
{
    const std::hash<std::string> hashText;
    std::size_t seed = hashText(workspace.root());
    const auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    // The map iterates in name order, so equal workspaces combine the same values in the same
    // sequence and get equal hashes.
    for (const auto& [name, folder] : workspace.mounts()) {
        combine(hashText(name));
        combine(hashText(folder));
    }
    return seed;
}
