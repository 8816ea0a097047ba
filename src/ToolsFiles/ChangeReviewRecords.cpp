#include "ToolsFiles/ChangeReviewRecords.h"

#include "DesktopCore/Expected.h"

namespace ToolsFiles {

using DesktopAgent::CodingError;
using DesktopCore::JSONValue;
namespace Coding = DesktopAgent::Coding;

namespace {

// The raw text of an enumeration member, read back through `parse`.
template <class T, class Parse>
std::expected<T, CodingError> requiredRaw(const JSONValue::Object& object, std::string_view key, Parse parse)
{
    auto text = Coding::requiredString(object, key);
    if (!text) return std::unexpected(text.error());
    const auto value = parse(*text);
    if (!value) return std::unexpected(CodingError{"\"" + std::string(key) + "\" names no case: " + *text});
    return *value;
}

std::optional<FileChangeTurn::Kind> turnKind(std::string_view text)
{
    if (text == "agent") return FileChangeTurn::Kind::agent;
    if (text == "revert") return FileChangeTurn::Kind::revert;
    return std::nullopt;
}

std::optional<NetFileChange::Kind> changeKind(std::string_view text)
{
    if (text == "created") return NetFileChange::Kind::created;
    if (text == "modified") return NetFileChange::Kind::modified;
    if (text == "deleted") return NetFileChange::Kind::deleted;
    return std::nullopt;
}

std::optional<NetFileChange::Reverted> revertedKind(std::string_view text)
{
    if (text == "full") return NetFileChange::Reverted::full;
    if (text == "partial") return NetFileChange::Reverted::partial;
    return std::nullopt;
}

} // namespace

std::string_view rawValue(FileChangeStatus status)
{
    switch (status) {
    case FileChangeStatus::pending: return "pending";
    case FileChangeStatus::applied: return "applied";
    case FileChangeStatus::failed: return "failed";
    }
    return "pending";
}

std::optional<FileChangeStatus> fileChangeStatusFromRawValue(std::string_view text)
{
    if (text == "pending") return FileChangeStatus::pending;
    if (text == "applied") return FileChangeStatus::applied;
    if (text == "failed") return FileChangeStatus::failed;
    return std::nullopt;
}

std::string_view rawValue(NetFileChange::Kind kind)
{
    switch (kind) {
    case NetFileChange::Kind::created: return "created";
    case NetFileChange::Kind::modified: return "modified";
    case NetFileChange::Kind::deleted: return "deleted";
    }
    return "modified";
}

std::string_view rawValue(NetFileChange::Reverted reverted)
{
    return reverted == NetFileChange::Reverted::full ? "full" : "partial";
}

std::string_view rawValue(RevertOutcome outcome)
{
    switch (outcome) {
    case RevertOutcome::reverted: return "reverted";
    case RevertOutcome::trashed: return "trashed";
    case RevertOutcome::recreated: return "recreated";
    case RevertOutcome::kept: return "kept";
    case RevertOutcome::conflict: return "conflict";
    case RevertOutcome::unavailable: return "unavailable";
    case RevertOutcome::skipped: return "skipped";
    case RevertOutcome::failed: return "failed";
    case RevertOutcome::rolledBack: return "rolled-back";
    }
    return "skipped";
}

std::optional<std::vector<DiffHunk>> NetFileChangeDetail::hunks(const DesktopCore::Clock& clock) const
{
    return TextDiff::hunks(before.value_or(""), after.value_or(""), TextDiff::contextLines,
                           TextDiff::Limit::of(TextDiff::hunkTimeLimit, clock));
}

std::optional<RevertOutcome> revertOutcomeFromRawValue(std::string_view text)
{
    for (const auto outcome : {RevertOutcome::reverted, RevertOutcome::trashed, RevertOutcome::recreated, RevertOutcome::kept,
                               RevertOutcome::conflict, RevertOutcome::unavailable, RevertOutcome::skipped,
                               RevertOutcome::failed, RevertOutcome::rolledBack})
        if (rawValue(outcome) == text) return outcome;
    return std::nullopt;
}

JSONValue FileChangeTurn::toJSON() const
{
    return JSONValue::object({{"messageId", messageId},
                              {"kind", kind == Kind::agent ? "agent" : "revert"},
                              {"firstAt", firstAt},
                              {"lastAt", lastAt},
                              {"changes", changes},
                              {"files", files}});
}

std::expected<FileChangeTurn, CodingError> FileChangeTurn::fromJSON(const JSONValue& value)
{
    const auto object = TRY(Coding::object(value, "FileChangeTurn"));
    return FileChangeTurn{TRY(Coding::requiredString(*object, "messageId")),
                          TRY(requiredRaw<Kind>(*object, "kind", turnKind)),
                          TRY(Coding::requiredInteger(*object, "firstAt")),
                          TRY(Coding::requiredInteger(*object, "lastAt")),
                          TRY(Coding::requiredInteger(*object, "changes")),
                          TRY(Coding::requiredInteger(*object, "files"))};
}

JSONValue NetFileChange::toJSON() const
{
    JSONValue::Object object;
    object.insertOrAssign("ids", Coding::stringList(ids));
    object.insertOrAssign("path", JSONValue(path));
    object.insertOrAssign("workspace", JSONValue(workspace));
    object.insertOrAssign("kind", JSONValue(rawValue(kind)));
    Coding::setOptional(object, "additions", additions);
    Coding::setOptional(object, "deletions", deletions);
    object.insertOrAssign("lastAt", JSONValue(lastAt));
    object.insertOrAssign("revertible", JSONValue(revertible));
    if (reverted) object.insertOrAssign("reverted", JSONValue(rawValue(*reverted)));
    return JSONValue(std::move(object));
}

std::expected<NetFileChange, CodingError> NetFileChange::fromJSON(const JSONValue& value)
{
    const auto object = TRY(Coding::object(value, "NetFileChange"));
    NetFileChange change;
    change.ids = TRY(Coding::requiredStringList(*object, "ids"));
    change.path = TRY(Coding::requiredString(*object, "path"));
    change.workspace = TRY(Coding::requiredString(*object, "workspace"));
    change.kind = TRY(requiredRaw<Kind>(*object, "kind", changeKind));
    change.additions = TRY(Coding::optionalInteger(*object, "additions"));
    change.deletions = TRY(Coding::optionalInteger(*object, "deletions"));
    change.lastAt = TRY(Coding::requiredInteger(*object, "lastAt"));
    change.revertible = TRY(Coding::requiredBool(*object, "revertible"));
    if (Coding::present(*object, "reverted")) change.reverted = TRY(requiredRaw<Reverted>(*object, "reverted", revertedKind));
    return change;
}

JSONValue NetFileChangeDetail::toJSON() const
{
    JSONValue::Object object;
    object.insertOrAssign("change", change.toJSON());
    Coding::setOptional(object, "before", before);
    Coding::setOptional(object, "after", after);
    return JSONValue(std::move(object));
}

std::expected<NetFileChangeDetail, CodingError> NetFileChangeDetail::fromJSON(const JSONValue& value)
{
    const auto object = TRY(Coding::object(value, "NetFileChangeDetail"));
    return NetFileChangeDetail{TRY(NetFileChange::fromJSON(*TRY(Coding::required(*object, "change")))),
                               TRY(Coding::optionalString(*object, "before")),
                               TRY(Coding::optionalString(*object, "after"))};
}

JSONValue FileChangeReviewScope::toJSON() const
{
    switch (kind) {
    case Kind::chat: return JSONValue::object({{"chat", JSONValue(JSONValue::Object())}});
    case Kind::lastTurn: return JSONValue::object({{"lastTurn", JSONValue(JSONValue::Object())}});
    case Kind::turn: return JSONValue::object({{"turn", JSONValue::object({{"messageId", messageId}})}});
    }
    return JSONValue();
}

std::expected<FileChangeReviewScope, CodingError> FileChangeReviewScope::fromJSON(const JSONValue& value)
{
    const auto object = TRY(Coding::object(value, "FileChangeReviewScope"));
    const JSONValue* found = nullptr;
    std::string_view name;
    int keys = 0;
    for (const std::string_view key : {"chat", "lastTurn", "turn"})
        if (const auto* member = object->find(key)) {
            ++keys;
            found = member;
            name = key;
        }
    if (keys != 1) return std::unexpected(CodingError{"FileChangeReviewScope: Invalid number of keys found, expected one."});
    const auto inner = TRY(Coding::object(*found, name));
    if (name == "chat") return chat();
    if (name == "lastTurn") return lastTurn();
    return turn(TRY(Coding::requiredString(*inner, "messageId")));
}

JSONValue FileChangeReviewResult::toJSON() const
{
    JSONValue::Array turnList;
    for (const auto& turn : turns)
        turnList.push_back(turn.toJSON());
    JSONValue::Array fileList;
    for (const auto& file : files)
        fileList.push_back(file.toJSON());
    JSONValue::Object object;
    object.insertOrAssign("turns", JSONValue(std::move(turnList)));
    Coding::setOptional(object, "messageId", messageId);
    object.insertOrAssign("files", JSONValue(std::move(fileList)));
    object.insertOrAssign("truncated", JSONValue(truncated));
    return JSONValue(std::move(object));
}

std::expected<FileChangeReviewResult, CodingError> FileChangeReviewResult::fromJSON(const JSONValue& value)
{
    const auto object = TRY(Coding::object(value, "FileChangeReviewResult"));
    return FileChangeReviewResult{
        TRY(Coding::requiredList<FileChangeTurn>(*object, "turns", [](const JSONValue& turn) { return FileChangeTurn::fromJSON(turn); })),
        TRY(Coding::optionalString(*object, "messageId")),
        TRY(Coding::requiredList<NetFileChange>(*object, "files", [](const JSONValue& file) { return NetFileChange::fromJSON(file); })),
        TRY(Coding::requiredBool(*object, "truncated"))};
}

JSONValue RevertResult::File::toJSON() const
{
    return JSONValue::object({{"path", path}, {"ids", Coding::stringList(ids)}, {"outcome", rawValue(outcome)}});
}

std::expected<RevertResult::File, CodingError> RevertResult::File::fromJSON(const JSONValue& value)
{
    const auto object = TRY(Coding::object(value, "RevertResult.File"));
    return File{TRY(Coding::requiredString(*object, "path")), TRY(Coding::requiredStringList(*object, "ids")),
                TRY(requiredRaw<RevertOutcome>(*object, "outcome", revertOutcomeFromRawValue))};
}

JSONValue RevertResult::toJSON() const
{
    JSONValue::Array fileList;
    for (const auto& file : files)
        fileList.push_back(file.toJSON());
    JSONValue::Object object;
    Coding::setOptional(object, "batchId", batchId);
    object.insertOrAssign("applied", JSONValue(applied));
    object.insertOrAssign("files", JSONValue(std::move(fileList)));
    return JSONValue(std::move(object));
}

std::expected<RevertResult, CodingError> RevertResult::fromJSON(const JSONValue& value)
{
    const auto object = TRY(Coding::object(value, "RevertResult"));
    return RevertResult{TRY(Coding::optionalString(*object, "batchId")), TRY(Coding::requiredBool(*object, "applied")),
                        TRY(Coding::requiredList<File>(*object, "files", [](const JSONValue& file) { return File::fromJSON(file); }))};
}

} // namespace ToolsFiles
