// The raw values and JSON forms of the change review's records.

#include "ToolsFiles/ChangeReviewRecords.h"

#include "DesktopCore/Expected.h"

namespace ToolsFiles {

using DesktopCore::JSONValue;
namespace Coding = DesktopAgent::Coding;

// Gives the change review's enumerations their fixed texts and turns its records into JSON values.
// The raw-text functions are the lowest layer: the toJSON methods call them for each enumeration
// field, and the two result records build their arrays by calling toJSON on every turn or file
// they hold. A scope is the exception, as it names its case by the key of the object and not by a
// text. No state is kept between calls. Reading a status goes the other way and is exact:
// "Pending" or an empty text gives nullopt, never a default.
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
    // Reached only by a value outside the enumeration, since each case above returns; the text
    // then equals the record's default kind.
    return "modified";
}

std::string_view rawValue(NetFileChange::Reverted reverted)
{
    // Whatever is not full reads as partial, so a third case would need its own branch here.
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
    // As above, only a value outside the enumeration gets here, and it reads like the default
    // outcome of RevertResult::File.
    return "skipped";
}

std::optional<std::vector<DiffHunk>> NetFileChangeDetail::hunks(const DesktopCore::Clock& clock) const
{
    return TextDiff::hunks(before.value_or(""), after.value_or(""), TextDiff::contextLines,
                           TextDiff::Limit::of(TextDiff::hunkTimeLimit, clock));
}

JSONValue FileChangeTurn::toJSON() const
{
    return JSONValue::object({{"messageId", messageId},
                              {"kind", rawValue(kind)},
                              {"firstAt", firstAt},
                              {"lastAt", lastAt},
                              {"changes", changes},
                              {"files", files}});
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
    // Without a value the key is left out and not written as null, so its mere presence tells that
    // something was reverted.
    if (reverted) object.insertOrAssign("reverted", JSONValue(rawValue(*reverted)));
    return JSONValue(std::move(object));
}

JSONValue FileChangeReviewScope::toJSON() const
{
    switch (kind) {
    case Kind::chat: return JSONValue::object({{"chat", JSONValue(JSONValue::Object())}});
    case Kind::lastTurn: return JSONValue::object({{"lastTurn", JSONValue(JSONValue::Object())}});
    // A turn is the one case with content: the identifier "m1" gives {"turn":{"messageId":"m1"}}.
    // The other two carry an empty object, because the key alone says everything.
    case Kind::turn: return JSONValue::object({{"turn", JSONValue::object({{"messageId", messageId}})}});
    }
    return JSONValue();
}

JSONValue FileChangeReviewResult::toJSON() const
{
    // Turns and files keep the order of their vectors; nothing is sorted or dropped here.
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

JSONValue RevertResult::File::toJSON() const
{
    return JSONValue::object({{"path", path}, {"ids", Coding::stringList(ids)}, {"outcome", rawValue(outcome)}});
}

JSONValue RevertResult::toJSON() const
{
    JSONValue::Array fileList;
    for (const auto& file : files)
        fileList.push_back(file.toJSON());
    JSONValue::Object object;
    Coding::setOptional(object, "batchId", batchId);
    // The applied flag is written also when false and the file list also when empty, so a reader
    // finds both keys in every result.
    object.insertOrAssign("applied", JSONValue(applied));
    object.insertOrAssign("files", JSONValue(std::move(fileList)));
    return JSONValue(std::move(object));
}

} // namespace ToolsFiles
