// The git tools' records: file changes, versions, remotes, status, diffs, commits and the GitHub account.

#pragma once

#include "ToolsGit/GitAuthor.h"

#include "DesktopAgent/Tools/AgentHost.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ToolsGit {

// How a file differs from the last saved version.
enum class FileState { newFile, modified, deleted };

// "new", "modified", "deleted".
std::string_view rawValue(FileState state);
// Exactly those three texts, case-sensitive; any other text gives no state.
std::optional<FileState> fileStateFromRawValue(std::string_view text);

struct GitFileChange {
    std::string path; // relative to the repository root, "/" between folders
    FileState state = FileState::modified;
    bool staged = false; // already in git's index

    friend bool operator==(const GitFileChange&, const GitFileChange&) = default;
};

struct GitVersion {
    std::string id;      // first 7 characters of the commit hash
    std::string message; // first line, at most 200 characters
    std::string author;
    std::string date; // ISO 8601 UTC with milliseconds

    friend bool operator==(const GitVersion&, const GitVersion&) = default;
};

struct GitRemote {
    std::string name;
    std::string url;

    friend bool operator==(const GitRemote&, const GitRemote&) = default;
};

struct GitStatusInfo {
    std::optional<std::string> branch;
    std::vector<GitFileChange> changes;
    std::optional<GitRemote> remote;
    std::optional<bool> unpushed;
    std::vector<GitVersion> recent;

    friend bool operator==(const GitStatusInfo&, const GitStatusInfo&) = default;
};

struct FileDiff {
    std::string path;
    FileState state = FileState::modified;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::optional<bool> binary; // true for a binary file, absent for text
    std::optional<std::string> patch;

    friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

struct SkippedFile {
    std::string path;
    std::string reason;

    friend bool operator==(const SkippedFile&, const SkippedFile&) = default;
};

struct CommitOutcome {
    bool committed = false;
    std::optional<std::string> id;
    std::vector<GitFileChange> files;
    std::vector<SkippedFile> skipped;

    friend bool operator==(const CommitOutcome&, const CommitOutcome&) = default;
};

// The connected GitHub account, as the agent host lends it.
using GitHubAccount = DesktopAgent::GitHubAccount;

// A remote address that passed RemoteTarget::check; nothing else makes one.
struct RemoteTarget {
    std::string url;  // exactly as handed to git
    std::string host; // lower case; empty for a local file address
    bool github = false;

    // The one check every remote address passes before git sees it: https without credentials, query
    // or fragment (or, where allowed, a local file address), in one canonical form.
    static std::expected<RemoteTarget, DesktopAgent::ToolFailure> check(std::string_view address, bool allowFile);

    friend bool operator==(const RemoteTarget&, const RemoteTarget&) = default;
};

// The ordered JSON value the git tools build their results in: objects keep their members in the
// order they were put in, and a member without a value is left out of the text.
class JS {
public:
    using Member = std::pair<std::string, std::optional<JS>>;
    using Array = std::vector<JS>;
    using Object = std::vector<Member>;

    JS(std::string text) : value_(std::move(text)) {}
    JS(const char* text) : value_(std::string(text)) {}
    JS(std::int64_t number) : value_(number) {}
    JS(int number) : value_(static_cast<std::int64_t>(number)) {}
    JS(bool flag) : value_(flag) {}
    JS(Array elements) : value_(std::make_shared<const Array>(std::move(elements))) {}
    static JS object(Object members) { return JS(Tag{}, std::move(members)); }
    static JS strings(const std::vector<std::string>& texts);
    // The JSON string literal of a text, quotes included; "/" and non-ASCII bytes stay as they are.
    static std::string quoted(std::string_view text);

    // Compact: no whitespace anywhere.
    std::string jsonText() const;

    // Two values are equal when their texts are.
    friend bool operator==(const JS& a, const JS& b) { return a.jsonText() == b.jsonText(); }

private:
    struct Tag {};
    JS(Tag, Object members) : value_(std::make_shared<const Object>(std::move(members))) {}
    void write(std::string& out) const;

    // Lists are shared, immutable: copies stay cheap and an optional JS holds no vector inline.
    std::variant<std::string, std::int64_t, bool, std::shared_ptr<const Array>, std::shared_ptr<const Object>> value_;
};

// {"path", "state", "added", "removed", "binary"?, "patch"?}.
JS json(const FileDiff& diff);

} // namespace ToolsGit

// A state hashes as its text, so it agrees with equality on the texts.
template <>
struct std::hash<ToolsGit::FileState> {
    std::size_t operator()(ToolsGit::FileState state) const noexcept
    {
        return std::hash<std::string_view>{}(ToolsGit::rawValue(state));
    }
};
