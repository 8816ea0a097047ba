// The approved folders of one agent run as the model sees them.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace DesktopAgent {

// The approved folder of one agent run as the model sees it. Model paths are virtual: "/" is the
// working folder (the root) and the project's other approved folders appear below
// "/project-folders/<mount name>". A plain value: no open handles, no shared state.
class Workspace {
public:
    // One resolved virtual path.
    struct Resolved {
        std::string base;        // the root or the mounted folder the path lies in
        std::string url;         // the real location it names (it need not exist yet)
        std::string virtualPath; // normalised, in full ("/project-folders/<name>/..." for a mount)
        bool isMount = false;

        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    static constexpr std::string_view mountFolder = "/project-folders";

    // The fixed refusals the model reads.
    static constexpr std::string_view invalidPathMessage = "Invalid path.";
    static constexpr std::string_view homePathMessage =
        "Use virtual paths inside the workspace, such as /notes.txt, not home-directory paths.";
    static constexpr std::string_view parentPathMessage =
        "Paths with '..' are not allowed. Use a path inside the workspace.";
    static constexpr std::string_view outsideMessage = "This path leads outside the approved folder and is refused.";

    // Root and mount folders are made canonical; mount names pass through unchanged.
    Workspace(std::string_view root, const std::map<std::string, std::string>& mounts = {});

    const std::string& root() const { return root_; }
    const std::map<std::string, std::string>& mounts() const { return mounts_; }

    // The real path of the folder, or, when it cannot be computed, the lexically standardised
    // path. Never ends in "/" except for "/" itself.
    static std::string canonicalURL(std::string_view folder);
    // Short, unique (ignoring letter case) mount names for the project's folders, in their order.
    static std::map<std::string, std::string> mountNames(const std::vector<std::string>& folders);

    // The normalised virtual path of a model's path text.
    std::expected<std::string, ToolFailure> normalizePath(std::string_view path) const;
    std::expected<Resolved, ToolFailure> resolve(std::string_view path) const;
    // The virtual path of a real location, or none outside every approved folder. The root is
    // tried before the mounts.
    std::optional<std::string> virtualPath(std::string_view url) const;
    // Refuses a location whose nearest existing entry lies outside `base`. A symbolic link on the
    // way that dangles or leads outside is refused too, so a write cannot be steered out by a link
    // that points at a file not created yet.
    static std::expected<void, ToolFailure> checkInside(std::string_view url, std::string_view base);

    // Opens a resolved location without leaving its base, whatever changed since it was resolved:
    // a link swapped in meanwhile that leads out (or any link at the last component, on kernels
    // without openat2) makes the open fail. `flags` as for open(2); O_CLOEXEC is added. The
    // descriptor is the caller's to close; errno-style failure.
    static std::expected<int, int> openBeneath(const Resolved& resolved, int flags, mode_t mode = 0644);

    friend bool operator==(const Workspace&, const Workspace&) = default;

private:
    std::string root_;
    std::map<std::string, std::string> mounts_;
};

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::Workspace> {
    std::size_t operator()(const DesktopAgent::Workspace& workspace) const noexcept;
};
