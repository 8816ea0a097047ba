// How a file tool's target path is judged free, needing approval or refused.

#include "DesktopAgent/Approvals/ProtectedPaths.h"

#include "DesktopAgent/Support/EnumNames.h"

#include "DesktopCore/UnicodeText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace DesktopAgent::ProtectedPaths {

namespace {

// Judges a path by its components: allowed, refused, or needing approval for a reason. verdict
// runs classify twice, on the path as given and on the path with its links resolved, and keeps the
// stricter answer, so a link does not hide where it leads. Names are compared after
// normalizedComponent has folded them, which makes ".GIT" and ".git" one name. classify itself
// works on text alone; the file system is asked only by the resolving helpers.
constexpr auto reasonNames = enumNames(std::pair{Reason::autoRun, std::string_view("auto_run_file")},
                                       std::pair{Reason::homeStartup, std::string_view("home_startup_file")},
                                       std::pair{Reason::outsideHome, std::string_view("outside_home")});

// Invisible marks that would let ".g\u200Dit" pass for something other than ".git".
bool isDroppedScalar(UChar32 c)
{
    return (c >= 0x200C && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x206A && c <= 0x206F) || c == 0xFEFF;
}

template <std::size_t N> bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool beginsWith(const std::vector<std::string>& list, const std::vector<std::string>& prefix)
{
    // Whole components are compared, so "/Users/ann" is no prefix of "/Users/anna". The size check
    // comes first because equal reads prefix.size() elements of list. An empty prefix, which is
    // what "/" gives, begins every list.
    return prefix.size() <= list.size() && std::equal(prefix.begin(), prefix.end(), list.begin());
}

std::optional<std::string> realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

std::string computeHomeDirectory()
{
    std::string home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report, hence the fallback size. The entry's
    // strings live in this buffer, so pw_dir is copied into home before the buffer goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr)
        home = result->pw_dir;
    // The environment is asked only when the account entry gave no directory.
    if (home.empty())
        if (const char* variable = std::getenv("HOME")) home = variable;
    if (auto real = realPath(home)) return std::move(*real);
    return home;
}

} // namespace

std::string_view rawValue(Reason reason)
{
    return reasonNames.name(reason);
}

std::optional<Reason> reasonFromRawValue(std::string_view text)
{
    return reasonNames.parse(text);
}

std::string normalizedComponent(std::string_view component)
{
    const std::string composed = DesktopCore::normalizedNFC(component);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(composed);
    icu::UnicodeString kept;
    for (int32_t index = 0; index < text.length();) {
        const UChar32 c = text.char32At(index);
        if (!isDroppedScalar(c)) kept.append(c);
        // Characters beyond the basic plane take two UTF-16 units, so the step is 1 or 2.
        index += U16_LENGTH(c);
    }
    // The root locale keeps the result the same on each machine; Turkish rules would turn "I" into
    // a dotless i and ".GIT" would no longer match.
    kept.toLower(icu::Locale::getRoot());
    std::string result;
    kept.toUTF8String(result);
    return result;
}

std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        // Empty pieces are skipped, so "/Users//Ann/" gives "users" and "ann".
        if (end > start) parts.push_back(normalizedComponent(path.substr(start, end - start)));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

Verdict classify(std::string_view target, std::string_view root, std::string_view home)
{
    const auto t = components(target);
    // First, so that a refusal wins over the approvals below. Any component counts, not just the
    // last: "/p/.git/hooks/x" is refused.
    if (std::find(t.begin(), t.end(), ".git") != t.end()) return Verdict::refusal();
    if (std::find(t.begin(), t.end(), ".husky") != t.end()) return Verdict::needsApproval(Reason::autoRun);
    if (!t.empty() && t.back() == ".envrc") return Verdict::needsApproval(Reason::autoRun);
    if (t.size() >= 2 && t[t.size() - 2] == ".vscode" && contains(vscodeAutoRunFiles, t.back()))
        return Verdict::needsApproval(Reason::autoRun);

    const auto h = components(home);
    if (h.empty()) return Verdict::allowed();
    // The home rules apply only when the approved folder is home or one of its ancestors.
    if (!beginsWith(h, components(root))) return Verdict::allowed();
    // With root "/Users" and home "/Users/ann", the target "/Users/bob/x" needs approval here.
    if (!beginsWith(t, h)) return Verdict::needsApproval(Reason::outsideHome);
    // The target is home itself; returning now also keeps the index below in range.
    if (t.size() == h.size()) return Verdict::allowed();

    const std::string& first = t[h.size()];
    if (first.starts_with('.')) return Verdict::needsApproval(Reason::homeStartup);
    // Lower case because the components are already folded; "Library" on disk arrives as
    // "library".
    if (first == "library") {
        if (t.size() > h.size() + 1 && contains(libraryAllowed, t[h.size() + 1])) return Verdict::allowed();
        return Verdict::needsApproval(Reason::homeStartup);
    }
    return Verdict::allowed();
}

std::string resolveExisting(std::string_view path)
{
    if (path == "/") return std::string(path);
    std::string current(path);
    std::vector<std::string> missing; // innermost first
    while (!current.empty()) {
        if (auto real = realPath(current)) {
            // Resolves the longest part that exists and puts the missing names back outermost
            // first. If "/tmp" leads to "/private/tmp" and "a" does not exist, "/tmp/a/b" collects
            // "b", then "a", and gives "/private/tmp/a/b". A real path of "/" becomes empty so
            // that the result does not start with two slashes.
            std::string result = *real == "/" ? std::string() : std::move(*real);
            for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
                result += '/';
                result += *name;
            }
            return result.empty() ? std::string("/") : result;
        }
        // Without this a trailing slash would be taken as an empty last name.
        while (current.size() > 1 && current.back() == '/')
            current.pop_back();
        const auto slash = current.find_last_of('/');
        if (slash == std::string::npos) break;
        missing.push_back(current.substr(slash + 1));
        current = slash == 0 ? std::string("/") : current.substr(0, slash);
        if (current == "/") break;
    }
    return std::string(path);
}

Verdict verdict(std::string_view target, std::string_view root, std::string_view home)
{
    const Verdict asGiven = classify(target, root, home);
    // The root is resolved as well, so the second pass compares it with home in its real form.
    // home is used as given in both passes and should already be resolved, as homeDirectory's
    // result is when its path exists.
    const std::string resolvedRoot = realPath(std::string(root)).value_or(std::string(root));
    const Verdict resolved = classify(resolveExisting(target), resolvedRoot, home);

    if (asGiven.kind == Verdict::Kind::refused || resolved.kind == Verdict::Kind::refused) return Verdict::refusal();
    // When both passes ask for approval, the reason found for the path as given is reported.
    if (asGiven.kind == Verdict::Kind::approval) return asGiven;
    if (resolved.kind == Verdict::Kind::approval) return resolved;
    return Verdict::allowed();
}

const std::string& homeDirectory()
{
    // Worked out once per process; a later change of HOME or of the account entry is not seen.
    static const std::string home = computeHomeDirectory();
    return home;
}

} // namespace DesktopAgent::ProtectedPaths
