// The git tools' local operations on a repository: status, diffs, versions, branches, creating and cloning.

#include "ToolsGit/GitRepository.h"

#include "ToolsGit/GitAuthor.h"
#include "ToolsGit/GitPaths.h"
#include "ToolsGit/LineDiff.h"
#include "ToolsGit/SecretScan.h"

#include "DesktopAgent/Approvals/Workspace.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

namespace ToolsGit {

namespace {

// Runs git through a GitRunner and turns its output into records. open finds the repository's real
// root and pairs it with the runner; the const members run git in that root and keep nothing
// between calls. status first runs checkProjectSettings, which refuses certain settings and
// returns overrides that switch off the project's filter programs; diff, commit, switchBranch and
// statusInfo build on status. create and clone take a runner themselves, since there is no
// repository yet. TRY hands a failure straight to the caller, while a nonzero exit code from git
// is judged separately.
constexpr std::size_t textLimit = 1'048'576;
// Counted in graphemes, where textLimit counts bytes, so a patch with many multi-byte characters
// can take more than 8,000 bytes.
constexpr std::size_t patchLimit = 8'000;

std::string trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Cuts at every separator, so "a//b" gives "a", "", "b" with keepEmpty and "a", "b" without. Empty
// text gives one empty piece with keepEmpty, which lets callers use front() and back() on the
// result, and no piece at all without it.
std::vector<std::string> split(std::string_view text, char separator, bool keepEmpty)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty()) pieces.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    // std::tolower needs the value of an unsigned char; a negative plain char would be undefined
    // behaviour.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Cuts to the same seven characters as recentVersions, so ids from both can be compared.
std::optional<std::string> shortId(const std::optional<std::string>& hash)
{
    if (!hash) return std::nullopt;
    return hash->substr(0, 7);
}

// Builds the stdin list for --pathspec-from-file=- with --pathspec-file-nul. A zero byte separates
// the paths because a path can hold any byte but that one, line breaks and quotes included.
DesktopCore::Bytes nulJoined(const std::vector<std::string>& paths)
{
    DesktopCore::Bytes bytes;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) bytes.push_back(0);
        bytes.insert(bytes.end(), paths[i].begin(), paths[i].end());
    }
    return bytes;
}

std::optional<DesktopCore::Bytes> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    DesktopCore::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

// lstat looks at the link itself, so a link whose target is gone still counts as present.
bool existsWithoutFollowing(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The input has whole seconds, so the milliseconds are a fixed .000: 0 gives
// 1970-01-01T00:00:00.000Z. tm counts years from 1900 and months from 0, hence the two additions.
std::string isoDate(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.000Z", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// Reads an optional sign and then digits only; empty text, a lone sign, another character or a
// number that does not fit gives 0.
std::int64_t parseSeconds(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    // Accumulated as a negative number, whose range reaches INT64_MIN.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        const int digit = text[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // -922337203685477580 the digit 8 still fits and gives exactly INT64_MIN; for the digit 9
        // the bound is -922337203685477579, so the number is rejected.
        if (value < (INT64_MIN + digit) / 10) return 0;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // 9223372036854775808 without a minus sign reaches INT64_MIN, which has no positive
    // counterpart, so negating it would overflow.
    if (value == INT64_MIN) return 0;
    return -value;
}

std::string systemText(int code)
{
    return std::strerror(code);
}

// Git's own reading of a boolean's false forms; a key without a value is true.
bool isFalse(std::string_view value)
{
    const std::string text = lowered(trimmed(value));
    return text == "false" || text == "no" || text == "off" || text == "0" || text.empty();
}

// The working tree's side of a changed path as git would store it: a link's own text (never what
// it points at), a file's bytes read without leaving the repository, up to `limit` + 1 bytes so
// that a larger file shows as too large; none for anything else.
std::optional<DesktopCore::Bytes> workingTreeContent(const std::string& root, const std::string& path, std::size_t limit)
{
    const std::string full = root + "/" + path;
    struct stat info {};
    if (::lstat(full.c_str(), &info) != 0) return std::nullopt;
    if (S_ISLNK(info.st_mode)) {
        // readlink adds no terminator and returns the length it wrote, so the text is cut to that
        // length below. The extra byte keeps the buffer non-empty when the reported size is 0.
        std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, '\0');
        const ssize_t length = ::readlink(full.c_str(), target.data(), target.size());
        if (length < 0) return std::nullopt;
        target.resize(std::min(static_cast<std::size_t>(length), target.size()));
        return DesktopCore::bytesOf(target);
    }
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    const DesktopAgent::Workspace::Resolved location{root, full, "/" + path, false};
    // O_NONBLOCK keeps an open from waiting if the path has meanwhile become a pipe, and
    // O_NOFOLLOW makes it fail on a final link.
    const auto opened = DesktopAgent::Workspace::openBeneath(location, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!opened) return std::nullopt;
    const int fd = *opened;
    DesktopCore::Bytes bytes;
    struct stat openedInfo {};
    // The lstat above and the open are separate steps, and the path may have changed in between,
    // so the type is checked again on the descriptor itself.
    if (::fstat(fd, &openedInfo) != 0 || !S_ISREG(openedInfo.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::uint8_t buffer[65536];
    // Stops once more than limit bytes are held, which is all diff needs to treat the file as too
    // large. The last read may overshoot by up to one buffer: with a limit of 1,048,576 at most
    // 1,114,112 bytes are returned.
    while (bytes.size() <= limit) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::string GitRepository::severalAddresses(const std::string& remote)
{
    return "This project's git settings give the remote \"" + remote +
           "\" more than one address, so a push would also go to an address the approval does not show. "
           "Keep one url for it in .git/config and try again.";
}

// Walks the object folders named in objects/info/alternates, starting at the common git folder,
// and refuses the first entry that leads outside both the project root and that folder. It
// compares real paths, because isInside looks at text only and would not notice a link pointing
// elsewhere.
GitOutcome<void> GitRepository::checkBorrowedObjects(const Token& token) const
{
    // In a linked worktree the objects lie in the common folder, not in the worktree's own git
    // folder.
    const auto result = TRY(git({"rev-parse", "--path-format=absolute", "--git-common-dir"}, token));
    if (result.status != 0) return {};
    const auto common = realPath(trimmed(result.output()));
    if (!common) return {};
    const auto inside = [&](const std::string& path) { return isInside(path, root) || isInside(path, *common); };
    const auto refusal = [](const std::string& path) {
        return failure("This project borrows stored versions from " + path +
                       " (objects/info/alternates), outside the project, which the app's built-in git does not "
                       "use for safety. Remove that file from the project's git folder and try again.");
    };
    // Git follows borrowed folders five deep; each one's own list is read as well.
    std::vector<std::pair<std::string, int>> pending{{*common + "/objects", 0}};
    // Two lists may name each other; a folder already seen is skipped, so the walk ends.
    std::set<std::string> seen;
    while (!pending.empty()) {
        const auto [objects, depth] = pending.back();
        pending.pop_back();
        // The starting folder has depth 0, so lists at depths 0 to 5 are read and deeper ones are
        // dropped.
        if (!seen.insert(objects).second || depth > 5) continue;
        const std::string listPath = objects + "/info/alternates";
        if (!existsWithoutFollowing(listPath)) continue;
        const auto list = readFile(listPath);
        // A list that is present but cannot be read is refused, since its entries cannot be
        // checked.
        if (!list) return std::unexpected(refusal(listPath));
        for (auto line : split(std::string(list->begin(), list->end()), '\n', false)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line.front() == '#') continue;
            // A quoted entry is not unquoted here, so it cannot be checked.
            if (line.front() == '"') return std::unexpected(refusal(line));
            // A relative entry counts from the objects folder, not from the list: in
            // /w/p/.git/objects, "../../lib/objects" means /w/p/lib/objects.
            const std::string named = line.front() == '/' ? line : objects + "/" + line;
            const auto real = realPath(named);
            // An entry that does not exist is judged by its nearest existing folder; only an
            // existing one is queued so that its own list is read.
            const auto reached = real ? real : realPath(nearestExistingFolder(named));
            if (!reached || !inside(*reached)) return std::unexpected(refusal(line));
            if (real) pending.emplace_back(*real, depth + 1);
        }
    }
    return {};
}

// Compares folder by folder, which keeps a folder's files together: "a/b" comes before "a.txt"
// because "a" is shorter than "a.txt", while comparing whole strings would put "." before "/".
// When one path is the start of the other, the shorter comes first.
bool GitRepository::pathOrder(const std::string& a, const std::string& b)
{
    const auto left = split(a, '/', false);
    const auto right = split(b, '/', false);
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        if (left[i] == right[i]) continue;
        // std::string compares as unsigned bytes through char_traits<char>::compare (memcmp).
        return left[i] < right[i];
    }
    return left.size() < right.size();
}

GitOutcome<GitResult> GitRepository::git(const std::vector<std::string>& arguments, const Token& token,
                                         const GitRunOptions& options) const
{
    return runner.run(arguments, root, token, options);
}

// --- opening and settings ------------------------------------------------------------------------

GitOutcome<std::optional<GitRepository>> GitRepository::open(const std::string& path, const GitRunner& runner,
                                                             const Token& token)
{
    // The path may not exist yet, so the search starts at its nearest existing ancestor. The
    // answer is none, rather than an error, when that lies outside the workspace or git finds no
    // repository there.
    const auto real = realPath(nearestExistingFolder(path));
    if (!real || !isInside(*real, runner.workspaceRoot)) return std::optional<GitRepository>();
    const auto result = TRY(runner.run({"rev-parse", "--show-toplevel", "--absolute-git-dir", "--git-common-dir"}, *real, token));
    if (result.status != 0) return std::optional<GitRepository>();
    auto lines = split(result.output(), '\n', false);
    if (lines.size() < 3) return std::optional<GitRepository>();
    // Git prints the answers in the order asked, and the common folder may come back relative to
    // the folder git ran in: ".git" from /w/p becomes /w/p/.git.
    if (!lines[2].starts_with("/")) lines[2] = *real + "/" + lines[2];
    std::optional<std::string> top;
    // All three must lie in the workspace, because a working tree inside it can still keep its git
    // folder elsewhere, as a linked worktree may. Only the first becomes the root.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto resolved = realPath(lines[i]);
        if (!resolved || !isInside(*resolved, runner.workspaceRoot)) return std::optional<GitRepository>();
        if (i == 0) top = resolved;
    }
    return std::optional<GitRepository>(GitRepository{runner, *top});
}

// Goes through the configuration, included files too, and stops at the first setting on the
// refused list. The returned overrides take effect only if the caller passes them on with its own
// git command; without them the project's filters would run. merging adds the checks that matter
// just for a merge.
GitOutcome<std::vector<std::string>> GitRepository::checkProjectSettings(bool merging, const Token& token) const
{
    // Borrowed object folders outside the project would let git read beyond the approved folder.
    TRY(checkBorrowedObjects(token));
    const auto result = TRY(git({"config", "--list", "--null", "--includes"}, token));
    if (result.status != 0) return std::vector<std::string>();
    std::set<std::string> drivers;
    std::map<std::string, int> remoteAddresses;
    // Each entry is the key, a line feed and the value. A key written without a value has no line
    // feed, and substr with npos then takes the whole piece.
    for (const auto& piece : split(result.output(), '\0', false)) {
        const auto feed = piece.find('\n');
        const std::string key = piece.substr(0, feed);
        // Lower case serves the comparisons only; names are cut from the original key, because the
        // middle part of a git key is case-sensitive. That part may hold dots, as in
        // remote.my.fork.url, so the section is the first piece, the variable the last, and a
        // depth of 3 or more means there is a name between them.
        const auto parts = split(lowered(key), '.', true);
        const std::string& section = parts.front();
        const std::string& variable = parts.back();
        const std::size_t depth = parts.size();
        const auto is = [&](std::initializer_list<std::string_view> names) {
            return std::find(names.begin(), names.end(), variable) != names.end();
        };
        // The depth tells two forms apart: http.proxy has two pieces and is refused for its
        // variable, while an http key with a middle part applies to particular addresses and is
        // refused whatever it sets.
        const bool refused =
            (section == "core" && variable == "worktree") ||
            (section == "remote" && depth >= 3 && is({"pushurl", "uploadpack", "receivepack", "proxy", "vcs"})) ||
            (section == "url" && is({"insteadof", "pushinsteadof"})) || (section == "http" && depth >= 3) ||
            (section == "http" && depth == 2 && is({"sslcainfo", "sslcapath", "sslcert", "sslkey", "proxy", "curloptresolve"})) ||
            (merging && section == "merge" && depth >= 3 && variable == "driver") ||
            // The runner switches signature checks off (they would start the signing program); a
            // project that asks for them before a merge is told so instead of merging unchecked.
            (merging && section == "merge" && depth == 2 && variable == "verifysignatures" &&
             (feed == std::string::npos || !isFalse(piece.substr(feed + 1))));
        if (refused)
            return std::unexpected(failure("This project's git settings contain " + key +
                                           ", which the app's built-in git does not use for safety. "
                                           "Remove that setting from .git/config and try again."));
        // Cuts off "filter." in front and the dot and variable at the end: filter.lfs.clean has 16
        // characters, and 16 - 7 - 5 - 1 leaves the 3 of "lfs". The set keeps one name for a
        // driver with several settings.
        if (section == "filter" && depth >= 3) drivers.insert(key.substr(7, key.size() - 7 - variable.size() - 1));
        // Git pushes to every url of a remote, while the approval card shows one address.
        if (section == "remote" && depth >= 3 && variable == "url" && ++remoteAddresses[key] > 1)
            return std::unexpected(failure(severalAddresses(key.substr(7, key.size() - 11))));
    }
    std::vector<std::string> overrides;
    // An empty command makes git pass the content through unchanged. required=false has to go with
    // it, because git fails when a required filter does not run.
    for (const auto& name : drivers) {
        overrides.push_back("filter." + name + ".clean=");
        overrides.push_back("filter." + name + ".smudge=");
        overrides.push_back("filter." + name + ".process=");
        overrides.push_back("filter." + name + ".required=false");
    }
    return overrides;
}

// symbolic-ref reads the name HEAD points to, so a repository without commits still has a branch
// here, while a detached HEAD gives none.
GitOutcome<std::optional<std::string>> GitRepository::currentBranch(const Token& token) const
{
    const auto result = TRY(git({"symbolic-ref", "--short", "-q", "HEAD"}, token));
    const std::string name = trimmed(result.output());
    if (result.status != 0 || name.empty()) return std::optional<std::string>();
    return std::optional<std::string>(name);
}

// The ^{commit} suffix follows an annotated tag to its commit and rejects other kinds of object. A
// revision that does not exist, such as HEAD before the first commit, gives none and is not an
// error.
GitOutcome<std::optional<std::string>> GitRepository::revParse(const std::string& revision, const Token& token) const
{
    const auto result = TRY(git({"rev-parse", "-q", "--verify", revision + "^{commit}"}, token));
    const std::string hash = trimmed(result.output());
    if (result.status != 0 || hash.empty()) return std::optional<std::string>();
    return std::optional<std::string>(hash);
}

// A key that is not set and a value of only whitespace both give none, so callers see one kind of
// missing value.
GitOutcome<std::optional<std::string>> GitRepository::configValue(const std::string& key, const Token& token) const
{
    const auto result = TRY(git({"config", "--get", key}, token));
    const std::string value = trimmed(result.output());
    if (result.status != 0 || value.empty()) return std::optional<std::string>();
    return std::optional<std::string>(value);
}

// --- status and history --------------------------------------------------------------------------

GitOutcome<std::vector<GitRemote>> GitRepository::remotes(const Token& token) const
{
    const auto result = TRY(git({"config", "--null", "--get-regexp", "^remote\\..*\\.url$"}, token));
    std::vector<GitRemote> list;
    if (result.status != 0) return list;
    for (const auto& piece : split(result.output(), '\0', false)) {
        const auto feed = piece.find('\n');
        if (feed == std::string::npos) continue;
        const std::string key = piece.substr(0, feed);
        if (key.size() < 11) continue;
        // "remote." and ".url" take 7 and 4 characters: remote.origin.url has 17, and 17 - 11
        // leaves the 6 of "origin". The size check above keeps this subtraction from wrapping
        // around.
        list.push_back(GitRemote{key.substr(7, key.size() - 11), piece.substr(feed + 1)});
    }
    return list;
}

// Asks git which paths differ, merges the entries for each path and then looks at the disk to
// settle the state. An empty paths list means the whole repository. The settings check comes first
// because git may run a filter's clean command while comparing files.
GitOutcome<std::vector<GitFileChange>> GitRepository::status(const std::vector<std::string>& paths, const Token& token) const
{
    const auto overrides = TRY(checkProjectSettings(false, token));
    // Without renames each entry carries one path; a rename would add a second zero-terminated
    // field, which the loop would read as an entry of its own. --untracked-files=all names the
    // files in a new folder one by one instead of the folder.
    std::vector<std::string> arguments = {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--no-renames",
                                          "--ignore-submodules=all"};
    if (!paths.empty()) {
        arguments.emplace_back("--");
        arguments.insert(arguments.end(), paths.begin(), paths.end());
    }
    // GIT_OPTIONAL_LOCKS=0 keeps status from locking the index just to refresh it, so it does not
    // get in the way of another git process.
    const auto result = TRY(git(arguments, token, GitRunOptions{overrides, {{"GIT_OPTIONAL_LOCKS", "0"}}, {}, {}, {}}));
    if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));

    struct Flags {
        bool known = false;
        bool staged = false;
    };
    std::map<std::string, Flags> flags;
    std::vector<std::string> order;
    for (const auto& entry : split(result.output(), '\0', false)) {
        // An entry is two status letters, a space and the path: "A  a.txt" has x = 'A' and its
        // path from index 3. A shorter piece holds no path.
        if (entry.size() < 4) continue;
        const char x = entry[0];
        if (x == '!') continue;
        const std::string path = entry.substr(3);
        Flags entryFlags;
        // known means the last version has the path. 'A' is read as in the index but not in HEAD,
        // '?' as in neither, a blank as changed in the working tree only, and the remaining
        // letters as a staged change to a known file.
        if (x == 'A') {
            entryFlags = {false, true};
        } else if (x == '?') {
            entryFlags = {false, false};
        } else if (x == ' ') {
            entryFlags = {true, false};
        } else {
            entryFlags = {true, true};
        }
        auto [found, inserted] = flags.emplace(path, entryFlags);
        if (inserted) {
            order.push_back(path);
        } else {
            found->second.known = found->second.known || entryFlags.known;
            found->second.staged = found->second.staged || entryFlags.staged;
        }
    }
    std::vector<GitFileChange> changes;
    for (const auto& path : order) {
        const Flags& entry = flags[path];
        // The disk decides on deleted before the flags count, so a staged new file that has since
        // been removed is reported as deleted too.
        const FileState state = !existsWithoutFollowing(root + "/" + path) ? FileState::deleted
                                : entry.known                               ? FileState::modified
                                                                            : FileState::newFile;
        changes.push_back(GitFileChange{path, state, entry.staged});
    }
    std::stable_sort(changes.begin(), changes.end(), [](const GitFileChange& a, const GitFileChange& b) { return pathOrder(a.path, b.path); });
    return changes;
}

GitOutcome<std::vector<GitVersion>> GitRepository::recentVersions(int limit, const Token& token) const
{
    // Fields end in a zero byte and records in 0x1e, because a message may span several lines.
    // --no-show-signature keeps signature text out of the output.
    const auto result =
        TRY(git({"log", "-n", std::to_string(limit), "--no-show-signature", "--format=%H%x00%an%x00%at%x00%B%x00%x1e"}, token));
    std::vector<GitVersion> versions;
    if (result.status != 0) return versions;
    for (const auto& record : split(result.output(), '\x1e', true)) {
        std::string_view piece(record);
        const auto isLineEnd = [](char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
        while (!piece.empty() && isLineEnd(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && isLineEnd(piece.back())) piece.remove_suffix(1);
        const auto parts = split(piece, '\0', true);
        // Git puts a line break between records, which is trimmed above. What follows the last
        // 0x1e is therefore empty, splits into one part and is dropped here.
        if (parts.size() < 4 || parts[0].size() < 7) continue;
        const std::string firstLine = parts[3].substr(0, parts[3].find('\n'));
        versions.push_back(GitVersion{parts[0].substr(0, 7), std::string(DesktopCore::prefixGraphemes(firstLine, 200)),
                                      parts[1], isoDate(parseSeconds(parts[2]))});
    }
    return versions;
}

GitOutcome<GitStatusInfo> GitRepository::statusInfo(int limit, const Token& token) const
{
    GitStatusInfo info;
    info.branch = TRY(currentBranch(token));
    const auto list = TRY(remotes(token));
    // origin wins wherever it stands in the list; without it the first remote is taken.
    const auto origin = std::find_if(list.begin(), list.end(), [](const GitRemote& remote) { return remote.name == "origin"; });
    if (origin != list.end())
        info.remote = *origin;
    else if (!list.empty())
        info.remote = list.front();
    const auto head = TRY(revParse("HEAD", token));
    if (head) {
        if (info.remote && info.branch) {
            const auto tracked = TRY(revParse("refs/remotes/" + info.remote->name + "/" + *info.branch, token));
            // Compares with the local remote-tracking ref, so no network is used and the answer is
            // as old as that ref. A branch without one counts as unpushed; without a remote,
            // branch or commit the field stays unset.
            info.unpushed = !tracked || *tracked != *head;
        }
        info.recent = TRY(recentVersions(limit, token));
    }
    info.changes = TRY(status({}, token));
    return info;
}

// --- diffs ---------------------------------------------------------------------------------------

GitOutcome<std::optional<DesktopCore::Bytes>> GitRepository::contentAtHead(const std::string& path, const Token& token) const
{
    // None covers both a repository without commits and a path that HEAD does not have; diff takes
    // either as empty old content.
    const auto head = TRY(revParse("HEAD", token));
    if (!head) return std::optional<DesktopCore::Bytes>();
    auto result = TRY(git({"cat-file", "blob", "HEAD:" + path}, token));
    if (result.status != 0) return std::optional<DesktopCore::Bytes>();
    return std::optional<DesktopCore::Bytes>(std::move(result.stdoutBytes));
}

// Takes the changed paths from status and compares the blob at HEAD with the working tree, so
// staged and unstaged edits are counted together. A new file has an empty old side and a deleted
// file an empty new side.
GitOutcome<std::vector<FileDiff>> GitRepository::diff(const std::optional<std::string>& path, const Token& token) const
{
    const auto changes = TRY(status(path ? std::vector<std::string>{*path} : std::vector<std::string>{}, token));
    std::vector<FileDiff> diffs;
    for (const auto& change : changes) {
        DesktopCore::Bytes oldBytes;
        if (change.state != FileState::newFile) oldBytes = TRY(contentAtHead(change.path, token)).value_or(DesktopCore::Bytes{});
        DesktopCore::Bytes newBytes;
        if (change.state != FileState::deleted)
            newBytes = workingTreeContent(root, change.path, textLimit).value_or(DesktopCore::Bytes{});
        const auto hasZero = [](const DesktopCore::Bytes& bytes) { return std::find(bytes.begin(), bytes.end(), 0) != bytes.end(); };
        // A zero byte marks content as binary. Oversized files take the same route to stay out of
        // the line comparison, and the counts are 0 because nothing was compared.
        if (hasZero(oldBytes) || hasZero(newBytes) || oldBytes.size() > textLimit || newBytes.size() > textLimit) {
            diffs.push_back(FileDiff{change.path, change.state, 0, 0, true, std::nullopt});
            continue;
        }
        const auto text = [](const DesktopCore::Bytes& bytes) {
            return DesktopCore::repairedUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        };
        const auto lines = lineDiff(text(oldBytes), text(newBytes));
        std::optional<std::string> patch;
        // Patch text is built only when a path was asked for; a full listing carries just the
        // counts. Those come from the whole comparison, even when the patch is cut short.
        if (path) {
            std::string joined;
            for (std::size_t i = 0; i < lines.lines.size(); ++i) {
                if (i > 0) joined.push_back('\n');
                joined += lines.lines[i];
            }
            patch = std::string(DesktopCore::prefixGraphemes(joined, patchLimit));
        }
        diffs.push_back(FileDiff{change.path, change.state, lines.added, lines.removed, std::nullopt, patch});
    }
    return diffs;
}

// --- saving a version ----------------------------------------------------------------------------

GitOutcome<GitAuthor> GitRepository::author(const std::optional<GitHubAccount>& account, const std::optional<std::string>& home,
                                            const Token& token) const
{
    const auto name = TRY(configValue("user.name", token));
    const auto email = TRY(configValue("user.email", token));
    std::string folder;
    std::string loginName;
    // getpwuid returns storage that a later call may overwrite, so both strings are copied at
    // once.
    if (const passwd* entry = ::getpwuid(::getuid())) {
        if (entry->pw_dir != nullptr) folder = entry->pw_dir;
        if (entry->pw_name != nullptr) loginName = entry->pw_name;
    }
    if (folder.empty()) {
        const char* environmentHome = std::getenv("HOME");
        folder = environmentHome != nullptr ? environmentHome : "";
    }
    // The caller's folder wins over the account database, which in turn wins over HOME.
    if (home) folder = *home;
    const auto global = GitAuthor::globalIdentity(folder);
    return GitAuthor::resolve(name, email, global.name, global.email, account, loginName);
}

// Sorts the changes into remove, unstage and add lists before touching the index, so a failure
// while gathering them leaves it unchanged. Each list that is not empty then goes to one git
// command, and the commit is made from the resulting index. Deleted files skip the secret scan,
// having no content to store.
GitOutcome<CommitOutcome> GitRepository::commit(const std::string& message, const GitAuthor& author,
                                                const std::vector<std::string>& paths, const Token& token) const
{
    const auto changes = TRY(status(paths, token));
    // status keeps its overrides to itself, so they are fetched again for the commands below,
    // which would otherwise run the project's filters.
    const auto overrides = TRY(checkProjectSettings(false, token));
    const auto head = TRY(revParse("HEAD", token));

    CommitOutcome outcome;
    std::vector<std::string> removeList, unstageList, addList;
    for (const auto& change : changes) {
        if (change.state == FileState::deleted) {
            removeList.push_back(change.path);
            outcome.files.push_back(change);
            continue;
        }
        // A path with a reason is left out and reported in skipped. If it was staged already it
        // must also leave the index, since the commit is made from there.
        if (auto reason = secretReason(change.path, readFile(root + "/" + change.path))) {
            outcome.skipped.push_back(SkippedFile{change.path, *reason});
            if (change.staged) unstageList.push_back(change.path);
        } else {
            addList.push_back(change.path);
            outcome.files.push_back(change);
        }
    }
    // --cached changes only the index, and --ignore-unmatch accepts a path that is no longer in
    // it, as when the deletion was staged before.
    const std::vector<std::string> removeArguments = {"rm", "--cached", "-q", "--ignore-unmatch", "--pathspec-from-file=-",
                                                      "--pathspec-file-nul"};
    if (!removeList.empty()) {
        const auto result = TRY(git(removeArguments, token, GitRunOptions{overrides, {}, {}, nulJoined(removeList), {}}));
        if (result.status != 0) return std::unexpected(GitCommandError::from(removeArguments, result));
    }
    if (!unstageList.empty()) {
        // With a HEAD, reset puts back the entry stored there; before the first commit there is
        // nothing to go back to, so the path is taken out of the index.
        const std::vector<std::string> arguments =
            head ? std::vector<std::string>{"reset", "-q", "HEAD", "--pathspec-from-file=-", "--pathspec-file-nul"} : removeArguments;
        TRY(git(arguments, token, GitRunOptions{overrides, {}, {}, nulJoined(unstageList), {}}));
    }
    if (!addList.empty()) {
        const std::vector<std::string> arguments = {"add", "--pathspec-from-file=-", "--pathspec-file-nul"};
        const auto result = TRY(git(arguments, token, GitRunOptions{overrides, {}, {}, nulJoined(addList), {}}));
        if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));
    }
    // Reached when there are no changes or all of them were skipped; the caller gets committed =
    // false with the reasons instead of git's error about having nothing to commit.
    if (outcome.files.empty()) return CommitOutcome{false, std::nullopt, {}, outcome.skipped};

    // The message goes in through stdin and stays as it is: verbatim keeps lines that start with
    // #, and an empty message is allowed. --no-verify skips the pre-commit and commit-msg hooks.
    const std::vector<std::string> arguments = {"commit", "-q", "--no-verify", "--cleanup=verbatim", "--allow-empty-message", "-F", "-"};
    const auto result = TRY(git(arguments, token,
                                GitRunOptions{overrides, GitAuthor::environment(author), {}, DesktopCore::bytesOf(message), {}}));
    if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));
    const auto newHead = TRY(revParse("HEAD", token));
    outcome.committed = true;
    outcome.id = shortId(newHead).value_or("");
    return outcome;
}

// --- branches ------------------------------------------------------------------------------------

GitOutcome<GitRepository::BranchList> GitRepository::listBranches(const Token& token) const
{
    const std::vector<std::string> arguments = {"for-each-ref", "--format=%(refname)", "refs/heads/"};
    const auto result = TRY(git(arguments, token));
    if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));
    BranchList list;
    // "refs/heads/" has 11 characters, so refs/heads/feature/x becomes feature/x. Git's own short
    // form can gain a prefix when a tag has the same name, which the full name avoids.
    for (const auto& line : split(result.output(), '\n', false)) list.branches.push_back(line.size() > 11 ? line.substr(11) : "");
    list.current = TRY(currentBranch(token));
    return list;
}

GitOutcome<void> GitRepository::createBranch(const std::string& name, const Token& token) const
{
    TRY(checkBranchName(name));
    auto settings = TRY(checkProjectSettings(false, token));
    // With core.symlinks=false git writes a link as a plain file holding the target text, so the
    // checkout creates no links in the project.
    settings.emplace_back("core.symlinks=false");
    const std::vector<std::string> arguments = {"checkout", "-q", "-b", name};
    const auto result = TRY(git(arguments, token, GitRunOptions{settings, {}, {}, {}, {}}));
    if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));
    return {};
}

GitOutcome<void> GitRepository::switchBranch(const std::string& name, const Token& token) const
{
    TRY(checkBranchName(name));
    const auto changes = TRY(status({}, token));
    // New files do not block the switch: git leaves untracked ones in place and refuses by itself
    // if the branch would overwrite one.
    if (std::any_of(changes.begin(), changes.end(), [](const GitFileChange& change) { return change.state != FileState::newFile; }))
        return std::unexpected(failure("There are changes that are not saved in a version yet. Commit them first, then switch."));
    auto settings = TRY(checkProjectSettings(false, token));
    settings.emplace_back("core.symlinks=false");
    const std::vector<std::string> arguments = {"switch", "-q", name};
    const auto result = TRY(git(arguments, token, GitRunOptions{settings, {}, {}, {}, {}}));
    if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));
    return {};
}

// --- creation, cloning and branch names ----------------------------------------------------------

const std::string& GitRepository::defaultIgnoreFile()
{
    // The order matters: the last matching pattern wins, so !.env.example has to follow .env.* to
    // take effect.
    static const std::string text = "# Dependencies and build output\nnode_modules/\ndist/\nbuild/\n.vite/\n.next/\n__pycache__/\n"
                                    ".venv/\n\n# Secrets: never put these online\n.env\n.env.*\n!.env.example\n*.pem\n*.key\n"
                                    "*.p12\n*.pfx\n\n# System and app files\n.DS_Store\nThumbs.db\n.render/\n";
    return text;
}

// Returns true when it wrote .gitignore and false when something was already there under that
// name, which is kept. The folder is made first because git runs inside it.
GitOutcome<bool> GitRepository::create(const std::string& path, const GitRunner& runner, const Token& token)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return std::unexpected(failure(error.message()));
    // The empty template keeps sample hooks and other template files out of the new .git folder.
    const std::vector<std::string> arguments = {"init", "-q", "--initial-branch=main", "--template=", path};
    const auto result = TRY(runner.run(arguments, path, token));
    if (result.status != 0) return std::unexpected(GitCommandError::from(arguments, result));
    const std::string ignorePath = path + "/.gitignore";
    // O_EXCL makes checking and creating one step, so an existing file or link is not overwritten.
    const int fd = ::open(ignorePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST || errno == ELOOP) return false;
        return std::unexpected(failure("Could not write .gitignore: " + systemText(errno)));
    }
    const std::string& text = defaultIgnoreFile();
    std::size_t written = 0;
    // write may take only part of the text or be interrupted, so the loop goes on from what was
    // written.
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // close can change errno, so the code is saved first.
            const int code = errno;
            ::close(fd);
            return std::unexpected(failure(systemText(code)));
        }
        written += static_cast<std::size_t>(count);
    }
    if (::close(fd) != 0) return std::unexpected(failure(systemText(errno)));
    return true;
}

GitOutcome<void> GitRepository::clone(const GitRunner& runner, const std::string& url, const std::string& path,
                                      const std::optional<std::string>& tokenFile, const StderrHandler& onStderr,
                                      const Token& token)
{
    struct stat info {};
    // Recorded before anything is created, because cleanUp uses it to decide what to remove.
    const bool existed = ::lstat(path.c_str(), &info) == 0;
    if (existed) {
        if (S_ISLNK(info.st_mode)) return std::unexpected(failure("The target folder is a link. Choose another folder name."));
        // A target that cannot be opened as a folder, such as a plain file, stays false here and
        // is refused as not empty.
        bool empty = false;
        if (DIR* folder = ::opendir(path.c_str())) {
            empty = true;
            while (const dirent* entry = ::readdir(folder)) {
                const std::string_view name(entry->d_name);
                if (name != "." && name != "..") {
                    empty = false;
                    break;
                }
            }
            ::closedir(folder);
        }
        if (!empty)
            return std::unexpected(failure("The target folder already exists and is not empty. Choose another folder name."));
    }
    // Undoes a failed clone: a folder that was not there before goes entirely, while one that was
    // there stays and loses its .git. The error paths below must call it before returning, so they
    // cannot use TRY.
    const auto cleanUp = [&] {
        std::error_code ignored;
        if (!existed)
            std::filesystem::remove_all(path, ignored);
        else
            std::filesystem::remove_all(path + "/.git", ignored);
    };
    const std::string parent = std::filesystem::path(path).parent_path().string();
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
        cleanUp();
        return std::unexpected(failure(error.message()));
    }
    // "--" ends the options, so an address starting with a dash is not read as one. The token file
    // travels in the run options, not in the arguments.
    const std::vector<std::string> arguments = {"clone", "--single-branch", "--no-recurse-submodules", "--template=", "--", url, path};
    const auto result = runner.run(arguments, parent, token, GitRunOptions{{"core.symlinks=false"}, {}, tokenFile, {}, onStderr});
    if (!result) {
        cleanUp();
        return std::unexpected(result.error());
    }
    if (result->status != 0) {
        cleanUp();
        return std::unexpected(GitCommandError::from(arguments, *result));
    }
    // Stores the setting in the new repository's own config, so later git commands there write
    // links as plain files too.
    const auto configured = runner.run({"config", "core.symlinks", "false"}, path, token);
    if (!configured) {
        cleanUp();
        return std::unexpected(configured.error());
    }
    return {};
}

std::expected<void, DesktopAgent::ToolFailure> GitRepository::checkBranchName(const std::string& name)
{
    // Allows 1 to 100 characters, starting with a letter or digit so that git cannot take the name
    // for an option. The pattern alone would let through "a..b", "a/" and "a.lock", which git does
    // not accept as branch names.
    static const RE2 pattern("^[A-Za-z0-9][A-Za-z0-9._/-]{0,99}$");
    if (!RE2::FullMatch(name, pattern) || name.find("..") != std::string::npos || name.ends_with("/") || name.ends_with(".lock"))
        return std::unexpected(failure("Use a short branch name with letters, digits, - or _ (for example \"nieuwe-vragen\")."));
    return {};
}

} // namespace ToolsGit
