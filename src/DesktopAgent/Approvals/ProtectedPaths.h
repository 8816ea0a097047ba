// Which paths of the approved folder a file tool may write freely, only with approval, or never.

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// Whether a file tool may write a path inside the approved folder, must ask the user first, or is
// refused: version-control metadata is never touched, files other programs run by themselves need
// approval, and so do home start-up files and everything outside home when the approved folder is
// home or above it. Pure functions of the paths and the file system's links; thread-safe.
namespace ProtectedPaths {

// Why a write needs approval; the raw value travels in the approval request.
enum class Reason {
    autoRun,     // "auto_run_file": tools or the shell run the file by themselves
    homeStartup, // "home_startup_file": a hidden entry directly in home, or the home "Library" folder
    outsideHome, // "outside_home": the folder contains home and the target lies outside it
};

std::string_view rawValue(Reason reason);
// Exactly the three raw values name a reason; any other text names none.
std::optional<Reason> reasonFromRawValue(std::string_view text);

struct Verdict {
    enum class Kind { free, approval, refused };
    Kind kind = Kind::free;
    // Set for approval only.
    std::optional<Reason> reason;

    static Verdict allowed() { return {}; }
    static Verdict needsApproval(Reason why) { return {Kind::approval, why}; }
    static Verdict refusal() { return {Kind::refused, std::nullopt}; }

    friend bool operator==(const Verdict&, const Verdict&) = default;
};

// Names the rules compare against normalised components, hence in lower case.
inline constexpr std::array<std::string_view, 3> vscodeAutoRunFiles{"tasks.json", "launch.json", "settings.json"};
// The synchronised-storage folders under the home "Library" folder, which stay free.
inline constexpr std::array<std::string_view, 2> libraryAllowed{"mobile documents", "cloudstorage"};

// Texts for the model.
inline constexpr std::string_view gitRefusal =
    "Refused: file tools never create, change, move or remove anything inside a .git folder (or a file named "
    ".git). Use the git tools for git work. Do not retry through another path, link or tool.";
inline constexpr std::string_view autoRunDeclined =
    "The user did not approve this write to an automatically executed file. Do not retry it automatically; ask "
    "the user what they want.";

// One path component as the rules compare it: NFC, without invisible direction and joiner marks,
// lower case.
std::string normalizedComponent(std::string_view component);
// The normalised components; "/" and "" give none, "." and ".." are kept as they are.
std::vector<std::string> components(std::string_view path);

// One pass of the rules over the paths as given.
Verdict classify(std::string_view target, std::string_view root, std::string_view home);
// The real path of the deepest existing ancestor followed by the names below it that do not exist.
std::string resolveExisting(std::string_view path);

// The rules applied to the paths as given and to their resolved forms: a refusal of either pass
// wins, then the first pass's approval, then the second's.
Verdict verdict(std::string_view target, std::string_view root, std::string_view home);

// The current user's home folder (user database, else $HOME), its real path when it resolves.
// Computed once per process.
const std::string& homeDirectory();

} // namespace ProtectedPaths

} // namespace DesktopAgent
