// Resolving a path and checking that it stays inside the approved folder.

#include "ToolsFiles/RootPolicy.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace ToolsFiles {

using DesktopAgent::ToolFailure;

namespace {

// Turns paths into real paths and refuses those that leave one folder. workspaceComponents cleans
// a path as text and splits it, RootPolicy::join puts the pieces below the folder's real path, and
// the check methods resolve links through realpath and hand the result to isInside. A missing path
// stays apart from other failures as PathNotFound, which lets checkAllowedLeaf fall back to the
// parent.
ToolFailure failure(std::string_view message) { return ToolFailure{std::string(message)}; }

ToolFailure systemFailure(int error) { return ToolFailure{std::strerror(error)}; }

bool hasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would count as below
        // 0x20; as unsigned, the 0xC3 that starts "é" passes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

} // namespace

PathResult<std::string> canonicalPath(const std::string& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (resolved) return std::string(resolved.get());
    // Saved at once, before another call can change errno.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return std::unexpected(PathError(PathNotFound{path}));
    return std::unexpected(PathError(systemFailure(error)));
}

std::string parentPath(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// "/a/b/" gives "b" and "/" gives an empty string; a name without a slash comes back whole.
std::string lastComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The folder must exist now and be a directory. base keeps the name as given, while the checks
// compare with canonical.
std::expected<RootPolicy, ToolFailure> RootPolicy::make(const std::string& folder)
{
    auto real = canonicalPath(folder);
    struct stat info {};
    if (!real || ::stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::unexpected(failure(PathMessages::folderGone));
    return RootPolicy{folder, std::move(*real)};
}

bool RootPolicy::isInside(std::string_view real) const
{
    // The general test below looks for a slash after the root's text; for "/" it would look at the
    // "e" of "/etc" and refuse it.
    if (canonical == "/") return !real.empty() && real.front() == '/';
    if (real == canonical) return true;
    return real.size() > canonical.size() && real.starts_with(canonical) && real[canonical.size()] == '/';
}

// Links are resolved before the comparison, so a link within the folder that points elsewhere is
// refused. The result is the resolved path, not the one passed in.
PathResult<std::string> RootPolicy::checkAllowed(const std::string& path) const
{
    auto real = canonicalPath(path);
    if (!real) return std::unexpected(real.error());
    if (!isInside(*real)) return std::unexpected(PathError(failure(PathMessages::outside)));
    return real;
}

// Walks up until something resolves: with /work/a as the folder and x missing, /work/a/x/y fails,
// then /work/a/x, and /work/a passes.
std::expected<void, ToolFailure> RootPolicy::checkNearestAncestor(const std::string& path) const
{
    std::string current = path;
    for (;;) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(current.c_str(), nullptr), &std::free);
        if (resolved) {
            if (isInside(resolved.get())) return {};
            return std::unexpected(failure(PathMessages::outside));
        }
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR) return std::unexpected(systemFailure(error));
        std::string parent = parentPath(current);
        // Ends the walk when there is no parent left, as for a relative name whose parent is
        // empty.
        if (parent.empty() || parent == current) return std::unexpected(failure(PathMessages::outside));
        current = std::move(parent);
    }
}

PathResult<std::string> RootPolicy::checkAllowedLeaf(const std::string& path) const
{
    auto real = checkAllowed(path);
    // Only a missing path goes on to the parent; a path outside or a system error is returned as
    // it is.
    if (real || !std::holds_alternative<PathNotFound>(real.error())) return real;
    auto parent = checkAllowed(parentPath(path));
    // If the parent is missing too, the PathNotFound names the parent and not the full path.
    if (!parent) return parent;
    return (*parent == "/" ? "" : *parent) + "/" + lastComponent(path);
}

// Works on text alone and resolves no links, so the result still has to pass a check. The slash
// test keeps a root of "/" from giving "//x".
std::string RootPolicy::join(const std::vector<std::string>& components) const
{
    std::string path = canonical;
    for (const auto& component : components) {
        if (path.empty() || path.back() != '/') path += '/';
        path += component;
    }
    return path;
}

std::expected<std::vector<std::string>, ToolFailure> workspaceComponents(std::string_view path,
                                                                         const std::vector<std::string>& roots)
{
    std::string text(path);
    for (const auto& root : roots) {
        // An empty root would match any text that starts with a slash and end the search before a
        // later root had its turn.
        if (root.empty() || root == "/") continue;
        if (text == root) {
            text = "/";
            break;
        }
        // With root /work/a, "/work/a/b.txt" becomes "/b.txt", while "/work/ab" is left alone. The
        // first matching root ends the search, so their order counts.
        if (text.size() > root.size() && text.starts_with(root) && text[root.size()] == '/') {
            text = text.substr(root.size());
            break;
        }
    }
    // Runs after the root is taken off, so what is left must still start with a slash.
    if (text.empty() || text.front() != '/' || text.find('\\') != std::string::npos || hasControlCharacter(text))
        return std::unexpected(failure(PathMessages::notAbsolute));
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('/', start), text.size());
        std::string piece = text.substr(start, end - start);
        // Moved on before the continue below, or an empty piece would loop forever. After the last
        // piece it passes the text's size and ends the loop.
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        // Compares whole pieces, so names such as "..a" or "~b" are allowed. "/a/../b" is refused,
        // not shortened to "/b".
        if (piece == ".." || piece == "~") return std::unexpected(failure(PathMessages::mustStayInside));
        components.push_back(std::move(piece));
    }
    return components;
}

} // namespace ToolsFiles
