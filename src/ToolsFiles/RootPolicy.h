// The rule that keeps the file tools' paths inside the approved folder, and its failures.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ToolsFiles {

// A path that does not exist, as it was asked for.
struct PathNotFound {
    std::string path;

    friend bool operator==(const PathNotFound&, const PathNotFound&) = default;
};

// What resolving a path fails with: missing, or a failure the model reads.
using PathError = std::variant<PathNotFound, DesktopAgent::ToolFailure>;

template <class T> using PathResult = std::expected<T, PathError>;

// The texts of the path rules, shown to the model as they stand.
namespace PathMessages {
inline constexpr std::string_view folderGone = "De gekozen werkmap is niet meer goedgekeurd. Kies de map opnieuw.";
inline constexpr std::string_view outside = "Bestandspad valt buiten de expliciet toegestane mappen.";
inline constexpr std::string_view notAbsolute = "Gebruik een absoluut pad binnen de actieve werkmap.";
inline constexpr std::string_view mustStayInside = "Het pad moet binnen de actieve werkmap blijven.";
} // namespace PathMessages

// The real path: PathNotFound for ENOENT and ENOTDIR, the system's text for other failures.
PathResult<std::string> canonicalPath(const std::string& path);
// "/a/b" -> "/a", "/a" -> "/", "/" -> "/", "name" -> "".
std::string parentPath(std::string_view path);
std::string lastComponent(std::string_view path);

// One allowed folder: as it was named, and its real path when the policy was made. Every check
// resolves real paths again; nothing is cached.
struct RootPolicy {
    std::string base;
    std::string canonical;

    // Fails with the "no longer approved" text whatever went wrong.
    static std::expected<RootPolicy, DesktopAgent::ToolFailure> make(const std::string& folder);

    // Text test on real paths: /work/ab is not inside /work/a.
    bool isInside(std::string_view real) const;
    // The real path of an existing path inside the folder.
    PathResult<std::string> checkAllowed(const std::string& path) const;
    // For targets that may not exist yet: the nearest existing ancestor must resolve inside.
    std::expected<void, DesktopAgent::ToolFailure> checkNearestAncestor(const std::string& path) const;
    // The real path of the parent and the last component when the path does not exist yet.
    PathResult<std::string> checkAllowedLeaf(const std::string& path) const;

    // The folder's real path followed by the components.
    std::string join(const std::vector<std::string>& components) const;

    friend bool operator==(const RootPolicy&, const RootPolicy&) = default;
};

// The components below the folder of a model's path: a path under one of `roots` is first taken
// relative to it; then it must be absolute without backslash or control characters, and no
// component may be ".." or "~".
std::expected<std::vector<std::string>, DesktopAgent::ToolFailure>
workspaceComponents(std::string_view path, const std::vector<std::string>& roots);

} // namespace ToolsFiles
