// Reading the change review's records back from their JSON forms, the forms not written elsewhere, and their hashes.

#include "ToolsFiles/ChangeReviewRecords.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

namespace ToolsFiles {

using DesktopAgent::CodingError;
using DesktopCore::JSONValue;
namespace Coding = DesktopAgent::Coding;

namespace {

// Turns the change review's records into JSON and back, and combines their fields into hashes.
// Each reader first takes the value as an object, then fills a fresh record field by field, and
// the first field that is missing or wrong ends the reading with a CodingError. Summaries and
// records share the fields of FileChangeRow, which are read, written and hashed by one helper
// each. Enumerations travel as texts: a parser returns nothing for an unknown text, and this
// template turns that into an error that names the key. The hashes at the end cover the same
// fields that the readers fill.
template <class E, class Parse>
std::expected<E, CodingError> requiredCase(const JSONValue::Object& object, std::string_view key, Parse parse)
{
    // A key that is missing fails here, before the parser runs, so the message about an unknown
    // case below always has a text to show.
    const auto text = TRY(Coding::requiredString(object, key));
    if (const auto value = parse(text)) return *value;
    return std::unexpected(CodingError{"\"" + std::string(key) + "\" names no case: " + text});
}

// Reads the part that FileChangeSummary and FileChangeRecord have in common, from the same object
// that holds their own fields. All nine fields are required. A new row field has to be added here,
// in writeRow and in rowHash together.
std::expected<FileChangeRow, CodingError> readRow(const JSONValue::Object& object)
{
    FileChangeRow row;
    row.id = TRY(Coding::requiredString(object, "id"));
    row.sequence = TRY(Coding::requiredInteger(object, "sequence"));
    row.chatberichtId = TRY(Coding::requiredString(object, "chatberichtId"));
    row.path = TRY(Coding::requiredString(object, "path"));
    // The enumeration is named explicitly because it appears only in the return type, where the
    // compiler cannot deduce it.
    row.operation = TRY(requiredCase<DesktopAgent::FileChangeOperation>(object, "operation",
                                                                         DesktopAgent::fileChangeOperationFromRawValue));
    row.status = TRY(requiredCase<FileChangeStatus>(object, "status", fileChangeStatusFromRawValue));
    row.createdAt = TRY(Coding::requiredInteger(object, "createdAt"));
    row.previewUnavailable = TRY(Coding::requiredBool(object, "previewUnavailable"));
    row.workspace = TRY(Coding::requiredString(object, "workspace"));
    return row;
}

// Takes the base by reference, so both derived records can pass themselves and add their own
// members to the returned object. The keys must stay equal to those in readRow, or a written
// record cannot be read back.
JSONValue::Object writeRow(const FileChangeRow& row)
{
    JSONValue::Object object;
    object.insertOrAssign("id", JSONValue(row.id));
    object.insertOrAssign("sequence", JSONValue(row.sequence));
    object.insertOrAssign("chatberichtId", JSONValue(row.chatberichtId));
    object.insertOrAssign("path", JSONValue(row.path));
    // The enumerations are written as their texts, which readRow turns back through the matching
    // parsers.
    object.insertOrAssign("operation", JSONValue(DesktopAgent::rawValue(row.operation)));
    object.insertOrAssign("status", JSONValue(rawValue(row.status)));
    object.insertOrAssign("createdAt", JSONValue(row.createdAt));
    object.insertOrAssign("previewUnavailable", JSONValue(row.previewUnavailable));
    object.insertOrAssign("workspace", JSONValue(row.workspace));
    return object;
}

// Checks the type as well as the presence of a member. The result is a JSONValue of its own whose
// objectValue is known to be non-null, so the caller may dereference it directly.
std::expected<JSONValue, CodingError> requiredObjectValue(const JSONValue::Object& object, std::string_view key)
{
    const auto* member = TRY(Coding::required(object, key));
    if (!member->objectValue()) return std::unexpected(CodingError{"\"" + std::string(key) + "\" is not a JSON object"});
    return *member;
}

// Covers the same nine fields as readRow. The hashes of both derived records start from this value
// and add only their own two fields.
std::size_t rowHash(const FileChangeRow& row)
{
    return DesktopAgent::Hashing::all(row.id, row.sequence, row.chatberichtId, row.path, row.operation, row.status,
                                      row.createdAt, row.previewUnavailable, row.workspace);
}

} // namespace

std::string_view rawValue(FileChangeStatus status)
{
    // These texts are part of the JSON form, so changing one makes records written earlier
    // unreadable. The fallback after the switch serves only a value outside the enumerators.
    switch (status) {
    case FileChangeStatus::pending: return "pending";
    case FileChangeStatus::applied: return "applied";
    case FileChangeStatus::failed: return "failed";
    }
    return "pending";
}

// Compares against rawValue for each kind, so the texts are spelled in one place. A new kind must
// be added to this list, or its own text is read back as unknown.
std::optional<NetFileChange::Kind> netFileChangeKindFromRawValue(std::string_view text)
{
    for (const auto kind : {NetFileChange::Kind::created, NetFileChange::Kind::modified, NetFileChange::Kind::deleted})
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

// Knows only full and partial. A change without any revert has no text here;
// NetFileChange::fromJSON handles that by looking whether the key is present.
std::optional<NetFileChange::Reverted> netFileChangeRevertedFromRawValue(std::string_view text)
{
    for (const auto reverted : {NetFileChange::Reverted::full, NetFileChange::Reverted::partial})
        if (rawValue(reverted) == text) return reverted;
    return std::nullopt;
}

// Whatever is not agent is written as "revert", so a third kind would need a branch here and one
// in the parser below.
std::string_view rawValue(FileChangeTurn::Kind kind) { return kind == FileChangeTurn::Kind::agent ? "agent" : "revert"; }

// The comparison is exact: "Agent" gives nullopt, which requiredCase reports as an error.
std::optional<FileChangeTurn::Kind> fileChangeTurnKindFromRawValue(std::string_view text)
{
    if (text == "agent") return FileChangeTurn::Kind::agent;
    if (text == "revert") return FileChangeTurn::Kind::revert;
    return std::nullopt;
}

// The nine outcomes are listed by hand and matched through rawValue. An outcome left out of the
// list would still be written but would fail when a RevertResult::File is read.
std::optional<RevertOutcome> revertOutcomeFromRawValue(std::string_view text)
{
    for (const auto outcome : {RevertOutcome::reverted, RevertOutcome::trashed, RevertOutcome::recreated,
                               RevertOutcome::kept, RevertOutcome::conflict, RevertOutcome::unavailable,
                               RevertOutcome::skipped, RevertOutcome::failed, RevertOutcome::rolledBack})
        if (rawValue(outcome) == text) return outcome;
    return std::nullopt;
}

JSONValue FileChangeSummary::toJSON() const
{
    // The row's members and the two counts stand side by side in one object, without a nested row,
    // which is why fromJSON hands the same object to readRow.
    auto object = writeRow(*this);
    Coding::setOptional(object, "additions", additions);
    Coding::setOptional(object, "deletions", deletions);
    return JSONValue(std::move(object));
}

std::expected<FileChangeSummary, CodingError> FileChangeSummary::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a file change summary"));
    FileChangeSummary summary;
    // Assigns only the base part of the summary. The two counts are filled afterwards and may be
    // absent, unlike the row's fields.
    static_cast<FileChangeRow&>(summary) = TRY(readRow(*object));
    summary.additions = TRY(Coding::optionalInteger(*object, "additions"));
    summary.deletions = TRY(Coding::optionalInteger(*object, "deletions"));
    return summary;
}

// Has the same flat shape as a summary, with the texts before and after in place of the line
// counts.
JSONValue FileChangeRecord::toJSON() const
{
    auto object = writeRow(*this);
    Coding::setOptional(object, "before", before);
    Coding::setOptional(object, "after", after);
    return JSONValue(std::move(object));
}

std::expected<FileChangeRecord, CodingError> FileChangeRecord::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a file change record"));
    FileChangeRecord record;
    // The cast selects the FileChangeRow part as the target, because readRow returns just that
    // base.
    static_cast<FileChangeRow&>(record) = TRY(readRow(*object));
    record.before = TRY(Coding::optionalString(*object, "before"));
    record.after = TRY(Coding::optionalString(*object, "after"));
    return record;
}

// A cursor holds a time and an id, with a sequence number that may be missing. Whoever reads it
// must therefore cope with a position that has no sequence.
JSONValue FileChangeCursor::toJSON() const
{
    JSONValue::Object object;
    object.insertOrAssign("createdAt", JSONValue(createdAt));
    object.insertOrAssign("id", JSONValue(id));
    Coding::setOptional(object, "sequence", sequence);
    return JSONValue(std::move(object));
}

std::expected<FileChangeCursor, CodingError> FileChangeCursor::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a file change cursor"));
    FileChangeCursor cursor;
    // The time and the id are both required; a cursor with only one of them is refused.
    cursor.createdAt = TRY(Coding::requiredInteger(*object, "createdAt"));
    cursor.id = TRY(Coding::requiredString(*object, "id"));
    cursor.sequence = TRY(Coding::optionalInteger(*object, "sequence"));
    return cursor;
}

// All six fields are required, so a turn is either complete or an error.
std::expected<FileChangeTurn, CodingError> FileChangeTurn::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a file change turn"));
    FileChangeTurn turn;
    turn.messageId = TRY(Coding::requiredString(*object, "messageId"));
    // Kind means FileChangeTurn::Kind here, by the scope of the member function; the same word in
    // NetFileChange::fromJSON names another enumeration.
    turn.kind = TRY(requiredCase<Kind>(*object, "kind", fileChangeTurnKindFromRawValue));
    turn.firstAt = TRY(Coding::requiredInteger(*object, "firstAt"));
    turn.lastAt = TRY(Coding::requiredInteger(*object, "lastAt"));
    turn.changes = TRY(Coding::requiredInteger(*object, "changes"));
    turn.files = TRY(Coding::requiredInteger(*object, "files"));
    return turn;
}

// The ids form a list, so one net change can stand for several recorded changes to a path. The
// line counts may be absent; the other fields up to revertible are required.
std::expected<NetFileChange, CodingError> NetFileChange::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a net file change"));
    NetFileChange change;
    change.ids = TRY(Coding::requiredStringList(*object, "ids"));
    change.path = TRY(Coding::requiredString(*object, "path"));
    change.workspace = TRY(Coding::requiredString(*object, "workspace"));
    change.kind = TRY(requiredCase<Kind>(*object, "kind", netFileChangeKindFromRawValue));
    change.additions = TRY(Coding::optionalInteger(*object, "additions"));
    change.deletions = TRY(Coding::optionalInteger(*object, "deletions"));
    change.lastAt = TRY(Coding::requiredInteger(*object, "lastAt"));
    change.revertible = TRY(Coding::requiredBool(*object, "revertible"));
    // requiredCase fails on a missing key, so presence is tested first. Without the key, reverted
    // keeps its default; with a text such as "half", the reading fails instead of ignoring it.
    if (Coding::present(*object, "reverted"))
        change.reverted = TRY(requiredCase<Reverted>(*object, "reverted", netFileChangeRevertedFromRawValue));
    return change;
}

JSONValue NetFileChangeDetail::toJSON() const
{
    JSONValue::Object object;
    // The change is nested under its own key, unlike the flat row of a summary, so it can be read
    // back by NetFileChange::fromJSON unaided.
    object.insertOrAssign("change", change.toJSON());
    Coding::setOptional(object, "before", before);
    Coding::setOptional(object, "after", after);
    return JSONValue(std::move(object));
}

std::expected<NetFileChangeDetail, CodingError> NetFileChangeDetail::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a net file change detail"));
    NetFileChangeDetail detail;
    // The inner TRY yields a pointer to the member and the outer one the decoded change, so a
    // missing member and a malformed one each end the reading with their own error.
    detail.change = TRY(NetFileChange::fromJSON(*TRY(Coding::required(*object, "change"))));
    detail.before = TRY(Coding::optionalString(*object, "before"));
    detail.after = TRY(Coding::optionalString(*object, "after"));
    return detail;
}

// The scope is told by which key the object has: {"lastTurn": {}} gives the last turn, and
// {"turn": {"messageId": "m1"}} the turn of that message.
std::expected<FileChangeReviewScope, CodingError> FileChangeReviewScope::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a review scope"));
    std::vector<std::string_view> keys;
    // Only the three known keys are counted; others are passed over. An object with both "chat"
    // and "turn" counts 2 and one with neither counts 0, and both are refused.
    for (const std::string_view key : {"chat", "lastTurn", "turn"})
        if (object->contains(key)) keys.push_back(key);
    if (keys.size() != 1) return std::unexpected(CodingError{"Invalid number of keys found, expected one."});
    // The value must be an object even for chat and lastTurn, whose contents are not used:
    // {"chat": true} is an error.
    const auto inner = TRY(requiredObjectValue(*object, keys.front()));
    if (keys.front() == "chat") return chat();
    if (keys.front() == "lastTurn") return lastTurn();
    // Reached only for "turn", the one key left. The dereference relies on the check in
    // requiredObjectValue.
    return turn(TRY(Coding::requiredString(*inner.objectValue(), "messageId")));
}

// The turns and files are read through the fromJSON of their own types, so the rules for their
// fields stay there. Only messageId may be missing.
std::expected<FileChangeReviewResult, CodingError> FileChangeReviewResult::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a review result"));
    FileChangeReviewResult result;
    result.turns = TRY(Coding::requiredList<FileChangeTurn>(*object, "turns", FileChangeTurn::fromJSON));
    result.messageId = TRY(Coding::optionalString(*object, "messageId"));
    result.files = TRY(Coding::requiredList<NetFileChange>(*object, "files", NetFileChange::fromJSON));
    result.truncated = TRY(Coding::requiredBool(*object, "truncated"));
    return result;
}

// Must accept each outcome text that can be written, which depends on the list in
// revertOutcomeFromRawValue.
std::expected<RevertResult::File, CodingError> RevertResult::File::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a reverted file"));
    File file;
    file.path = TRY(Coding::requiredString(*object, "path"));
    file.ids = TRY(Coding::requiredStringList(*object, "ids"));
    file.outcome = TRY(requiredCase<RevertOutcome>(*object, "outcome", revertOutcomeFromRawValue));
    return file;
}

// The batch id is optional but applied is not, so a result without a batch still has to say
// whether it was applied.
std::expected<RevertResult, CodingError> RevertResult::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a revert result"));
    RevertResult result;
    result.batchId = TRY(Coding::optionalString(*object, "batchId"));
    result.applied = TRY(Coding::requiredBool(*object, "applied"));
    result.files = TRY(Coding::requiredList<File>(*object, "files", File::fromJSON));
    return result;
}

} // namespace ToolsFiles

using DesktopAgent::Hashing::all;

// Equal values must give equal hashes, as unordered containers rely on it. When a field is added
// to one of these records, its hash and its comparison have to stay in step, and a field that the
// comparison ignores must not be hashed.
std::size_t std::hash<ToolsFiles::FileChangeSummary>::operator()(const ToolsFiles::FileChangeSummary& value) const noexcept
{
    return all(ToolsFiles::rowHash(value), value.additions, value.deletions);
}

std::size_t std::hash<ToolsFiles::FileChangeRecord>::operator()(const ToolsFiles::FileChangeRecord& value) const noexcept
{
    // Both whole texts go into the hash, so its cost grows with the size of the file contents.
    return all(ToolsFiles::rowHash(value), value.before, value.after);
}

std::size_t std::hash<ToolsFiles::FileChangeCursor>::operator()(const ToolsFiles::FileChangeCursor& value) const noexcept
{
    // Takes in the optional sequence, so cursors with the same time and id but different sequences
    // are normally told apart.
    return all(value.createdAt, value.id, value.sequence);
}

std::size_t std::hash<ToolsFiles::FileChangeTurn>::operator()(const ToolsFiles::FileChangeTurn& value) const noexcept
{
    return all(value.messageId, value.kind, value.firstAt, value.lastAt, value.changes, value.files);
}

std::size_t std::hash<ToolsFiles::NetFileChange>::operator()(const ToolsFiles::NetFileChange& value) const noexcept
{
    // The list of ids is hashed along with the path, so two net changes to one path from different
    // recorded changes normally differ.
    return all(value.ids, value.path, value.workspace, value.kind, value.additions, value.deletions, value.lastAt,
               value.revertible, value.reverted);
}

std::size_t std::hash<ToolsFiles::NetFileChangeDetail>::operator()(const ToolsFiles::NetFileChangeDetail& value) const noexcept
{
    // Passes change as one value, so its fields are listed only in the hash of NetFileChange.
    return all(value.change, value.before, value.after);
}

std::size_t std::hash<ToolsFiles::FileChangeReviewScope>::operator()(const ToolsFiles::FileChangeReviewScope& value) const noexcept
{
    // The kind alone does not identify a turn; the message id separates one turn from another.
    return all(value.kind, value.messageId);
}

std::size_t std::hash<ToolsFiles::FileChangeReviewResult>::operator()(const ToolsFiles::FileChangeReviewResult& value) const noexcept
{
    // Hashes both lists and so goes through all turns and files on each call; nothing is cached.
    return all(value.turns, value.messageId, value.files, value.truncated);
}

std::size_t std::hash<ToolsFiles::RevertResult::File>::operator()(const ToolsFiles::RevertResult::File& value) const noexcept
{
    return all(value.path, value.ids, value.outcome);
}

std::size_t std::hash<ToolsFiles::RevertResult>::operator()(const ToolsFiles::RevertResult& value) const noexcept
{
    // Builds on the hash of RevertResult::File for its list, so a new field in File needs to be
    // added only there.
    return all(value.batchId, value.applied, value.files);
}
