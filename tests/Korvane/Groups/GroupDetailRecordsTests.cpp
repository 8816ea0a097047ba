// The group detail's report, chat and history rows read from replies of any shape.

#include "Korvane/Groups/GroupDetailModel.h"
#include "Korvane/Records/RecordTimes.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <deque>
#include <unordered_set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Builds the record straight from the pairs, so a topic can hold a wrong key or a wrong type as
// easily as a good one.
AnyValue topic(std::initializer_list<std::pair<std::string, AnyValue>> fields) { return AnyValue(GroupRecord(fields.begin(), fields.end())); }

// Equality looks at the id and the policy. Code that compares rows to notice a change won't see a
// new name, e-mail or account through it.
TEST(StudentRows, AreTheSamePupilWhenIdAndPolicyAgreeWhateverTheNames)
{
    const StudentRow amira{"klas1a-01", "Amira", "el Idrissi", "amira@demoschool.test", true, {}};
    // Changes the four fields outside equality at once; the copies further down each change one
    // field inside it, so a failure points at that field.
    auto renamed = amira;
    renamed.firstName = "Mira";
    renamed.lastName.clear();
    renamed.email = "mira@demoschool.test";
    renamed.hasAccount = false;
    EXPECT_EQ(renamed, amira);

    auto blocked = amira;
    blocked.policy.blockImages = true;
    EXPECT_NE(blocked, amira);
    auto limited = amira;
    limited.policy.contextLimit = 20;
    EXPECT_NE(limited, amira);
    auto other = amira;
    other.id = "klas1a-02";
    EXPECT_NE(other, amira);
}

TEST(StudentOrder, FollowsItsComparatorsInTurnAndKeepsTheModelsOrderOfTies)
{
    using Field = StudentComparator::Field;
    // In the model's order; names with small letters and numbers part plain text from names.
    const std::vector<StudentRow> pupils{
        {"1", "amira", "Bakker", "z@demoschool.test", false, {}},
        {"2", "Sam 10", "de Vries", "b@demoschool.test", false, {}},
        {"3", "Bram", "Bakker", "a@demoschool.test", false, {}},
        {"4", "Sam 9", "Visser", "b@demoschool.test", false, {}},
    };
    const struct {
        const char* why;
        // Comparators are applied from first to last, a later one deciding just what the earlier
        // ones leave equal. Each holds the field, whether it ascends, and whether text is compared
        // as names.
        StudentSort sort;
        // Plain text compares character by character: capitals come before "amira", and "Sam 10"
        // before "Sam 9" because 1 precedes 9. As names, amira comes before Bram and 9 before 10.
        // By last name pupils 1 and 3 tie on Bakker and stay 1, 3 until a descending first name
        // puts Bram ahead.
        std::vector<std::string> ids;
    } cases[] = {
        {"the opening order: plain text, capitals first", {StudentComparator{}}, {"3", "2", "4", "1"}},
        {"as names: case ignored, 9 before 10", {{Field::firstName, true, true}}, {"1", "3", "4", "2"}},
        {"as names, descending", {{Field::firstName, false, true}}, {"2", "4", "3", "1"}},
        {"ties keep the model's order", {{Field::lastName, true, true}}, {"1", "3", "2", "4"}},
        {"the next comparator breaks ties",
         {{Field::lastName, true, true}, {Field::firstName, false, true}},
         {"3", "1", "2", "4"}},
        {"by e-mail, ties in model order", {{Field::email, true, false}}, {"3", "2", "4", "1"}},
        {"no comparator: the model's order", {}, {"1", "2", "3", "4"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        // The same constant list is sorted in each case, so ties are judged against one fixed
        // model order.
        for (const auto& row : sortedStudents(pupils, c.sort))
            ids.push_back(row.id);
        EXPECT_EQ(ids, c.ids) << c.why;
    }
}

TEST(WeeklyReportRows, ReadLenientlyWithAtMostFiveTopics)
{
    // A topic's text is its label, else its name, else its key, and a label that is a number
    // counts as missing. Entries without a usable text don't use up one of the five places: "Vijf"
    // is the seventh entry but the fifth topic, and "Zes" falls away.
    const auto topics = AnyValue(AnyValue::Array{topic({{"label", "Breuken"}}), topic({{"name", "Gedichten"}}),
                                                 topic({{"key", "taal"}}), topic({{"other", "x"}}), AnyValue("los"),
                                                 topic({{"label", 3}, {"name", "Naam na getal"}}), topic({{"label", "Vijf"}}),
                                                 topic({{"label", "Zes"}})});
    // The start comes as a map of seconds and the end as text; both forms must be read. Counts
    // that are wrong or broken must not cost the row.
    const auto row = WeeklyReportRow::fromMap({{"id", "w11"},
                                               {"periodStart", AnyValue::map({{"_seconds", 1773014400}})},
                                               {"periodEnd", "2026-03-15T23:59:59Z"},
                                               {"conversationCount", 12},
                                               {"guidedConversationCount", 3.9},
                                               {"alertCount", "veel"},
                                               {"activeUserCount", 5},
                                               {"topics", topics}});
    ASSERT_TRUE(row);
    // 1773014400 is 9 March 2026, 00:00 UTC, the Monday that opens the week ending on the 15th.
    EXPECT_EQ(row->start, RecordTime(std::chrono::seconds(1773014400)));
    // A time without a fraction is accepted here, while a chat summary's parser below refuses it.
    EXPECT_TRUE(row->end);
    EXPECT_EQ(row->conversations, 12);
    // 3.9 is cut to 3, not rounded to 4.
    EXPECT_EQ(row->guided, 3);
    EXPECT_EQ(row->alerts, 0) << "a count that is no number";
    EXPECT_EQ(row->activeStudents, 5);
    EXPECT_EQ(row->topics, (std::vector<std::string>{"Breuken", "Gedichten", "taal", "Naam na getal", "Vijf"}));

    // The id is the one field a row can't do without, and a number is not turned into text for it.
    EXPECT_FALSE(WeeklyReportRow::fromMap({{"id", 7}})) << "a numeric id";
    EXPECT_FALSE(WeeklyReportRow::fromMap({}));
    // With a usable id, missing dates stay unset and topics that are no list read as none.
    const auto bare = WeeklyReportRow::fromMap({{"id", "leeg"}, {"topics", "geen lijst"}});
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->start);
    EXPECT_TRUE(bare->topics.empty());
}

TEST(GroupChatRows, NeedATextIdAndDefaultTheRest)
{
    struct Case {
        GroupRecord map;
        std::optional<GroupChatRow> expected;
    };
    // A wrong type and a missing field end in the same default: the name 3 and the absent activity
    // are both empty, and "ja" is not true. A null id counts as no id.
    const std::vector<Case> cases{
        {{{"id", "c1"}, {"name", "Debat"}, {"activity", "debate"}, {"archived", true}}, GroupChatRow{"c1", "Debat", "debate", true}},
        {{{"id", "c2"}, {"name", 3}, {"archived", "ja"}}, GroupChatRow{"c2", "", "", false}},
        {{{"id", AnyValue()}}, std::nullopt},
        {{{"name", "zonder id"}}, std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(GroupChatRow::fromMap(test.map), test.expected);
}

TEST(PupilChatSummaries, ReadOnlyInternetDatesWithAFraction)
{
    // The date reader is handed in, so these cases test init together with this one parser.
    const GroupDetailModel::ChatSummary::DateParser parser = &GroupDetailModel::ChatSummary::internetDateWithFraction;
    struct Case {
        AnyValue created;
        bool dated;
    };
    // The fraction may have any length shown here, .5 or .000, and the zone may be Z or an offset.
    // The same time without a fraction gives no date, and neither does a number of milliseconds.
    const std::vector<Case> cases{
        {AnyValue("2026-03-06T13:20:00.000Z"), true},
        {AnyValue("2026-03-06T13:20:00.5+01:00"), true},
        {AnyValue("2026-03-06T13:20:00Z"), false},
        {AnyValue("6 maart"), false},
        {AnyValue(1773014400000), false},
        {AnyValue(), false},
    };
    for (const auto& test : cases) {
        const auto chat = GroupDetailModel::ChatSummary::init({{"id", "c"}, {"title", "Breuken"}, {"createdAt", test.created}}, parser);
        ASSERT_TRUE(chat) << "an undated chat is still listed";
        EXPECT_EQ(chat->created.has_value(), test.dated) << (test.created.stringValue() ? *test.created.stringValue() : "");
    }
    const auto fraction = GroupDetailModel::ChatSummary::init({{"id", "c"}, {"createdAt", "2026-03-06T13:20:00.000Z"}}, parser);
    // 13:20 UTC on 6 March 2026; the .000 adds nothing.
    EXPECT_EQ(fraction->created, RecordTime(std::chrono::seconds(1772803200)));
    EXPECT_EQ(fraction->title, "");
    EXPECT_FALSE(GroupDetailModel::ChatSummary::init({{"title", "zonder id"}}, parser));

    // Hashed over the same three fields as equality: a set keeps each distinct chat once.
    const GroupDetailModel::ChatSummary plain{"c", "Breuken", std::nullopt};
    std::unordered_set<GroupDetailModel::ChatSummary> chats{plain, plain, {"c", "Breuken", RecordTime(std::chrono::seconds(1))},
                                               {"c", "Procenten", std::nullopt}, {"d", "Breuken", std::nullopt}};
    // Five entries go in and the repeated one falls away. The other three differ from it in the
    // date, the title or the id, one field each.
    EXPECT_EQ(chats.size(), 4u);
    EXPECT_TRUE(chats.contains(plain));
}

// A chat's messages are read page after page until the reply has no cursor, asked for by the chat
// alone; a bad item is skipped on its own, and a message carries only its id, prompt, response and status.
TEST(PupilMessages, FollowEveryPageAndSkipOnlyTheBadItems)
{
    using Reply = std::expected<GroupDetailModel::Inspection, CloudBackend::BackendError>;
    // Requests are kept and answered later by hand. Answering one makes the fetch ask for the next
    // page from inside that very callback, which appends here while it runs; a deque keeps its
    // elements in place on appending, where a vector could move the running function.
    std::deque<std::function<void(Reply)>> pending;
    std::vector<InsightMap> payloads;
    const InspectionCall inspect = [&](InsightMap payload, std::function<void(Reply)> done) {
        payloads.push_back(std::move(payload));
        pending.push_back(std::move(done));
    };
    const auto reply = [&](std::string_view items, std::optional<std::string> cursor) {
        GroupDetailModel::Inspection page;
        // Kept in a named variable because the loop below walks an array that lives inside it.
        const auto parsed = TestSupport::parsedAnyValue(items);
        for (const auto& item : *parsed.arrayValue()) page.items.push_back(*item.mapValue());
        page.cursor = std::move(cursor);
        // Answers the newest request. If the fetch had asked for nothing, at() would throw.
        pending.at(payloads.size() - 1)(std::move(page));
    };
    // The outer optional tells whether the fetch has finished, the expected inside it how.
    std::optional<std::expected<std::vector<NativeChatMessage>, CloudBackend::BackendError>> result;
    fetchPupilMessages(inspect, "a/chat", [&](auto messages) { result = std::move(messages); });
    // Past a hundred pages, and any chat id as the chats reply gave it.
    for (int page = 0; page < 150; ++page) reply(R"([{"id": "m)" + std::to_string(page) + R"("}])", "c" + std::to_string(page));
    // The last page mixes one good message with an item whose id is a number and one without an
    // id. No cursor means the end.
    reply(R"([{"id": "last", "prompt": "p", "response": "r", "status": 3, "thinking": "t", "type": "quiz"}, {"id": 3}, {"prompt": "no id"}])",
          std::nullopt);
    ASSERT_TRUE(result && *result);
    // One request without a cursor and 150 that follow the cursors c0 to c149.
    EXPECT_EQ(payloads.size(), 151u);
    // One message from each of the 150 pages and the single good one of the last.
    ASSERT_EQ((*result)->size(), 151u);
    NativeChatMessage last;
    last.id = "last";
    last.prompt = "p";
    last.response = "r";
    EXPECT_EQ((*result)->back(), last) << "a status that is no text is empty; thinking and type are never read";
    // The first request has no cursor key at all, and the slash in the chat id goes through
    // unchanged.
    EXPECT_EQ(AnyValue(payloads.front()), TestSupport::parsedAnyValue(R"({"action": "messages", "chatId": "a/chat"})"));
    EXPECT_EQ(AnyValue(payloads.back()), TestSupport::parsedAnyValue(R"({"action": "messages", "chatId": "a/chat", "cursor": "c149"})"));
}

// A failure on any page fails the whole fetch; so does a cursor the reply repeats, which would ask for
// the same page forever.
TEST(PupilMessages, AFailedOrLoopingPageFailsTheWholeFetch)
{
    using Reply = std::expected<GroupDetailModel::Inspection, CloudBackend::BackendError>;
    const struct {
        const char* name;
        // Replies are given in order, and a case must use them all. The repeated cursor can be
        // seen on the second page, so no third request may follow. An empty cursor fails the fetch
        // and is not taken as the end.
        std::vector<Reply> replies;
    } cases[] = {
        {"a refused second page", {GroupDetailModel::Inspection{{{{"id", "m1"}}}, "c1"},
                                   std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                              CloudBackend::StatusCode::permissionDenied, "nee"))}},
        {"a repeated cursor", {GroupDetailModel::Inspection{{{{"id", "m1"}}}, "c1"}, GroupDetailModel::Inspection{{{{"id", "m2"}}}, "c1"}}},
        {"an empty cursor", {GroupDetailModel::Inspection{{{{"id", "m1"}}}, ""}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::size_t calls = 0;
        const InspectionCall inspect = [&](InsightMap, std::function<void(Reply)> done) {
            // Stops a fetch that would go round forever: the lambda returns without answering, the
            // result stays empty, and the check after the fetch fails.
            ASSERT_LT(calls, test.replies.size()) << "no page asked for again";
            // The count goes up before the callback runs, so a request made from inside it gets
            // the next reply. Everything happens within the fetch call, and no event loop is
            // needed.
            done(test.replies[calls++]);
        };
        std::optional<std::expected<std::vector<NativeChatMessage>, CloudBackend::BackendError>> result;
        fetchPupilMessages(inspect, "chat", [&](auto messages) { result = std::move(messages); });
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result) << "the pages already read are dropped";
        EXPECT_EQ(calls, test.replies.size());
    }
}

} // namespace
} // namespace Korvane
