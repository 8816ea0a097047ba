// The records in which the change review hands the file change journal to the application.

#pragma once

#include "ToolsFiles/TextDiff.h"

#include "DesktopAgent/Support/JSONCoding.h"
#include "DesktopAgent/Tools/ToolServices.h"

#include <expected>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsFiles {

// The records in which the change review hands the journal to the application: plain values,
// made whole by the review queries and the revert engine.

enum class FileChangeStatus { pending, applied, failed };
std::optional<FileChangeStatus> fileChangeStatusFromRawValue(std::string_view text);

// The JSON forms: each field under its name, absent optionals left out, raw texts for enumerations.
// The program only writes them.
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

    friend bool operator==(const FileChangeSummary&, const FileChangeSummary&) = default;
};

// One journal row with its texts.
struct FileChangeRecord : FileChangeRow {
    std::optional<std::string> before;
    std::optional<std::string> after;

    friend bool operator==(const FileChangeRecord&, const FileChangeRecord&) = default;
};

// Where the next page of a change list begins: after the last row shown (by its sequence when the
// row is gone).
struct FileChangeCursor {
    std::int64_t createdAt = 0;
    std::string id;
    std::optional<std::int64_t> sequence;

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

    friend bool operator==(const NetFileChange&, const NetFileChange&) = default;
};
std::string_view rawValue(NetFileChange::Kind kind);
std::string_view rawValue(NetFileChange::Reverted reverted);

struct NetFileChangeDetail {
    NetFileChange change;
    std::optional<std::string> before;
    std::optional<std::string> after;

    // The hunks from `before` to `after` (absent as empty) with 3 context lines and the 100 ms
    // limit on `clock`; none after a time-out, empty for equal texts.
    std::optional<std::vector<DiffHunk>> hunks(const DesktopCore::Clock& clock = *DesktopCore::SystemClock::shared()) const;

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

    friend bool operator==(const FileChangeReviewScope&, const FileChangeReviewScope&) = default;
};

struct FileChangeReviewResult {
    std::vector<FileChangeTurn> turns;
    std::optional<std::string> messageId;
    std::vector<NetFileChange> files;
    bool truncated = false;

    DesktopCore::JSONValue toJSON() const;

    friend bool operator==(const FileChangeReviewResult&, const FileChangeReviewResult&) = default;
};

enum class RevertOutcome { reverted, trashed, recreated, kept, conflict, unavailable, skipped, failed, rolledBack };
// "rolled-back" for rolledBack; the other cases by name.
std::string_view rawValue(RevertOutcome outcome);

struct RevertResult {
    struct File {
        std::string path;
        std::vector<std::string> ids;
        RevertOutcome outcome = RevertOutcome::skipped;

        DesktopCore::JSONValue toJSON() const;

        friend bool operator==(const File&, const File&) = default;
    };
    std::optional<std::string> batchId;
    bool applied = false;
    std::vector<File> files;

    DesktopCore::JSONValue toJSON() const;

    friend bool operator==(const RevertResult&, const RevertResult&) = default;
};

// The review service's own refusals; they carry no message.
enum class FileChangeReviewError { invalidRequest, unavailable, conflict, failed };

} // namespace ToolsFiles
