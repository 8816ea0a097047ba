// The file backend of the agent's file tools: listing, reading, searching and writing in approved folders.

#pragma once

#include "ToolsFiles/FolderDescriptors.h"
#include "ToolsFiles/GlobPattern.h"
#include "ToolsFiles/RootPolicy.h"

#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopAgent/Tools/ToolServices.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DesktopAgent {
class ToolContext;
}

namespace ToolsFiles {

class ProtectedWrite;

// One listing entry; a folder's path ends in "/".
struct FileInfo {
    std::string path;
    bool isDirectory = false;
    std::int64_t size = 0;

    friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

struct GrepMatch {
    std::string path;
    std::int64_t line = 0;
    std::string text;

    friend bool operator==(const GrepMatch&, const GrepMatch&) = default;
};

// A missing path, or any other failure of a back-end operation.
using BackendError = std::variant<PathNotFound, DesktopAgent::ToolError>;
template <class T> using BackendResult = std::expected<T, BackendError>;

// The file back end under the file tools: maps the agent's paths onto the virtual files, the
// mounted project folders and the approved work folder, and keeps every real path inside the
// allowed folder. A value over one tool call's context.
class FileBackend {
public:
    static constexpr std::int64_t textSizeLimit = 52428800;
    static constexpr std::int64_t grepSizeLimit = 10485760;
    // Images are handed to the model re-encoded: at most this long a side, at this JPEG quality.
    static constexpr int imageLongestSide = 1568;
    static constexpr int imageQuality = 80;
    static constexpr std::string_view emptyContents = "System reminder: File exists but has empty contents";

    struct Location {
        // Set for a path of the virtual file map.
        std::optional<std::string> virtualPath;
        RootPolicy policy;
        std::vector<std::string> components;
        std::optional<std::string> mount;
    };

    // What a read gives: numbered-to-be lines, a document's text, or content parts.
    struct ReadOutput {
        enum class Kind { lines, document, parts };
        Kind kind = Kind::lines;
        std::string text;
        DesktopCore::JSONValue::Array parts;
    };

    // What an edit gives: the number of replaced occurrences, or the failure text for the model.
    struct EditOutcome {
        struct Replaced {
            std::int64_t count = 0;
            friend bool operator==(const Replaced&, const Replaced&) = default;
        };
        struct Failed {
            std::string message;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        std::variant<Replaced, Failed> value;

        static EditOutcome replaced(std::int64_t count) { return {Replaced{count}}; }
        static EditOutcome failed(std::string message) { return {Failed{std::move(message)}}; }
        friend bool operator==(const EditOutcome&, const EditOutcome&) = default;
    };

    FileBackend(DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& token,
                std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

    std::expected<std::vector<std::string>, DesktopAgent::ToolFailure> pathComponents(std::string_view path) const;
    std::expected<Location, DesktopAgent::ToolFailure> location(const std::vector<std::string>& components) const;

    // The names of the workspace's mounted project folders in ascending code-point order; none
    // without a workspace.
    std::vector<std::string> sortedMountNames() const;

    BackendResult<std::vector<FileInfo>> list(const std::string& path) const;
    BackendResult<ReadOutput> read(const std::string& path, std::int64_t offset, std::int64_t limit) const;
    // The image file at `fileLocation` (already checked) re-encoded as JPEG bytes for the model: at
    // most 50 MB read, its longer side at most `imageLongestSide` pixels, quality `imageQuality`.
    BackendResult<std::string> readImageAsJPEG(const std::string& fileLocation) const;
    // None on success, else the text for the model; only cancellation and foreign failures throw.
    std::expected<std::optional<std::string>, DesktopAgent::ToolError> write(const std::string& path,
                                                                            const std::string& content) const;
    // Only cancellation and foreign failures throw.
    std::expected<EditOutcome, DesktopAgent::ToolError>
    edit(const std::string& path, const std::string& oldText, const std::string& newText, bool replaceAll) const;

    BackendResult<std::vector<FileInfo>> glob(const std::string& pattern, const std::optional<std::string>& path) const;
    BackendResult<std::vector<GrepMatch>> grep(const std::string& pattern, const std::string& path,
                                               const std::optional<std::string>& glob, bool loose) const;

    // Pure helpers.
    static std::vector<std::string_view> splitLines(std::string_view text);
    static std::string lineWindow(std::string_view text, std::int64_t offset, std::int64_t limit);
    static std::optional<std::string> lowercasedExtension(std::string_view path);
    static std::string joinedPath(const std::vector<std::string>& components, std::string_view name);
    static std::string agentPath(std::string_view relative, const std::optional<std::string>& mount);
    static const std::map<std::string, std::string, std::less<>>& nonTextMimeTypes();
    // Folders grep does not descend into (glob does).
    static const std::set<std::string, std::less<>>& ignoredDirectoryNames();
    static bool isImageFileName(std::string_view path);
    static bool isOfficeDocumentPath(std::string_view path);
    // The new text and the count, or the failure text; on UTF-16 units.
    static std::variant<std::pair<std::string, std::int64_t>, std::string>
    replaceText(std::string_view current, std::string_view oldText, std::string_view newText, bool replaceAll);
    // What the approval of an edit shows: the old lines with "- ", then the new ones with "+ ".
    static std::string editPreview(std::string_view oldText, std::string_view newText);
    static bool lineMatches(std::string_view line, std::string_view search, bool loose);
    // Ascending by the current locale's collation; the C and POSIX locales sort as the root one.
    static void sortByPath(std::vector<FileInfo>& entries);
    // The files directly in a folder of the virtual file map and its subfolders, sorted by path.
    static std::vector<FileInfo> listVirtual(const std::map<std::string, std::string>& files, std::string folder);

private:
    using Matcher = std::function<bool(std::string_view)>;

    BackendResult<std::vector<FileInfo>> globFiles(const std::string& path, std::size_t depthLimit, bool anyDepth,
                                                   const Matcher& matcher) const;
    std::vector<FileInfo> globVirtual(const std::string& base, const Matcher& matcher) const;
    // Walks the open folder `start` (taken) for files the matcher accepts; none when cancellation
    // cut the walk short.
    std::optional<std::vector<FileInfo>> walkMatching(FolderDescriptors::Descriptor start, std::size_t depthLimit, bool anyDepth,
                                       const Matcher& matcher, const std::vector<std::string>& components,
                                       const std::optional<std::string>& mount) const;
    std::vector<GrepMatch> grepVirtual(const std::string& base, std::string_view search,
                                       const std::optional<GlobPattern::Glob>& filter, bool loose) const;
    // Searches `root`, a real path at or below the real path `base`, opened without following a
    // link; none when cancellation cut the walk of a folder short.
    std::optional<std::vector<GrepMatch>> grepPath(const std::string& base, const std::string& root, const std::vector<std::string>& components,
                                    const std::optional<std::string>& mount, std::string_view search,
                                    const std::optional<GlobPattern::Glob>& filter, bool loose) const;
    // A changing operation's result: the change step's count, or the failure text for the model.
    using MutationResult = std::variant<std::int64_t, std::string>;
    using TargetStep = std::function<std::expected<std::string, BackendError>()>;
    using ChangeStep = std::function<std::expected<std::int64_t, BackendError>(const std::string& target)>;

    // Under the folder's lock: the preparation gives the target, then the journal when there is one
    // around the side-effect note and the change. A refused preparation records nothing and notes
    // no effect.
    std::expected<MutationResult, DesktopAgent::ToolError>
    runLockedMutation(const Location& location, const TargetStep& prepare, const ChangeStep& change,
                      const std::string& shown, DesktopAgent::FileChangeOperation operation) const;
    // The target of a write: the file, or when it is missing its nearest existing ancestor, inside
    // the folder, and its protected status still the approved one.
    static std::expected<std::string, BackendError> prepareWriteTarget(const Location& location, const ProtectedWrite& gate);
    std::expected<std::int64_t, BackendError> performWrite(const std::string& target, const std::string& path,
                                                           const std::string& content, const RootPolicy& policy,
                                                           const ProtectedWrite& gate) const;
    static std::expected<std::string, BackendError> prepareEditTarget(const Location& location, const std::string& path,
                                                                      const ProtectedWrite& gate);
    std::expected<std::int64_t, BackendError> performEdit(const std::string& target, const std::string& path,
                                                          const std::string& oldText, const std::string& newText,
                                                          bool replaceAll, const RootPolicy& policy,
                                                          const ProtectedWrite& gate) const;

    DesktopAgent::ToolContext& context_;
    DesktopCore::CancellationToken token_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
};

} // namespace ToolsFiles
