// Decoding one chat's summary from a chats document or a local chat.

#include "Korvane/Workspace/ChatSummary.h"

#include "DesktopAgent/Support/Hashing.h"

#include "Korvane/Records/ProjectRecords.h"

#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// The pointer refers into `data` and is valid only as long as that map is unchanged.
const AnyValue* member(const AnyValue::Map& data, const char* key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}

// A missing field and one that holds no string both read as empty, so one malformed document
// cannot stop the whole list from decoding.
std::string text(const AnyValue::Map& data, const char* key)
{
    const auto* value = member(data, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Turns an empty string into no value. For a working directory this matters: ChatGroup::build then
// falls back to the default root instead of grouping under an empty path.
std::optional<std::string> nonEmptyText(const AnyValue::Map& data, const char* key)
{
    auto value = text(data, key);
    return value.empty() ? std::nullopt : std::optional(std::move(value));
}

// Only a real boolean counts; a stored 1 or "true" reads as false.
bool flag(const AnyValue::Map& data, const char* key)
{
    const auto* value = member(data, key);
    return value && value->kind() == AnyValue::Kind::Bool && value->boolValue().value_or(false);
}

std::optional<ChatSummary::TimePoint> timestamp(const AnyValue* value)
{
    // The kind is checked first because the next line dereferences the timestamp without a further
    // test. A null, as ChatListStore::keep writes it, ends here as no date.
    if (!value || value->kind() != AnyValue::Kind::Timestamp) return std::nullopt;
    return value->timestampValue()->timePoint();
}

// The meta map's date, else the record's own milliseconds since 1970.
std::optional<ChatSummary::TimePoint> date(const AnyValue::Map& data, const char* metaKey, const char* plainKey)
{
    // A meta map that lacks the key, or holds something other than a timestamp there, falls
    // through to the plain field.
    if (const auto* meta = member(data, "_fl_meta_"); meta && meta->mapValue())
        if (auto found = timestamp(member(*meta->mapValue(), metaKey))) return found;
    const auto* millis = member(data, plainKey);
    // Whole and fractional numbers are both accepted, a number in a string is not: 1500 becomes
    // 1.5 seconds after the start of 1970, "1500" gives no date.
    if (!millis || !(millis->kind() == AnyValue::Kind::Integer || millis->kind() == AnyValue::Kind::Double))
        return std::nullopt;
    const auto value = millis->numberValue();
    // A value past the clock's range is no usable date; converting it would overflow.
    constexpr auto range = std::chrono::duration<double, std::milli>(ChatSummary::TimePoint::duration::max()).count();
    // Uses >= because the clock's maximum may be rounded up when turned into a double, so a value
    // equal to it might already be too large. The finite test also catches NaN, which would pass
    // the comparison.
    if (!value || !std::isfinite(*value) || std::abs(*value) >= range) return std::nullopt;
    return ChatSummary::TimePoint(std::chrono::duration_cast<ChatSummary::TimePoint::duration>(
        std::chrono::duration<double, std::milli>(*value)));
}

} // namespace

// Cannot fail: each unusable field gets its empty default. `id` and `offline` come from the
// caller, not from the fields.
ChatSummary ChatSummary::decode(std::string id, const AnyValue::Map& data, bool offline)
{
    ChatSummary chat;
    chat.id = std::move(id);
    chat.titel = text(data, "titel");
    chat.workingDirectory = nonEmptyText(data, "workingDirectory");
    chat.pinned = flag(data, "pinned");
    chat.archived = flag(data, "archived");
    // The date is not optional, so sorting and the hidden-group test need no special case; a chat
    // without one gets distantPast().
    chat.lastModified = date(data, "lastModifiedDate", "updatedAt").value_or(distantPast());
    chat.offline = offline;
    chat.zoekTekst = text(data, "zoekTekst");
    // Stays empty when unknown, unlike the last change, as no substitute is made up for it.
    chat.createdDate = date(data, "createdDate", "createdAt");
    chat.modelIdentifier = text(data, "modelIdentifier");
    chat.assistentId = text(data, "assistentId");
    chat.rolId = text(data, "rolId");
    chat.lesId = text(data, "lesId");
    chat.workflowId = text(data, "workflowId");
    chat.expiresAt = timestamp(member(data, "vervaltOp"));
    chat.cloudProjectId = nonEmptyText(data, "projectId");
    // A chat of a lesson, a workflow or a group stays where it is; so does every local chat.
    chat.canJoinCloudProject = !offline && chatCanJoinProject(data);
    return chat;
}

} // namespace Korvane

std::size_t std::hash<Korvane::ChatSummary>::operator()(const Korvane::ChatSummary& chat) const noexcept
{
    // Time points are hashed by their tick count. The optional is kept around it, so that no date
    // and a date at tick 0 remain different inputs.
    const auto ticks = [](std::optional<Korvane::ChatSummary::TimePoint> moment) {
        return moment ? std::optional(moment->time_since_epoch().count()) : std::nullopt;
    };
    return DesktopAgent::Hashing::all(chat.id, chat.titel, chat.workingDirectory, chat.pinned, chat.archived,
                                      chat.lastModified.time_since_epoch().count(), chat.offline, chat.zoekTekst,
                                      ticks(chat.createdDate), chat.modelIdentifier, chat.assistentId, chat.rolId, chat.lesId,
                                      chat.workflowId, ticks(chat.expiresAt), chat.cloudProjectId, chat.canJoinCloudProject);
}
