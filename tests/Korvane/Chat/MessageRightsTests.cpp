// The two rights the message view asks before it offers an action: deleting one's own messages
// and reading an answer aloud.

#include "Korvane/Chat/MessageRights.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// A permissions record whose "delete" step holds the given value.
std::optional<Record> deleting(AnyValue value)
{
    // The value lies three maps down, under tenant, chatberichten and delete, so a case built with
    // this helper varies only what stands at or below the last step. Cases that break the path
    // earlier build their Record by hand.
    return Record{{"tenant", AnyValue::map({{"chatberichten", AnyValue::map({{"delete", std::move(value)}})}})}};
}

TEST(MessageRightsTest, OwnMessagesMayBeDeletedOnlyWhenEveryStepIsAMapAndTheLastTheBooleanTrue)
{
    // Permissions are optional because a session without a record and one with an empty record are
    // separate cases; both must end in a refusal.
    struct Case {
        const char* name;
        std::optional<Record> permissions;
        bool allowed;
    };
    // Just one row grants the right. The string "true" and the number 1 must not be converted to a
    // Boolean, and a true alleRecords does not stand in for a missing eigenRecords.
    const std::vector<Case> cases{
        {"the Boolean true", deleting(AnyValue::map({{"eigenRecords", true}})), true},
        {"the Boolean false", deleting(AnyValue::map({{"eigenRecords", false}})), false},
        {"the string \"true\"", deleting(AnyValue::map({{"eigenRecords", "true"}})), false},
        {"the number 1", deleting(AnyValue::map({{"eigenRecords", 1}})), false},
        {"no eigenRecords", deleting(AnyValue::map({{"alleRecords", true}})), false},
        {"a delete step that is no map", deleting(AnyValue(true)), false},
        {"no chatberichten step", Record{{"tenant", AnyValue::map({{"chats", AnyValue::map({})}})}}, false},
        {"a tenant step that is a list", Record{{"tenant", AnyValue::array({})}}, false},
        {"empty permissions", Record{}, false},
        {"no permissions", std::nullopt, false},
    };
    for (const auto& test : cases) {
        // A fresh session for each row keeps the permissions of one case out of the next.
        SchoolSession session;
        session.permissions = test.permissions;
        EXPECT_EQ(canDeleteOwnMessages(session), test.allowed) << test.name;
    }
}

TEST(MessageRightsTest, SpeechSupportIsOnlyTheBooleanTrue)
{
    struct Case {
        const char* name;
        Record account;
        bool supported;
    };
    // A missing key counts as no support, the same as false, and the string "true" is not
    // converted.
    const std::vector<Case> cases{
        {"the Boolean true", {{"heeftSpraakOndersteuning", AnyValue(true)}}, true},
        {"the Boolean false", {{"heeftSpraakOndersteuning", AnyValue(false)}}, false},
        {"the string \"true\"", {{"heeftSpraakOndersteuning", AnyValue("true")}}, false},
        {"the key missing", {{"naam", AnyValue("Ann")}}, false},
    };
    for (const auto& test : cases) EXPECT_EQ(accountHasSpeechSupport(test.account), test.supported) << test.name;
}

} // namespace
} // namespace Korvane
