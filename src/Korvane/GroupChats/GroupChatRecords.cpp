// Decoding the group chats' records from the replies of the "groupChat" callable, and their raw values and hashes.

#include "Korvane/GroupChats/GroupChatRecords.h"

#include "Korvane/Records/RecordTimes.h"

#include "DesktopAgent/Support/Hashing.h"

#include <cmath>
#include <limits>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// In the order of the values.
constexpr std::array<std::string_view, 3> accessTexts{"off", "once", "always"};

// Turns loosely typed replies into records, treating an explicit null like a missing key. The
// small readers check the type of each value, and the decode functions build on them: a
// conversation decodes its chat first, then its lists of students, messages and pins. A record
// without a usable id is refused, while most other fields fall back to a default or stay unset.
// The rest maps access values to and from their raw texts, chooses the text shown for an error,
// and hashes the records.
const AnyValue* member(const AnyValue& map, std::string_view key)
{
    const auto* value = map[key];
    return value && !value->isNull() ? value : nullptr;
}

// An empty string counts as present here; callers for which empty means absent check that
// themselves.
std::optional<std::string> textOf(const AnyValue& map, std::string_view key)
{
    const auto* value = member(map, key);
    if (!value || !value->stringValue()) return std::nullopt;
    return *value->stringValue();
}

bool flag(const AnyValue& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->boolValue().value_or(false);
}

// A number cut toward zero; none for anything else, or a number no 64-bit integer holds.
std::optional<std::int64_t> integer(const AnyValue& map, std::string_view key)
{
    const auto* value = member(map, key);
    if (!value) return std::nullopt;
    // Whole numbers are taken as they are, because a double cannot hold every integer above 2^53
    // exactly.
    if (const auto whole = value->intValue()) return whole;
    const auto number = value->doubleValue();
    // NaN would pass both range comparisons below, so it has to be stopped before the cast.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double cut = std::trunc(*number);
    // The limit lies just inside the 64-bit range of about 9.22e18, which keeps the cast defined.
    // Within it, 12.7 becomes 12 and -12.7 becomes -12.
    if (cut < -9.2e18 || cut > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

std::vector<std::string> texts(const AnyValue& map, std::string_view key)
{
    const auto* value = member(map, key);
    std::vector<std::string> out;
    if (!value || !value->arrayValue()) return out;
    for (const auto& element : *value->arrayValue()) {
        // One element that is not a string voids the list: "a", 5 gives an empty result, not "a".
        if (!element.stringValue()) return {};
        out.push_back(*element.stringValue());
    }
    return out;
}

// Only an array of maps counts; anything else is absent.
const AnyValue::Array* maps(const AnyValue& map, std::string_view key)
{
    const auto* value = member(map, key);
    if (!value || !value->arrayValue()) return nullptr;
    for (const auto& element : *value->arrayValue())
        if (!element.mapValue()) return nullptr;
    // Points into the reply, so it is valid only as long as the reply is.
    return value->arrayValue();
}

std::optional<std::string> identifier(const AnyValue& reply)
{
    if (!reply.mapValue()) return std::nullopt;
    auto id = textOf(reply, "id");
    if (!id || id->empty()) return std::nullopt;
    return id;
}

// Unlike the check in maps, a record that fails to decode is dropped alone: three maps of which
// one has no id give two records, in their original order. A null list gives none.
template <typename Record> std::vector<Record> decodeAll(const AnyValue::Array* elements)
{
    std::vector<Record> out;
    if (!elements) return out;
    for (const auto& element : *elements)
        if (auto record = Record::decode(element)) out.push_back(std::move(*record));
    return out;
}

} // namespace

std::optional<GroupChatSummary> GroupChatSummary::decode(const AnyValue& reply)
{
    auto id = identifier(reply);
    if (!id) return std::nullopt;
    GroupChatSummary summary;
    summary.id = std::move(*id);
    summary.name = textOf(reply, "name").value_or("");
    summary.teacher = textOf(reply, "teacher").value_or("");
    summary.groupIDs = texts(reply, "groupIds");
    summary.activity = textOf(reply, "activity").value_or("");
    summary.archived = flag(reply, "archived");
    summary.isAnonymous = flag(reply, "isAnonymous");
    summary.sequence = integer(reply, "sequence").value_or(0);
    return summary;
}

std::optional<GroupChatMessage> GroupChatMessage::decode(const AnyValue& reply)
{
    auto id = identifier(reply);
    if (!id) return std::nullopt;
    GroupChatMessage message;
    message.id = std::move(*id);
    message.sequence = integer(reply, "sequence").value_or(0);
    // A missing kind compares unequal, so anything but exactly "ai" counts as a message not
    // written by the AI.
    message.isAI = textOf(reply, "kind") == "ai";
    message.isOwn = flag(reply, "isOwn");
    message.author = textOf(reply, "author").value_or("");
    message.text = textOf(reply, "text").value_or("");
    message.createdAt = firestoreDate(reply["createdAt"]);
    message.expiresAt = firestoreDate(reply["expiresAt"]);
    // The quoted author and text are read separately, so either can be unset while the other is
    // present.
    if (const auto* quoted = member(reply, "reply"); quoted && quoted->mapValue()) {
        message.replyAuthor = textOf(*quoted, "author");
        message.replyText = textOf(*quoted, "text");
    }
    message.aiQuestion = textOf(reply, "aiQuestion");
    // An empty question is made absent, so a set aiQuestion always has text. The help text below
    // gets no such treatment and may be set but empty.
    if (message.aiQuestion && message.aiQuestion->empty()) message.aiQuestion.reset();
    message.help = textOf(reply, "help");
    return message;
}

// The enum's value is the index into accessTexts, so the two must keep the same order; at throws
// for a value beyond the table.
std::string_view GroupChatStudent::rawValue(Access access) { return accessTexts.at(static_cast<std::size_t>(access)); }

std::optional<GroupChatStudent::Access> GroupChatStudent::accessFromRawValue(std::string_view raw)
{
    // Searching through rawValue lets one table serve both directions. The match is exact, and an
    // unknown text gives no value.
    for (const auto access : allAccesses)
        if (rawValue(access) == raw) return access;
    return std::nullopt;
}

std::optional<GroupChatStudent> GroupChatStudent::decode(const AnyValue& reply)
{
    auto id = identifier(reply);
    if (!id) return std::nullopt;
    GroupChatStudent student;
    // The id stands in for a missing name, so it must be copied here before the next line moves it
    // away.
    student.name = textOf(reply, "name").value_or(*id);
    student.id = std::move(*id);
    // aiAllowed is tested first: a student with both flags set gets always, not once.
    student.access = flag(reply, "aiAllowed") ? Access::always : flag(reply, "aiOnce") ? Access::once : Access::off;
    return student;
}

std::optional<GroupChatConversation> GroupChatConversation::decode(const AnyValue& reply)
{
    if (!reply.mapValue()) return std::nullopt;
    const auto* group = member(reply, "group");
    if (!group || !group->mapValue()) return std::nullopt;
    auto chat = GroupChatSummary::decode(*group);
    // The chat is the one required part: if it cannot be decoded the whole conversation is
    // refused, whereas missing lists just come out empty.
    if (!chat) return std::nullopt;
    GroupChatConversation conversation;
    conversation.chat = std::move(*chat);
    conversation.isManager = flag(reply, "isManager");
    conversation.canRequestAI = flag(reply, "canRequestAi");
    conversation.aiBusy = flag(reply, "aiBusy");
    conversation.aiFailed = flag(reply, "aiFailed");
    conversation.hasOlder = flag(reply, "hasOlder");
    conversation.students = decodeAll<GroupChatStudent>(maps(reply, "students"));
    conversation.messages = decodeAll<GroupChatMessage>(maps(reply, "messages"));
    conversation.pinned = decodeAll<GroupChatMessage>(maps(reply, "pinned"));
    // Stays unset when absent, unlike sequence, so a missing position is not mistaken for 0.
    conversation.nextBefore = integer(reply, "nextBefore");
    return conversation;
}

std::string groupChatErrorText(const ErrorInfo& error, const GroupChatTexts& texts)
{
    // Errors from other domains, and codes 4 and 14, take the general wording of userMessage.
    if (error.domain != ErrorDomain::functions || error.code == 4 || error.code == 14) return userMessage(error);
    constexpr std::string_view prefix = "GROUP_CHAT.";
    // A description is used as a catalogue key only if it has the prefix and hasText confirms it.
    // Other descriptions, or an unset hasText, lead to GROUP_CHAT.ERROR. Without a text function
    // the key itself is returned.
    if (error.description.starts_with(prefix) && texts.hasText && texts.hasText(error.description))
        return texts.text ? texts.text(error.description) : error.description;
    return texts.text ? texts.text("GROUP_CHAT.ERROR") : std::string("GROUP_CHAT.ERROR");
}

} // namespace Korvane

namespace {

// Gives the hash a plain number in place of a time point, and keeps an unset time distinct from
// one at the epoch.
std::optional<Korvane::RecordTime::rep> ticks(const std::optional<Korvane::RecordTime>& moment)
{
    return moment ? std::optional(moment->time_since_epoch().count()) : std::nullopt;
}

} // namespace

// Equal records must hash alike, so a field may be listed here only if equality compares it too.
// The same holds for the two hashes below.
std::size_t std::hash<Korvane::GroupChatSummary>::operator()(const Korvane::GroupChatSummary& summary) const noexcept
{
    return DesktopAgent::Hashing::all(summary.id, summary.name, summary.teacher, summary.groupIDs, summary.activity,
                                      summary.archived, summary.isAnonymous, summary.sequence);
}

std::size_t std::hash<Korvane::GroupChatMessage>::operator()(const Korvane::GroupChatMessage& message) const noexcept
{
    return DesktopAgent::Hashing::all(message.id, message.sequence, message.isAI, message.isOwn, message.author, message.text,
                                      ticks(message.createdAt), ticks(message.expiresAt), message.replyAuthor,
                                      message.replyText, message.aiQuestion, message.help);
}

std::size_t std::hash<Korvane::GroupChatStudent>::operator()(const Korvane::GroupChatStudent& student) const noexcept
{
    return DesktopAgent::Hashing::all(student.id, student.name, student.access);
}
