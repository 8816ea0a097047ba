// The records in which the change review hands the file change journal to the application.

#pragma once

#include "ToolsFiles/TextDiff.h"

#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Support/JSONCoding.h"
#include "DesktopAgent/Tools/ToolServices.h"

#include "DesktopCore/SQLValue.h"

#include <expected>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsFiles {

// The records in which the change review hands the journal to the application: plain values,
// made whole by the review queries and the revert engine.

enum class FileChangeStatus { pending, applied, failed };
std::string_view rawValue(FileChangeStatus status);
std::optional<FileChangeStatus> fileChangeStatusFromRawValue(std::string_view text);

// The JSON forms: each field under its name, absent optionals left out, raw texts for enumerations.
// Reading ignores unknown keys, reads a missing or null optional as absent, and fails on a missing
// required key, a value of the wrong type or a raw text that names no case.
// What every journal row carries.
struct FileChangeRow {
    std::string id;
    std::int64_t sequence = 0;
    std::string chatberichtId;
    std::string path;
    DesktopAgent::FileChangeOperation operation = DesktopAgent::FileChangeOperation::write;
    FileChangeStatus status = FileChangeStatus::pending;
    std::int64_t createdAt = 0;
    bool previewUnavailable = false;
    std::string workspace;

    friend bool operator==(const FileChangeRow&, const FileChangeRow&) = default;
};

// One journal row as a change list shows it; counts absent while pending, without texts, or after
// the count's time limit.
struct FileChangeSummary : FileChangeRow {
    std::optional<std::int64_t> additions;
    std::optional<std::int64_t> deletions;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<FileChangeSummary, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const FileChangeSummary&, const FileChangeSummary&) = default;
};

// One journal row with its texts.
struct FileChangeRecord : FileChangeRow {
    std::optional<std::string> before;
    std::optional<std::string> after;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<FileChangeRecord, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);
    // A row of the review's records statement, its texts opened through the store.
    static DesktopAgent::StoreResult<FileChangeRecord> read(const DesktopCore::SQLRow& row,
                                                            const DesktopAgent::RuntimeStore& store);

    friend bool operator==(const FileChangeRecord&, const FileChangeRecord&) = default;
};

// Where the next page of a change list begins: after the last row shown (by its sequence when the
// row is gone).
struct FileChangeCursor {
    std::int64_t createdAt = 0;
    std::string id;
    std::optional<std::int64_t> sequence;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<FileChangeCursor, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const FileChangeCursor&, const FileChangeCursor&) = default;
};

// One group of journal rows sharing a message identifier (failed rows not counted).
struct FileChangeTurn {
    enum class Kind { agent, revert };
    std::string messageId;
    Kind kind = Kind::agent;
    std::int64_t firstAt = 0;
    std::int64_t lastAt = 0;
    std::int64_t changes = 0;
    std::int64_t files = 0;

    DesktopCore::JSONValue toJSON() const;

    static std::expected<FileChangeTurn, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const FileChangeTurn&, const FileChangeTurn&) = default;
};

// The net change of one file over a review scope.
struct NetFileChange {
    enum class Kind { created, modified, deleted };
    enum class Reverted { full, partial };
    std::vector<std::string> ids;
    std::string path;
    std::string workspace;
    Kind kind = Kind::modified;
    std::optional<std::int64_t> additions;
    std::optional<std::int64_t> deletions;
    std::int64_t lastAt = 0;
    bool revertible = false;
    std::optional<Reverted> reverted;

    DesktopCore::JSONValue toJSON() const;

    static std::expected<NetFileChange, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const NetFileChange&, const NetFileChange&) = default;
};
std::string_view rawValue(NetFileChange::Kind kind);
std::string_view rawValue(NetFileChange::Reverted reverted);
std::optional<NetFileChange::Kind> netFileChangeKindFromRawValue(std::string_view text);
std::optional<NetFileChange::Reverted> netFileChangeRevertedFromRawValue(std::string_view text);
std::string_view rawValue(FileChangeTurn::Kind kind);
std::optional<FileChangeTurn::Kind> fileChangeTurnKindFromRawValue(std::string_view text);

struct NetFileChangeDetail {
    NetFileChange change;
    std::optional<std::string> before;
    std::optional<std::string> after;

    // The hunks from `before` to `after` (absent as empty) with 3 context lines and the 100 ms
    // limit on `clock`; none after a time-out, empty for equal texts.
    std::optional<std::vector<DiffHunk>> hunks(const DesktopCore::Clock& clock = *DesktopCore::SystemClock::shared()) const;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<NetFileChangeDetail, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const NetFileChangeDetail&, const NetFileChangeDetail&) = default;
};

// Which changes of one chat a review covers.
struct FileChangeReviewScope {
    enum class Kind { chat, lastTurn, turn };
    Kind kind = Kind::lastTurn;
    std::string messageId; // only for `turn`

    static FileChangeReviewScope chat() { return {Kind::chat, {}}; }
    static FileChangeReviewScope lastTurn() { return {Kind::lastTurn, {}}; }
    static FileChangeReviewScope turn(std::string messageId) { return {Kind::turn, std::move(messageId)}; }

    // {"chat":{}}, {"lastTurn":{}} or {"turn":{"messageId":…}}; exactly one of the three keys.
    DesktopCore::JSONValue toJSON() const;

    // Fails with "Invalid number of keys found, expected one." unless exactly one of the three is there.
    static std::expected<FileChangeReviewScope, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const FileChangeReviewScope&, const FileChangeReviewScope&) = default;
};

struct FileChangeReviewResult {
    std::vector<FileChangeTurn> turns;
    std::optional<std::string> messageId;
    std::vector<NetFileChange> files;
    bool truncated = false;

    DesktopCore::JSONValue toJSON() const;

    static std::expected<FileChangeReviewResult, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const FileChangeReviewResult&, const FileChangeReviewResult&) = default;
};

enum class RevertOutcome { reverted, trashed, recreated, kept, conflict, unavailable, skipped, failed, rolledBack };
// "rolled-back" for rolledBack; the other cases by name.
std::string_view rawValue(RevertOutcome outcome);
std::optional<RevertOutcome> revertOutcomeFromRawValue(std::string_view text);

struct RevertResult {
    struct File {
        std::string path;
        std::vector<std::string> ids;
        RevertOutcome outcome = RevertOutcome::skipped;

        DesktopCore::JSONValue toJSON() const;

        static std::expected<File, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const File&, const File&) = default;
    };
    std::optional<std::string> batchId;
    bool applied = false;
    std::vector<File> files;

    DesktopCore::JSONValue toJSON() const;

    static std::expected<RevertResult, DesktopAgent::CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const RevertResult&, const RevertResult&) = default;
};

// The review service's own refusals; they carry no message.
enum class FileChangeReviewError { invalidRequest, unavailable, conflict, failed };

} // namespace ToolsFiles

// Hashes over every field in declaration order, as equality compares them.
template <> struct std::hash<ToolsFiles::FileChangeSummary> {
    std::size_t operator()(const ToolsFiles::FileChangeSummary& value) const noexcept;
};
template <> struct std::hash<ToolsFiles::FileChangeRecord> {
    std::size_t operator()(const ToolsFiles::FileChangeRecord& value) const noexcept;
};
template <> struct std::hash<ToolsFiles::FileChangeCursor> {
    std::size_t operator()(const ToolsFiles::FileChangeCursor& value) const noexcept;
};
template <> struct std::hash<ToolsFiles::FileChangeTurn> {
    std::size_t operator()(const ToolsFiles::FileChangeTurn& value) const noexcept;
};
template <> struct std::hash<ToolsFiles::NetFileChange> {
    std::size_t operator()(const ToolsFiles::NetFileChange& value) const noexcept;
};
template <> struct std::hash<ToolsFiles::NetFileChangeDetail> {
    std::size_t operator()(const ToolsFiles::NetFileChangeDetail& value) const noexcept;
};
template <> struct std::hash<ToolsFiles::FileChangeReviewScope> {
    std::size_t operator()(const ToolsFiles::FileChangeReviewScope& value) const noexcept;
};
template <> struct std::hash<ToolsFiles::FileChangeReviewResult> {
    std::size_t operator()(const ToolsFiles::FileChangeReviewResult& value) const noexcept;
};
template <> struct std::hash<ToolsFiles::RevertResult::File> {
    std::size_t operator()(const ToolsFiles::RevertResult::File& value) const noexcept;
};
template <> struct std::hash<ToolsFiles::RevertResult> {
    std::size_t operator()(const ToolsFiles::RevertResult& value) const noexcept;
};
