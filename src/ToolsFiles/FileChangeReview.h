// The change review over the file change journal: its reader, net groups, errors and operations.

#pragma once

#include "ToolsFiles/ChangeReviewRecords.h"
#include "ToolsFiles/VerifiedFile.h"

#include "DesktopAgent/Run/ActiveRuns.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ToolsFiles {

// What a review operation fails with: its own refusal, the store's error, or a file system error.
struct ReviewError {
    std::variant<FileChangeReviewError, DesktopAgent::RuntimeStoreError, DesktopAgent::ToolError> value;

    ReviewError(FileChangeReviewError error) : value(error) {}
    ReviewError(DesktopAgent::RuntimeStoreError error) : value(std::move(error)) {}
    ReviewError(DesktopAgent::ToolError error) : value(std::move(error)) {}

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    bool is(FileChangeReviewError error) const
    {
        const auto* own = as<FileChangeReviewError>();
        return own && *own == error;
    }
};

template <class T> using ReviewResult = std::expected<T, ReviewError>;

// One journal row as the review reads it, without its texts.
struct ReviewRow {
    std::int64_t sequence = 0;
    std::string id;
    std::string threadID;
    std::string messageID;
    std::string workspace;
    std::string path;
    std::string operation;
    FileChangeStatus status = FileChangeStatus::pending;
    std::int64_t createdAt = 0;
    bool previewUnavailable = false;
    std::optional<std::vector<std::string>> sourceIDs;
};

// The rows of one file within a review scope, and the revert rows that followed them.
struct NetGroup {
    std::string workspace;
    std::string path;
    std::vector<ReviewRow> rows;
    std::vector<ReviewRow> followingReverts;

    // Groups by file in order of first appearance, leaving failed rows out.
    static std::vector<NetGroup> groups(const std::vector<ReviewRow>& rows);
    // The revert rows of `later` (the group's last row first) that undo the group's rows or an
    // earlier revert of them, up to the next agent change.
    static std::vector<ReviewRow> followingRevertRows(const std::vector<ReviewRow>& later, const std::string& workspace,
                                                      const std::string& path, const std::vector<ReviewRow>& rows);
};

// The reader of one request over one chat: only rows of the chat's live threads under folders the
// account still approves. Caches the texts it opened.
class Reader {
public:
    static DesktopAgent::StoreResult<Reader> make(std::shared_ptr<DesktopAgent::RuntimeStore> store,
                                                        const DesktopAgent::ChatScope& scope,
                                                        const DesktopCore::Clock* clock = nullptr);

    DesktopAgent::StoreResult<std::vector<FileChangeTurn>> turns() const;
    DesktopAgent::StoreResult<std::vector<ReviewRow>> rows(const std::optional<std::vector<std::string>>& ids,
                                                           const std::optional<std::string>& messageID) const;
    DesktopAgent::StoreResult<std::vector<ReviewRow>> laterRows(const ReviewRow& row) const;
    // Rows with their texts, newest first, at most 100: the one with `id`, else the page after `cursor`.
    DesktopAgent::StoreResult<std::vector<FileChangeRecord>> changeRecords(const std::optional<std::string>& id,
                                                                           const std::optional<FileChangeCursor>& cursor) const;
    DesktopAgent::StoreResult<std::pair<std::optional<std::string>, std::optional<std::string>>>
    texts(const std::string& id);
    DesktopAgent::StoreResult<std::optional<NetGroup>> group(const std::vector<std::string>& ids);
    DesktopAgent::StoreResult<NetGroup> withFollowingReverts(NetGroup group) const;
    DesktopAgent::StoreResult<std::optional<NetFileChangeDetail>> groupDetail(const NetGroup& group);
    DesktopAgent::StoreResult<bool> isContinuous(const std::vector<ReviewRow>& rows);

private:
    Reader() = default;
    DesktopAgent::StoreResult<std::vector<ReviewRow>> rowQuery(const std::string& tail,
                                                               std::vector<DesktopCore::SQLValue> extra) const;

    std::shared_ptr<DesktopAgent::RuntimeStore> store_;
    std::vector<std::string> roots_;
    std::vector<DesktopCore::SQLValue> parameters_;
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> texts_;
    const DesktopCore::Clock* clock_ = nullptr;
};

// The review service of the journal: reads a chat's changes back and reverts them. Keeps no state
// between calls; operations block the calling (worker) thread.
class FileChangeReview {
public:
    static constexpr std::size_t maximumFiles = 1000;
    static constexpr std::size_t maximumIDs = 10000;
    static constexpr std::size_t maximumRows = 10000;

    // What a revert does with one file. The cases come in the order of the outcomes carrying them
    // out gives: reverted, trashed, recreated.
    struct Plan {
        enum class Kind { rewrite, trash, create };
        Kind kind;
        std::string expected; // rewrite, trash: what the file must hold now
        std::string target;   // rewrite, create: what it is to hold afterwards

        RevertOutcome outcome() const;
    };

    // One requested file of a revert, in request order.
    struct Entry {
        std::string path; // empty when the ids did not lead to one file
        std::vector<std::string> ids;
        std::optional<NetGroup> group;
        RevertOutcome outcome = RevertOutcome::skipped;
        std::optional<Plan> plan;
        bool done = false;
        bool mutated = false; // the disk was, or may have been, changed by this file's step
    };

    FileChangeReview(std::shared_ptr<DesktopAgent::RuntimeStore> store, std::shared_ptr<DesktopAgent::ActiveRuns> active,
                     TrashOperation trash,
                     std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

    ReviewResult<FileChangeReviewResult> review(const DesktopAgent::ChatScope& scope,
                                                const FileChangeReviewScope& reviewScope) const;
    ReviewResult<std::optional<NetFileChangeDetail>> detail(const DesktopAgent::ChatScope& scope,
                                                            const std::vector<std::string>& ids) const;
    // One page of the chat's single changes, newest first, 100 at most, after `cursor` when given.
    ReviewResult<std::vector<FileChangeSummary>> changes(const DesktopAgent::ChatScope& scope,
                                                         const std::optional<FileChangeCursor>& cursor) const;
    // The change with its texts, or none.
    ReviewResult<std::optional<FileChangeRecord>> change(const DesktopAgent::ChatScope& scope, const std::string& id) const;

    ReviewResult<RevertResult> revert(const DesktopAgent::ChatScope& scope,
                                      const std::vector<std::vector<std::string>>& files, bool trashCreated,
                                      bool skipConflicts) const;
    ReviewResult<RevertResult> revertHunk(const DesktopAgent::ChatScope& scope, const std::vector<std::string>& ids,
                                          const HunkReference& hunk) const;
    // One change reverted on its own, created files kept and nothing sent to the trash: success when
    // the file was rewritten or recreated, else the refusal its outcome stands for.
    ReviewResult<void> revertChange(const DesktopAgent::ChatScope& scope, const std::string& id) const;

    // Fresh batch identifiers; tests install a deterministic source.
    void setIdentifiersForTesting(DesktopAgent::IdentifierSource identifiers) { identifiers_ = std::move(identifiers); }

private:
    ReviewResult<RevertResult> revertWith(const DesktopAgent::ChatScope& scope,
                                          const std::vector<std::vector<std::string>>& files, bool trashCreated,
                                          bool skipConflicts, const TrashOperation& trash) const;
    // The requested files with their journal rows, read afresh from `reader`.
    static DesktopAgent::StoreResult<std::vector<Entry>> entries(Reader& reader,
                                                                 const std::vector<std::vector<std::string>>& files);
    // Sets the entry's plan, or the outcome that stands in for one.
    static std::expected<void, DesktopAgent::RuntimeStoreError> plan(Entry& entry, Reader& reader, bool trashCreated);
    static RevertResult result(const std::vector<Entry>& entries, bool applied, const std::string& batch);
    static FileChangeJournal::Entry journalEntry(const Entry& entry, const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                                                 const std::string& batch);

    std::shared_ptr<DesktopAgent::RuntimeStore> store_;
    std::shared_ptr<DesktopAgent::ActiveRuns> active_;
    TrashOperation trash_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    DesktopAgent::IdentifierSource identifiers_ = DesktopAgent::randomIdentifiers();
};

} // namespace ToolsFiles
