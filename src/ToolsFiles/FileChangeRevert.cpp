// The revert operations of the review service.
#include "ToolsFiles/FileChangeReview.h"

#include "DesktopAgent/Approvals/WorkspaceLocks.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <functional>
#include <set>
#include <variant>

namespace ToolsFiles {

using namespace DesktopAgent;

namespace {

using Plan = FileChangeReview::Plan;
using Entry = FileChangeReview::Entry;

std::unexpected<ReviewError> refuse(FileChangeReviewError error) { return std::unexpected(ReviewError(error)); }

// Counts the threads as active for the life of the value.
class ActiveThreads {
public:
    // Registers the threads with begin, and the destructor matches that with end on every way out,
    // early error returns included. A null `active` turns both into no-ops.
    ActiveThreads(std::shared_ptr<ActiveRuns> active, std::set<std::string> threads)
        : active_(std::move(active)), threads_(std::move(threads))
    {
        if (active_)
            for (const auto& thread : threads_)
                active_->begin(thread);
    }
    ~ActiveThreads()
    {
        if (active_)
            for (const auto& thread : threads_)
                active_->end(thread);
    }
    // A copy would call end a second time for threads that were begun once.
    ActiveThreads(const ActiveThreads&) = delete;
    ActiveThreads& operator=(const ActiveThreads&) = delete;

private:
    std::shared_ptr<ActiveRuns> active_;
    std::set<std::string> threads_;
};

// Takes the folders' locks in ascending order; each is released when its inner work ends.
template <class Body>
auto withRootLocks(const std::vector<std::string>& roots, std::size_t from, Body& body) -> decltype(body())
{
    // Each level holds its lock while the next is taken, so for folders a and b the body runs with
    // both held. The order is that of `roots`, which the caller must supply sorted and without
    // duplicates: two reverts that took the same folders in opposite orders could wait for each
    // other forever.
    if (from >= roots.size()) return body();
    return WorkspaceLocks::shared().withLock(roots[from], [&] { return withRootLocks(roots, from + 1, body); });
}

} // namespace

// The outcome reported once the plan has been carried out. The return after the switch covers a
// value outside the enumerators.
RevertOutcome FileChangeReview::Plan::outcome() const
{
    switch (kind) {
    case Kind::rewrite: return RevertOutcome::reverted;
    case Kind::trash: return RevertOutcome::trashed;
    case Kind::create: return RevertOutcome::recreated;
    }
    return RevertOutcome::failed;
}

// Turns each list of change ids into one entry, in the order of the request. An entry starts as
// unavailable and becomes skipped, with a group, when its ids resolve to a single group. Bad ids
// therefore affect their own file, while a store error ends the whole call.
StoreResult<std::vector<Entry>> FileChangeReview::entries(Reader& reader, const std::vector<std::vector<std::string>>& files)
{
    std::vector<Entry> listed;
    for (const auto& ids : files) {
        Entry entry;
        entry.ids = ids;
        entry.outcome = RevertOutcome::unavailable;
        // Duplicates are dropped because the number of rows is compared with the number of ids
        // below. For a, a, b the query gets a and b, while entry.ids keeps all three for the
        // result.
        std::vector<std::string> distinct;
        std::set<std::string> seen;
        for (const auto& id : ids)
            if (seen.insert(id).second) distinct.push_back(id);
        auto rows = reader.rows(distinct, std::nullopt);
        if (!rows) return std::unexpected(rows.error());
        // A smaller number of rows means that some id was not found, and the file is then not
        // reverted in part.
        if (rows->size() == distinct.size()) {
            auto groups = NetGroup::groups(*rows);
            // The rows must form one group that holds all of them; ids that spread over several
            // groups leave the entry unavailable.
            if (groups.size() == 1 && groups.front().rows.size() == rows->size()) {
                auto with = reader.withFollowingReverts(std::move(groups.front()));
                if (!with) return std::unexpected(with.error());
                entry.path = with->path;
                entry.group = std::move(*with);
                // This stays in place while a file is planned but not yet carried out, so it is
                // also what such a file reports when the run ends before its turn.
                entry.outcome = RevertOutcome::skipped;
            }
        }
        listed.push_back(std::move(entry));
    }
    return listed;
}

// Builds the journal entry for a revert: the batch id takes the place of the message id, and the
// ids of the group's rows become the source ids. The entry must have a group with at least one
// row, since the thread is taken from the last one.
FileChangeJournal::Entry FileChangeReview::journalEntry(const Entry& entry, const std::shared_ptr<RuntimeStore>& store,
                                                        const std::string& batch)
{
    std::vector<std::string> sources;
    for (const auto& row : entry.group->rows)
        sources.push_back(row.id);
    return FileChangeJournal::Entry{store, entry.group->rows.back().threadID, batch, entry.group->workspace,
                                    std::move(sources)};
}

// Decides what to do with one file without changing it. On return the entry has either a plan or a
// final outcome; the error return is kept for store failures. The order of the tests decides which
// outcome is reported when several apply.
std::expected<void, RuntimeStoreError> FileChangeReview::plan(Entry& entry, Reader& reader, bool trashCreated)
{
    auto found = reader.groupDetail(*entry.group);
    if (!found) return std::unexpected(found.error());
    if (!*found) {
        entry.outcome = RevertOutcome::skipped;
        return {};
    }
    const auto& detail = **found;
    const auto& change = detail.change;
    // A change that is already fully reverted has nothing left to undo, and it is reported as a
    // conflict before the file is looked at.
    if (change.reverted == NetFileChange::Reverted::full) {
        entry.outcome = RevertOutcome::conflict;
        return {};
    }
    if (!change.revertible) {
        entry.outcome = RevertOutcome::unavailable;
        return {};
    }
    // Undoing a creation means moving the file to the trash, which needs the caller's consent;
    // without it the file stays where it is.
    if (change.kind == NetFileChange::Kind::created && !trashCreated) {
        entry.outcome = RevertOutcome::kept;
        return {};
    }
    auto opening = VerifiedFile::open(entry.group->workspace, entry.group->path);
    if (!opening) {
        entry.outcome = opening.error() == ReviewFailure::unavailable ? RevertOutcome::unavailable : RevertOutcome::conflict;
        return {};
    }
    // A missing file fits one case only: the change deleted it and the text before is known, so it
    // can be created again. For an edited or created file its absence is a conflict.
    if (std::holds_alternative<VerifiedFile::Missing>(*opening)) {
        if (change.kind == NetFileChange::Kind::deleted && detail.before)
            entry.plan = Plan{Plan::Kind::create, {}, *detail.before};
        else
            entry.outcome = RevertOutcome::conflict;
        return {};
    }
    auto& opened = std::get<VerifiedFile::Opened>(*opening);
    // The text is copied before the handle is closed. The plan then carries it as the expected
    // text, because carryOut works from the path and not from this handle.
    const std::string current = opened.current();
    opened.close();
    // The file must still hold exactly the text recorded after the change; a later edit would
    // otherwise be lost. A deleted file that exists again is a conflict too.
    if (change.kind == NetFileChange::Kind::deleted || !detail.after || current != *detail.after) {
        entry.outcome = RevertOutcome::conflict;
        return {};
    }
    // The plan's second field is the text expected on disk and the third the text to write. A
    // created file needs no target, and a rewrite without a recorded text before falls back to an
    // empty one.
    if (change.kind == NetFileChange::Kind::created)
        entry.plan = Plan{Plan::Kind::trash, *detail.after, {}};
    else
        entry.plan = Plan{Plan::Kind::rewrite, *detail.after, detail.before.value_or("")};
    return {};
}

namespace {

// Passes the plan's expected text along with the action, because the plan was made from an earlier
// read. The flag lets the caller learn of a change to the file even when an error is returned.
std::expected<void, VerifiedFile::ActionError> carryOut(const Plan& plan, const NetGroup& group,
                                                        const FileChangeJournal::Entry& journal, MutationFlag* flag,
                                                        const TrashOperation& trash)
{
    switch (plan.kind) {
    case Plan::Kind::rewrite:
        return VerifiedFile::rewrite(group.workspace, group.path, plan.expected, plan.target, journal, flag);
    case Plan::Kind::trash: return VerifiedFile::trash(group.workspace, group.path, plan.expected, journal, flag, trash);
    case Plan::Kind::create: return VerifiedFile::create(group.workspace, group.path, plan.target, journal, flag);
    }
    return {};
}

// The reverse of carryOut, with the two texts swapped: a rewrite from "new" to "old" is undone by
// expecting "old" and writing "new". A trashed file is created again from its expected text, and a
// created one goes to the trash. These steps are journaled as well.
std::expected<void, VerifiedFile::ActionError> undo(const Plan& plan, const NetGroup& group,
                                                    const FileChangeJournal::Entry& journal, const TrashOperation& trash)
{
    switch (plan.kind) {
    case Plan::Kind::rewrite:
        return VerifiedFile::rewrite(group.workspace, group.path, plan.target, plan.expected, journal, nullptr);
    case Plan::Kind::trash: return VerifiedFile::create(group.workspace, group.path, plan.expected, journal, nullptr);
    case Plan::Kind::create: return VerifiedFile::trash(group.workspace, group.path, plan.target, journal, nullptr, trash);
    }
    return {};
}

} // namespace

RevertResult FileChangeReview::result(const std::vector<Entry>& entries, bool applied, const std::string& batch)
{
    RevertResult made;
    made.applied = applied;
    // The batch id is given out when some file was changed, failed or was rolled back. A run that
    // stopped at planning, or met nothing but conflicts and kept files, reports none.
    const bool touched = std::ranges::any_of(entries, [](const Entry& entry) {
        return entry.done || entry.mutated || entry.outcome == RevertOutcome::failed ||
               entry.outcome == RevertOutcome::rolledBack;
    });
    if (touched) made.batchId = batch;
    for (const auto& entry : entries)
        made.files.push_back({entry.path, entry.ids, entry.outcome});
    return made;
}

ReviewResult<RevertResult> FileChangeReview::revert(const ChatScope& scope, const std::vector<std::vector<std::string>>& files,
                                                    bool trashCreated, bool skipConflicts) const
{
    return revertWith(scope, files, trashCreated, skipConflicts, trash_);
}

ReviewResult<void> FileChangeReview::revertChange(const ChatScope& scope, const std::string& id) const
{
    // Without a trash, a rollback that would need one fails.
    const TrashOperation noTrash = [](const std::string&) -> std::expected<void, ToolFailure> {
        return std::unexpected(ToolFailure{"No trash is available here."});
    };
    // Reverts one change as a request with a single file and a single id. Created files are not
    // trashed, and a conflict ends the run.
    auto result = revertWith(scope, {{id}}, false, false, noTrash);
    if (!result) return std::unexpected(result.error());
    const auto outcome = result->files.empty() ? RevertOutcome::unavailable : result->files.front().outcome;
    switch (outcome) {
    case RevertOutcome::reverted:
    case RevertOutcome::recreated: return {};
    case RevertOutcome::conflict: return refuse(FileChangeReviewError::conflict);
    case RevertOutcome::failed: return refuse(FileChangeReviewError::failed);
    // Takes in kept and skipped as well, so a change that created a file is answered as
    // unavailable here.
    default: return refuse(FileChangeReviewError::unavailable);
    }
}

ReviewResult<RevertResult> FileChangeReview::revertWith(const ChatScope& scope,
                                                        const std::vector<std::vector<std::string>>& files,
                                                        bool trashCreated, bool skipConflicts,
                                                        const TrashOperation& trash) const
{
    // An empty or oversized request is refused before the store is read.
    if (files.empty() || files.size() > maximumFiles) return refuse(FileChangeReviewError::invalidRequest);
    for (const auto& ids : files)
        if (ids.empty() || ids.size() > maximumIDs) return refuse(FileChangeReviewError::invalidRequest);

    // This first reading happens without locks and serves to find out which folders to lock and
    // which threads to count. Its entries are not used for the revert itself.
    auto firstReader = Reader::make(store_, scope, clock_.get());
    if (!firstReader) return std::unexpected(firstReader.error());
    auto first = entries(*firstReader, files);
    if (!first) return std::unexpected(first.error());
    std::set<std::string> threads;
    std::set<std::string> workspaces;
    for (const auto& entry : *first) {
        if (!entry.group) continue;
        workspaces.insert(entry.group->workspace);
        for (const auto& row : entry.group->rows)
            threads.insert(row.threadID);
        // Threads of the reverts that followed a change count as active too, not just those of the
        // change's own rows.
        for (const auto& row : entry.group->followingReverts)
            threads.insert(row.threadID);
    }
    // The set has already sorted the folders and merged equal ones, as withRootLocks requires:
    // three files in two folders take two locks.
    const std::vector<std::string> roots(workspaces.begin(), workspaces.end());
    // One id for the whole run, shared by the rows of the revert and those of a rollback.
    const std::string batch = "revert:" + (identifiers_ ? identifiers_() : newUUIDString());
    // Declared before the locks are taken, so the threads count as active during the wait as well
    // as during the work, until this method returns.
    const ActiveThreads counted(active_, threads);

    std::function<ReviewResult<RevertResult>()> body = [&]() -> ReviewResult<RevertResult> {
        // Rows and files may have changed while this call waited for the locks, so everything is
        // read and planned again here.
        auto reader = Reader::make(store_, scope, clock_.get());
        if (!reader) return std::unexpected(reader.error());
        auto built = FileChangeReview::entries(*reader, files);
        if (!built) return std::unexpected(built.error());
        auto& entries = *built;
        for (auto& entry : entries) {
            if (!entry.group) continue;
            if (auto planned = plan(entry, *reader, trashCreated); !planned) return std::unexpected(planned.error());
        }
        // All files are planned before the first is touched, so without skipConflicts a single
        // conflict leaves every file as it was. With it, conflicting files have no plan and the
        // loop below passes over them.
        if (!skipConflicts && std::ranges::any_of(entries, [](const Entry& entry) {
                return entry.outcome == RevertOutcome::conflict;
            }))
            return result(entries, false, batch);

        for (std::size_t at = 0; at < entries.size(); ++at) {
            auto& entry = entries[at];
            if (!entry.plan) continue;
            // A fresh flag for each file, so that a change made to one is not taken for a change
            // to the next.
            MutationFlag flag;
            const auto journal = journalEntry(entry, store_, batch);
            auto carried = carryOut(*entry.plan, *entry.group, journal, &flag, trash);
            if (carried) {
                entry.outcome = entry.plan->outcome();
                entry.done = true;
                entry.mutated = flag.isSet();
                continue;
            }
            // An action can fail after it has already changed the file; the flag then marks this
            // entry for undoing although it is not done.
            entry.mutated = flag.isSet();
            const auto* failure = std::get_if<ReviewFailure>(&carried.error());
            entry.outcome = failure && *failure == ReviewFailure::conflict ? RevertOutcome::conflict : RevertOutcome::failed;
            // Goes back from the failed entry to the first, so a failure at index 2 visits 2, 1
            // and 0. The test and decrement in one step keep the unsigned index from wrapping
            // below zero.
            for (std::size_t back = at + 1; back-- > 0;) {
                auto& undone = entries[back];
                // Leaves out entries that changed nothing, among them a failed one whose flag is
                // not set, which keeps the conflict or failed outcome from above.
                if (!undone.done && !undone.mutated) continue;
                const auto undoJournal = journalEntry(undone, store_, batch);
                // A failed undo marks its own file as failed and the loop goes on, so the
                // remaining files still get their rollback.
                undone.outcome = undo(*undone.plan, *undone.group, undoJournal, trash) ? RevertOutcome::rolledBack
                                                                                       : RevertOutcome::failed;
            }
            // Entries after the failed one were not started and still report skipped, unless
            // planning gave them another outcome.
            return result(entries, false, batch);
        }
        // A run in which no plan was carried out, for example because all files were kept, counts
        // as not applied though no error occurred.
        const bool anyDone = std::ranges::any_of(entries, &Entry::done);
        return result(entries, anyDone, batch);
    };
    if (roots.empty()) return body();
    return withRootLocks(roots, 0, body);
}

// Undoes one hunk of a change and leaves the rest of the file's text in place. It follows the
// pattern of revertWith, but with one file there is one lock and no rollback, and problems come
// back as errors instead of outcomes.
ReviewResult<RevertResult> FileChangeReview::revertHunk(const ChatScope& scope, const std::vector<std::string>& ids,
                                                        const HunkReference& hunk) const
{
    if (ids.empty() || hunk.index < 0 || hunk.oldStart < 0 || hunk.oldLines < 0 || hunk.newStart < 0 || hunk.newLines < 0)
        return refuse(FileChangeReviewError::invalidRequest);
    auto firstReader = Reader::make(store_, scope, clock_.get());
    if (!firstReader) return std::unexpected(firstReader.error());
    // Read without the lock to learn the folder and the threads; the group is fetched again once
    // the lock is held.
    auto firstGroup = firstReader->group(ids);
    if (!firstGroup) return std::unexpected(firstGroup.error());
    if (!*firstGroup) return refuse(FileChangeReviewError::unavailable);
    std::set<std::string> threads;
    for (const auto& row : (*firstGroup)->rows)
        threads.insert(row.threadID);
    const ActiveThreads counted(active_, threads);
    const std::string batch = "revert:" + (identifiers_ ? identifiers_() : newUUIDString());

    return WorkspaceLocks::shared().withLock((*firstGroup)->workspace, [&]() -> ReviewResult<RevertResult> {
        auto reader = Reader::make(store_, scope, clock_.get());
        if (!reader) return std::unexpected(reader.error());
        auto group = reader->group(ids);
        if (!group) return std::unexpected(group.error());
        if (!*group) return refuse(FileChangeReviewError::unavailable);
        auto detail = reader->groupDetail(**group);
        if (!detail) return std::unexpected(detail.error());
        if (!*detail) return refuse(FileChangeReviewError::unavailable);
        const auto& change = (*detail)->change;
        if (change.reverted == NetFileChange::Reverted::full) return refuse(FileChangeReviewError::conflict);
        if (!change.revertible) return refuse(FileChangeReviewError::unavailable);
        // Made just so that journalEntry can build the journal entry from the group; its outcome
        // and plan are not used.
        Entry entry;
        entry.group = **group;
        const auto journal = journalEntry(entry, store_, batch);
        auto opening = VerifiedFile::open((*group)->workspace, (*group)->path);
        if (!opening)
            return refuse(opening.error() == ReviewFailure::unavailable ? FileChangeReviewError::unavailable
                                                                        : FileChangeReviewError::conflict);
        if (std::holds_alternative<VerifiedFile::Missing>(*opening)) return refuse(FileChangeReviewError::conflict);
        // Unlike plan, this keeps the file open and hands the same handle to writeChecked, so the
        // text the hunk was worked out from belongs to the file being written.
        auto& opened = std::get<VerifiedFile::Opened>(*opening);
        // The current text need not equal the recorded text after, as it must in plan, so its
        // encoding is checked before the diff works on it.
        if (!DesktopCore::isValidUTF8(opened.current())) return refuse(FileChangeReviewError::conflict);
        // Works from the current text together with both recorded ones. No result means that the
        // hunk could not be undone in the text as it stands, and nothing is written.
        const auto target = TextDiff::revertHunk(opened.current(), (*detail)->before, (*detail)->after, hunk, *clock_);
        if (!target) return refuse(FileChangeReviewError::conflict);
        auto written = VerifiedFile::writeChecked((*group)->workspace, (*group)->path, opened, *target, journal, nullptr);
        if (!written) {
            // A ReviewFailure is translated into one of the service's own errors; otherwise the
            // error is a ToolError and is passed on as it is.
            if (const auto* failure = std::get_if<ReviewFailure>(&written.error()))
                return refuse(*failure == ReviewFailure::unavailable ? FileChangeReviewError::unavailable
                                                                     : FileChangeReviewError::conflict);
            return std::unexpected(ReviewError(std::get<ToolError>(written.error())));
        }
        return RevertResult{batch, true, {{(*group)->path, ids, RevertOutcome::reverted}}};
    });
}

} // namespace ToolsFiles
