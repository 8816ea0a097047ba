// The group chat records' decoders, raw values, hashes and the failure text, as tables of reply values.

#include "Korvane/GroupChats/GroupChatRecords.h"
#include "Korvane/Records/RecordTimes.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using namespace std::chrono;
using DesktopCore::AnyValue;
using TestSupport::parsedAnyValue;

// Expected value with just the id and sequence set. Comparing a decoded summary with it also shows
// that the remaining fields kept their defaults, so an ignored key cannot slip through.
GroupChatSummary only(std::string id, std::int64_t sequence = 0)
{
    GroupChatSummary summary;
    summary.id = std::move(id);
    summary.sequence = sequence;
    return summary;
}

// The id alone decides whether a summary is decoded at all. Any other key of the wrong kind falls
// back to that field's default and leaves the rest of the record intact.
TEST(GroupChatSummaryDecode, TakesEachKeyOfItsKindAndNeedsANonEmptyTextID)
{
    const auto bare = GroupChatSummary::decode(parsedAnyValue(R"({"id": "c1"})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, only("c1"));

    struct Case {
        const char* json;
        // An empty optional means that the whole record is refused.
        std::optional<GroupChatSummary> expected;
    };
    // A fractional sequence loses its fraction, 12.9 giving 12, while the text "12" is not
    // converted and leaves 0. A list with one wrong element is given up as a whole: ["a", 1]
    // yields no group ids, not just "a".
    const std::vector<Case> cases{
        {R"({"id": ""})", std::nullopt},
        {R"({"id": 7})", std::nullopt},
        {R"({"name": "x"})", std::nullopt},
        {R"("c1")", std::nullopt},
        // A single space is an identifier.
        {R"({"id": " "})", only(" ")},
        {R"({"id": "c", "groupIds": ["a", 1]})", only("c")},
        {R"({"id": "c", "groupIds": ["a", "b"], "name": " N ", "teacher": "T", "activity": "debate",
             "archived": true, "isAnonymous": true, "sequence": 12})",
         GroupChatSummary{"c", " N ", "T", {"a", "b"}, "debate", true, true, 12}},
        {R"({"id": "c", "sequence": 12.9})", only("c", 12)},
        {R"({"id": "c", "sequence": "12", "archived": "true", "name": 5})", only("c")},
    };
    // The JSON is streamed into the failure message, since the line number alone would not say
    // which row failed.
    for (const auto& item : cases) EXPECT_EQ(GroupChatSummary::decode(parsedAnyValue(item.json)), item.expected) << item.json;
}

TEST(GroupChatMessageDecode, KindReplyQuestionAndHelpFollowTheirOwnRules)
{
    // One row states the outcome for all the fields under test, so a rule for one key that leaks
    // into another shows up. For the optionals, absent and empty are different results.
    struct Case {
        const char* json;
        bool decodes;
        bool isAI;
        std::optional<std::string> replyAuthor;
        std::optional<std::string> replyText;
        std::optional<std::string> aiQuestion;
        std::optional<std::string> help;
    };
    // The kind is matched exactly, so "AI" in capitals is an ordinary message. Empty texts differ
    // by key: an empty aiQuestion becomes absent, an empty help stays an empty text. A reply
    // counts only as an object, and its author and text are read separately, so {"author": "Anna"}
    // gives an author and no text.
    const std::vector<Case> cases{
        {R"({"id": "m", "kind": "ai"})", true, true, {}, {}, {}, {}},
        {R"({"id": "m", "kind": "AI"})", true, false, {}, {}, {}, {}},
        {R"({"id": "m", "kind": "user"})", true, false, {}, {}, {}, {}},
        {R"({"id": "m"})", true, false, {}, {}, {}, {}},
        {R"({"id": ""})", false, false, {}, {}, {}, {}},
        {R"({"id": 3})", false, false, {}, {}, {}, {}},
        {R"({"id": "m", "aiQuestion": "", "help": ""})", true, false, {}, {}, std::nullopt, ""},
        {R"({"id": "m", "aiQuestion": "Waarom?", "help": "hint"})", true, false, {}, {}, "Waarom?", "hint"},
        {R"({"id": "m", "reply": {"author": "Anna"}})", true, false, "Anna", std::nullopt, {}, {}},
        {R"({"id": "m", "reply": {"author": "", "text": "t"}})", true, false, "", "t", {}, {}},
        {R"({"id": "m", "reply": "Anna: t"})", true, false, {}, {}, {}, {}},
        {R"({"id": "m", "reply": null})", true, false, {}, {}, {}, {}},
    };
    for (const auto& item : cases) {
        const auto message = GroupChatMessage::decode(parsedAnyValue(item.json));
        ASSERT_EQ(message.has_value(), item.decodes) << item.json;
        // Refused rows end here; their remaining columns are placeholders that nothing compares.
        if (!message) continue;
        EXPECT_EQ(message->isAI, item.isAI) << item.json;
        EXPECT_EQ(message->replyAuthor, item.replyAuthor) << item.json;
        EXPECT_EQ(message->replyText, item.replyText) << item.json;
        EXPECT_EQ(message->aiQuestion, item.aiQuestion) << item.json;
        EXPECT_EQ(message->help, item.help) << item.json;
    }
}

TEST(GroupChatMessageDecode, DatesInAllThreeFormsGiveTheSameWholeSecond)
{
    // 2024-03-01T08:30:00Z
    const RecordTime moment{seconds(1'709'281'800)};
    struct Case {
        const char* createdAt;
        std::optional<RecordTime> expected;
    };
    // The object form counts seconds and its 250,000,000 nanoseconds, a quarter of a second, are
    // dropped. A bare number counts milliseconds: 1709281800000 / 1000 = 1709281800. A text needs
    // a time as well as a date, so "2024-03-01" gives nothing.
    const std::vector<Case> cases{
        {R"({"_seconds": 1709281800, "_nanoseconds": 250000000})", moment},
        {"1709281800000", moment},
        {R"("2024-03-01T08:30:00Z")", moment},
        {R"("2024-03-01T08:30:00.000Z")", moment},
        {R"("2024-03-01")", std::nullopt},
        {R"("morgen")", std::nullopt},
        {R"({"nanoseconds": 1})", std::nullopt},
    };
    for (const auto& item : cases) {
        // Each createdAt is a raw piece of JSON spliced into the object, which is why the text
        // rows carry their own quotes and the number row has none.
        const auto message = GroupChatMessage::decode(parsedAnyValue(std::string(R"({"id": "m", "createdAt": )") + item.createdAt + "}"));
        // Asserted for the unreadable dates too: a bad date empties its own field and does not
        // cost the message.
        ASSERT_TRUE(message);
        EXPECT_EQ(message->createdAt, item.expected) << item.createdAt;
        EXPECT_FALSE(message->expiresAt);
    }
}

TEST(GroupChatStudentDecode, AllowedWinsOverOnceAndOnlyBooleansCount)
{
    using Access = GroupChatStudent::Access;
    struct Case {
        const char* json;
        std::optional<GroupChatStudent> expected;
    };
    // A missing name is replaced by the id, but an empty name is kept as it is. With both flags
    // true the result is always, not once. The text "true" is not a boolean, so it leaves the
    // access off.
    const std::vector<Case> cases{
        {R"({"id": "s"})", GroupChatStudent{"s", "s", Access::off}},
        {R"({"id": "s", "name": ""})", GroupChatStudent{"s", "", Access::off}},
        {R"({"id": "s", "name": "Sam", "aiAllowed": true, "aiOnce": true})", GroupChatStudent{"s", "Sam", Access::always}},
        {R"({"id": "s", "aiAllowed": false, "aiOnce": true})", GroupChatStudent{"s", "s", Access::once}},
        {R"({"id": "s", "aiAllowed": "true"})", GroupChatStudent{"s", "s", Access::off}},
        {R"({"id": ""})", std::nullopt},
        {R"({"name": "Sam"})", std::nullopt},
    };
    for (const auto& item : cases) EXPECT_EQ(GroupChatStudent::decode(parsedAnyValue(item.json)), item.expected) << item.json;
}

TEST(GroupChatAccess, IsBuiltOnlyFromItsThreeRawValuesAndHashedByThem)
{
    using Access = GroupChatStudent::Access;
    std::vector<std::string_view> raw;
    // Each access must survive the trip to its raw value and back, and hash exactly as that raw
    // text does. Collecting the values on the way also fixes their order, which is compared as a
    // whole below.
    for (const auto access : GroupChatStudent::allAccesses) {
        raw.push_back(GroupChatStudent::rawValue(access));
        EXPECT_EQ(GroupChatStudent::accessFromRawValue(raw.back()), access) << raw.back();
        EXPECT_EQ(std::hash<Access>{}(access), std::hash<std::string_view>{}(raw.back())) << raw.back();
    }
    EXPECT_EQ(raw, (std::vector<std::string_view>{"off", "once", "always"}));
    // Matching is exact: other capitals, a space at either end or an empty text give no access
    // instead of a nearest guess.
    for (const char* other : {"", "Off", "ONCE", " always", "always ", "on", "allowed"})
        EXPECT_FALSE(GroupChatStudent::accessFromRawValue(other)) << '"' << other << '"';
}

// Equal records hash alike, and a change of any one field, an absent optional against an empty
// one included, reaches the hash.
template <class Record> void expectEveryFieldHashed(const Record& full, const std::vector<std::pair<const char*, std::function<void(Record&)>>>& changes)
{
    const Record copy = full;
    EXPECT_EQ(std::hash<Record>{}(copy), std::hash<Record>{}(full));
    // The set applies hash and equality together, so one remaining element shows that the two
    // agree for equal records.
    EXPECT_EQ((std::unordered_set<Record>{full, copy}.size()), 1u);
    for (const auto& [field, change] : changes) {
        // Starts from a fresh copy each time. Changes piling up in one record would let an earlier
        // field hide one that the hash ignores.
        Record changed = full;
        change(changed);
        // Guards the check below: a change that leaves the record equal would leave the hash equal
        // too, and the hash would be blamed wrongly. Being fatal, it ends this helper, but the
        // calling test goes on to its next record.
        ASSERT_NE(changed, full) << field;
        // Different records may in principle share a hash, so a failure means either an ignored
        // field or a collision for this particular pair.
        EXPECT_NE(std::hash<Record>{}(changed), std::hash<Record>{}(full)) << field;
    }
}

TEST(GroupChatRecordHash, CombinesEveryField)
{
    // Values are chosen so that every change below has something to alter: the flags are true
    // before they are set to false, and there are two group ids because the order change swaps
    // elements 0 and 1.
    const auto summary = GroupChatSummary::decode(parsedAnyValue(R"({"id": "c", "name": "Poëzie", "teacher": "Jan",
        "groupIds": ["g1", "g2"], "activity": "debate", "archived": true, "isAnonymous": true, "sequence": 7})"));
    ASSERT_TRUE(summary);
    expectEveryFieldHashed<GroupChatSummary>(*summary, {
        {"id", [](auto& r) { r.id = "d"; }},
        {"name", [](auto& r) { r.name.clear(); }},
        {"teacher", [](auto& r) { r.teacher = "Jans"; }},
        {"groupIDs order", [](auto& r) { std::swap(r.groupIDs[0], r.groupIDs[1]); }},
        {"activity", [](auto& r) { r.activity = "hint"; }},
        {"archived", [](auto& r) { r.archived = false; }},
        {"isAnonymous", [](auto& r) { r.isAnonymous = false; }},
        {"sequence", [](auto& r) { r.sequence = 8; }},
    });

    // All optionals are filled, because the changes below reset some of them and add a second to
    // expiresAt through a dereference, which needs a value. The two dates are 86,400,000
    // milliseconds apart, exactly one day.
    const auto message = GroupChatMessage::decode(parsedAnyValue(R"({"id": "m", "sequence": 3, "kind": "ai", "isOwn": true,
        "author": "AI", "text": "Denk aan het rijm.", "createdAt": 1709281800000, "expiresAt": 1709368200000,
        "reply": {"author": "Anna", "text": "Help"}, "aiQuestion": "Waarom?", "help": "hint"})"));
    ASSERT_TRUE(message);
    expectEveryFieldHashed<GroupChatMessage>(*message, {
        {"id", [](auto& r) { r.id = "n"; }},
        {"sequence", [](auto& r) { r.sequence = 4; }},
        {"isAI", [](auto& r) { r.isAI = false; }},
        {"isOwn", [](auto& r) { r.isOwn = false; }},
        {"author", [](auto& r) { r.author = "Anna"; }},
        {"text", [](auto& r) { r.text += "!"; }},
        {"createdAt", [](auto& r) { r.createdAt.reset(); }},
        {"expiresAt", [](auto& r) { *r.expiresAt += seconds(1); }},
        {"replyAuthor", [](auto& r) { r.replyAuthor = ""; }},
        {"replyText", [](auto& r) { r.replyText.reset(); }},
        {"aiQuestion", [](auto& r) { r.aiQuestion.reset(); }},
        {"help", [](auto& r) { r.help = "feedback"; }},
    });

    // Built directly, without decoding, since three plain fields are enough. A field added to the
    // record needs a row of its own here, as nothing else would notice that the hash leaves it
    // out.
    expectEveryFieldHashed<GroupChatStudent>(GroupChatStudent{"s", "Sam", GroupChatStudent::Access::once}, {
        {"id", [](auto& r) { r.id = "t"; }},
        {"name", [](auto& r) { r.name = "s"; }},
        {"access", [](auto& r) { r.access = GroupChatStudent::Access::always; }},
    });
}

TEST(GroupChatConversationDecode, NeedsAGroupAndDropsOnlyWhatCannotBeRead)
{
    // Three ways to lack a usable group, each refusing the whole conversation: no group key, a
    // group without an id, and a reply that is not an object. The readable message in the first
    // two does not rescue them.
    EXPECT_FALSE(GroupChatConversation::decode(parsedAnyValue(R"({"messages": [{"id": "m"}]})")));
    EXPECT_FALSE(GroupChatConversation::decode(parsedAnyValue(R"({"group": {"name": "x"}, "messages": [{"id": "m"}]})")));
    EXPECT_FALSE(GroupChatConversation::decode(parsedAnyValue(R"([])")));

    // Each list mixes good and bad entries. The message without an id and the student with a
    // numeric id are left out, which leaves two messages and one student, while the repeated
    // pinned message stays twice.
    const auto read = GroupChatConversation::decode(parsedAnyValue(R"({
        "group": {"id": "c"}, "isManager": true, "canRequestAI": true, "aiBusy": true, "hasOlder": true,
        "messages": [{"id": "a", "sequence": 1}, {"text": "no id"}, {"id": "b", "sequence": 2}],
        "pinned": [{"id": "b"}, {"id": "b"}],
        "students": [{"id": "s1"}, {"id": 2}]})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chat.id, "c");
    EXPECT_TRUE(read->isManager);
    EXPECT_FALSE(read->canRequestAI) << "only \"canRequestAi\" is read";
    EXPECT_TRUE(read->aiBusy);
    EXPECT_FALSE(read->aiFailed);
    // Fatal, because the next lines index elements 0 and 1.
    ASSERT_EQ(read->messages.size(), 2u);
    EXPECT_EQ(read->messages[0].id, "a");
    EXPECT_EQ(read->messages[1].id, "b");
    EXPECT_EQ(read->pinned.size(), 2u) << "no duplicate is removed";
    EXPECT_EQ(read->students.size(), 1u);
    EXPECT_TRUE(read->hasOlder);
    EXPECT_FALSE(read->nextBefore) << "hasOlder without nextBefore";

    // Unlike the object without an id above, an element that is no object at all costs the entire
    // list, so the readable message "a" is lost as well. The conversation itself still decodes,
    // and nextBefore is read although hasOlder is missing.
    const auto mixed = GroupChatConversation::decode(parsedAnyValue(R"({"group": {"id": "c"}, "canRequestAi": true,
        "messages": [{"id": "a"}, "text"], "nextBefore": 20})"));
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(mixed->canRequestAI);
    EXPECT_TRUE(mixed->messages.empty()) << "an array holding a text counts as absent";
    EXPECT_EQ(mixed->nextBefore, 20);
}

TEST(GroupChatErrorText, ConnectionCodesBackendKeysAndTheFallback)
{
    // The first function wraps a key in angle brackets, so a looked-up text is recognisable in the
    // result. The second accepts a single key as known, which separates known from unknown keys
    // without real translations.
    const GroupChatTexts texts{[](std::string_view key) { return "<" + std::string(key) + ">"; },
                               [](std::string_view key) { return key == "GROUP_CHAT.AI_NOT_ALLOWED"; }};
    const std::string functions(ErrorDomain::functions);
    const std::string generic = "<GROUP_CHAT.ERROR>";
    // Taken from userMessage() instead of written out, so the test does not depend on the wording
    // of that text.
    const auto noConnection = userMessage(ErrorInfo{functions, 14, ""});
    // If the two texts were the same, the rows below could not tell a connection failure from the
    // fallback.
    EXPECT_NE(noConnection, generic);
    struct Case {
        ErrorInfo error;
        std::string expected;
    };
    // For the functions domain, codes 14 and 4 give the connection text even when the description
    // is a known key. With codes 8 and 7 the description decides: a known key is looked up, while
    // an unknown key or a plain sentence gives the generic text. The network domain also ignores
    // the known key, and an error from another domain shows its own description unchanged.
    const std::vector<Case> cases{
        {{functions, 14, "GROUP_CHAT.AI_NOT_ALLOWED"}, noConnection},
        {{functions, 4, "whatever"}, noConnection},
        {{functions, 8, "GROUP_CHAT.AI_NOT_ALLOWED"}, "<GROUP_CHAT.AI_NOT_ALLOWED>"},
        {{functions, 7, "GROUP_CHAT.UNKNOWN_KEY"}, generic},
        {{functions, 7, "Geen toegang."}, generic},
        {{std::string(ErrorDomain::network), 0, "GROUP_CHAT.AI_NOT_ALLOWED"}, userMessage(ErrorInfo{std::string(ErrorDomain::network), 0, ""})},
        {{"Other", 1, "eigen tekst"}, "eigen tekst"},
    };
    for (const auto& item : cases) EXPECT_EQ(groupChatErrorText(item.error, texts), item.expected) << item.error.description;
}

} // namespace
} // namespace Korvane
