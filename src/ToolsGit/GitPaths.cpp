// Turning a model's path into one safe to hand to git.

#include "ToolsGit/GitPaths.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>

namespace ToolsGit {

// Works on paths in two ways: as plain text, folding ".." and comparing prefixes without touching
// the disk, and through stat and realpath, which follow links. The text functions cannot see
// links, so a caller that must stay inside a folder resolves the path with realPath first and then
// asks isInside.
std::vector<std::string> normalizedPathComponents(std::string_view path)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // A ".." with nothing left to fold is kept, so climbing out stays visible: "a/../../b"
            // gives "..", "b".
            if (!result.empty() && result.back() != "..")
                result.pop_back();
            else
                result.emplace_back("..");
            continue;
        }
        result.emplace_back(piece);
    }
    return result;
}

std::optional<std::string> relativePathInside(std::string_view base, std::string_view root, std::string_view path)
{
    while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
    const auto components = normalizedPathComponents(std::string(base) + "/" + std::string(path));
    // With base "/w/p", the path "../../../x" folds to "..", "x" and is refused here.
    if (!components.empty() && components.front() == "..") return std::nullopt;
    std::string absolute;
    for (const auto& component : components) absolute += "/" + component;
    if (absolute.empty()) absolute = "/";
    if (absolute == root) return std::string();
    // The closing slash stops "/w/project2" from matching the root "/w/project"; the root "/"
    // already ends in one.
    const std::string prefix = root == "/" ? std::string("/") : std::string(root) + "/";
    if (!absolute.starts_with(prefix)) return std::nullopt;
    return absolute.substr(prefix.size());
}

namespace {

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string parentOf(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    // Answering "/" for a bare name too lets the loop in nearestExistingFolder end.
    if (slash == std::string::npos || slash == 0) return "/";
    return trimmed.substr(0, slash);
}

} // namespace

std::string nearestExistingFolder(std::string path)
{
    if (exists(path)) return path;
    while (path != "/") {
        path = parentOf(path);
        if (exists(path)) break;
    }
    return path;
}

std::optional<std::string> realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

bool isInside(std::string_view path, std::string_view root)
{
    if (root == "/") return path.starts_with("/");
    // The character after the root must be a slash, or a sibling sharing its first letters would
    // count as inside.
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

} // namespace ToolsGit
