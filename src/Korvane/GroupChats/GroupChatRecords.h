// The group chats' wire types: chats, messages, pupils and AI drafts, as the "groupChat" callable sends them.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Records/RecordTimes.h"

#include "DesktopCore/AnyValue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The group chats' records as the "groupChat" callable sends them. Decoders are lenient: a value
// of the wrong kind takes its field's default, and only an unusable "id" (or a read reply's
// unusable "group") gives no record. Plain values; any thread.
namespace Korvane {

// One chat as listed; also one lesson group a new chat may be made for.
struct GroupChatSummary {
    std::string id;
    std::string name;
    std::string teacher;
    std::vector<std::string> groupIDs;
    std::string activity;
    bool archived = false;
    bool isAnonymous = false;
    std::int64_t sequence = 0;

    static std::optional<GroupChatSummary> decode(const DesktopCore::AnyValue& reply);
    friend bool operator==(const GroupChatSummary&, const GroupChatSummary&) = default;
};

struct GroupChatMessage {
    std::string id;
    std::int64_t sequence = 0;
    bool isAI = false;
    bool isOwn = false;
    std::string author;
    std::string text;
    std::optional<RecordTime> createdAt;
    std::optional<RecordTime> expiresAt;
    std::optional<std::string> replyAuthor;
    std::optional<std::string> replyText;
    // Never empty when present.
    std::optional<std::string> aiQuestion;
    std::optional<std::string> help;

    static std::optional<GroupChatMessage> decode(const DesktopCore::AnyValue& reply);
    friend bool operator==(const GroupChatMessage&, const GroupChatMessage&) = default;
};

struct GroupChatStudent {
    enum class Access { off, once, always };
    static constexpr std::array<Access, 3> allAccesses{Access::off, Access::once, Access::always};
    // "off", "once" or "always".
    static std::string_view rawValue(Access access);
    // None for any text but the three raw values.
    static std::optional<Access> accessFromRawValue(std::string_view raw);

    std::string id;
    std::string name;
    Access access = Access::off;

    static std::optional<GroupChatStudent> decode(const DesktopCore::AnyValue& reply);
    friend bool operator==(const GroupChatStudent&, const GroupChatStudent&) = default;
};

struct GroupChatAIDraft {
    std::string question;
    std::string help;
    std::vector<std::string> contextIDs;
    friend bool operator==(const GroupChatAIDraft&, const GroupChatAIDraft&) = default;
};

// One opened chat as "read" returns it.
struct GroupChatConversation {
    GroupChatSummary chat;
    bool isManager = false;
    bool canRequestAI = false;
    bool aiBusy = false;
    bool aiFailed = false;
    std::vector<GroupChatStudent> students;
    std::vector<GroupChatMessage> messages;
    std::vector<GroupChatMessage> pinned;
    bool hasOlder = false;
    std::optional<std::int64_t> nextBefore;

    static std::optional<GroupChatConversation> decode(const DesktopCore::AnyValue& reply);
};

// Activities in the order the new-chat sheet offers them, the first the default; help kinds in the
// order the AI sheet offers them.
inline constexpr std::array<std::string_view, 6> groupChatActivities{"discussion", "hint",     "check",
                                                                     "debate",     "feedback", "reflection"};
inline constexpr std::array<std::string_view, 5> groupChatHelpKinds{"question", "hint", "feedback", "counterargument",
                                                                    "reflect"};
// Pinning stops at this many pins; the backend's replies carry no limit.
inline constexpr std::size_t groupChatPinLimit = 5;

// The translator the failure texts are looked up in.
struct GroupChatTexts {
    std::function<std::string(std::string_view key)> text;
    // The current language's or the Dutch catalogue has the key.
    std::function<bool(std::string_view key)> hasText;
};

// The text of a failed call: a non-callable error, or a callable one with code 4 or 14, as
// userMessage words it; a callable error whose message is a "GROUP_CHAT." key with a translation,
// that translation; anything else "GROUP_CHAT.ERROR".
std::string groupChatErrorText(const ErrorInfo& error, const GroupChatTexts& texts);

} // namespace Korvane

// Over every field, as equality is.
template <> struct std::hash<Korvane::GroupChatSummary> {
    std::size_t operator()(const Korvane::GroupChatSummary& summary) const noexcept;
};
template <> struct std::hash<Korvane::GroupChatMessage> {
    std::size_t operator()(const Korvane::GroupChatMessage& message) const noexcept;
};
template <> struct std::hash<Korvane::GroupChatStudent> {
    std::size_t operator()(const Korvane::GroupChatStudent& student) const noexcept;
};
// By the raw value.
template <> struct std::hash<Korvane::GroupChatStudent::Access> {
    std::size_t operator()(Korvane::GroupChatStudent::Access access) const noexcept
    {
        return std::hash<std::string_view>{}(Korvane::GroupChatStudent::rawValue(access));
    }
};
