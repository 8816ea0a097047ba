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

AnyValue topic(std::initializer_list<std::pair<std::string, AnyValue>> fields) { return AnyValue(GroupRecord(fields.begin(), fields.end())); }

TEST(StudentRows, AreTheSamePupilWhenIdAndPolicyAgreeWhateverTheNames)
{
    const StudentRow amira{"klas1a-01", "Amira", "el Idrissi", "amira@demoschool.test", true, {}};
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

TEST(WeeklyReportRows, ReadLenientlyWithAtMostFiveTopics)
{
    const auto topics = AnyValue(AnyValue::Array{topic({{"label", "Breuken"}}), topic({{"name", "Gedichten"}}),
                                                 topic({{"key", "taal"}}), topic({{"other", "x"}}), AnyValue("los"),
                                                 topic({{"label", 3}, {"name", "Naam na getal"}}), topic({{"label", "Vijf"}}),
                                                 topic({{"label", "Zes"}})});
    const auto row = WeeklyReportRow::fromMap({{"id", "w11"},
                                               {"periodStart", AnyValue::map({{"_seconds", 1773014400}})},
                                               {"periodEnd", "2026-03-15T23:59:59Z"},
                                               {"conversationCount", 12},
                                               {"guidedConversationCount", 3.9},
                                               {"alertCount", "veel"},
                                               {"activeUserCount", 5},
                                               {"topics", topics}});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->start, RecordTime(std::chrono::seconds(1773014400)));
    EXPECT_TRUE(row->end);
    EXPECT_EQ(row->conversations, 12);
    EXPECT_EQ(row->guided, 3);
    EXPECT_EQ(row->alerts, 0) << "a count that is no number";
    EXPECT_EQ(row->activeStudents, 5);
    EXPECT_EQ(row->topics, (std::vector<std::string>{"Breuken", "Gedichten", "taal", "Naam na getal", "Vijf"}));

    EXPECT_FALSE(WeeklyReportRow::fromMap({{"id", 7}})) << "a numeric id";
    EXPECT_FALSE(WeeklyReportRow::fromMap({}));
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
    struct Case {
        AnyValue created;
        bool dated;
    };
    const std::vector<Case> cases{
        {AnyValue("2026-03-06T13:20:00.000Z"), true},
        {AnyValue("2026-03-06T13:20:00.5+01:00"), true},
        {AnyValue("2026-03-06T13:20:00Z"), false},
        {AnyValue("6 maart"), false},
        {AnyValue(1773014400000), false},
        {AnyValue(), false},
    };
    for (const auto& test : cases) {
        const auto chat = GroupDetailModel::ChatSummary::fromMap({{"id", "c"}, {"title", "Breuken"}, {"createdAt", test.created}});
        ASSERT_TRUE(chat) << "an undated chat is still listed";
        EXPECT_EQ(chat->created.has_value(), test.dated) << (test.created.stringValue() ? *test.created.stringValue() : "");
    }
    const auto fraction = GroupDetailModel::ChatSummary::fromMap({{"id", "c"}, {"createdAt", "2026-03-06T13:20:00.000Z"}});
    EXPECT_EQ(fraction->created, RecordTime(std::chrono::seconds(1772803200)));
    EXPECT_EQ(fraction->title, "");
    EXPECT_FALSE(GroupDetailModel::ChatSummary::fromMap({{"title", "zonder id"}}));

    // Hashed over the same three fields as equality: a set keeps each distinct chat once.
    const GroupDetailModel::ChatSummary plain{"c", "Breuken", std::nullopt};
    std::unordered_set<GroupDetailModel::ChatSummary> chats{plain, plain, {"c", "Breuken", RecordTime(std::chrono::seconds(1))},
                                               {"c", "Procenten", std::nullopt}, {"d", "Breuken", std::nullopt}};
    EXPECT_EQ(chats.size(), 4u);
    EXPECT_TRUE(chats.contains(plain));
}

// A chat's messages are read page after page until the reply has no cursor; a bad item is skipped on its own.
TEST(PupilMessages, FollowEveryPageAndSkipOnlyTheBadItems)
{
    std::deque<std::function<void(InsightReply)>> pending;
    std::vector<InsightMap> payloads;
    const InsightCall call = [&](std::string, InsightMap payload, std::function<void(InsightReply)> done) {
        payloads.push_back(std::move(payload));
        pending.push_back(std::move(done));
    };
    const auto reply = [&](std::string_view text) { pending.at(payloads.size() - 1)(*TestSupport::parsedAnyValue(text).mapValue()); };
    std::optional<std::expected<AlertChat, CloudBackend::BackendError>> result;
    fetchPupilMessages(call, "pupil", "a/chat", [&](auto chat) { result = std::move(chat); });
    // Past a hundred pages, and any chat id as the chats reply gave it.
    for (int page = 0; page < 150; ++page)
        reply(R"({"items": [{"id": "m)" + std::to_string(page) + R"("}], "cursor": "c)" + std::to_string(page) + R"("})");
    reply(R"({"items": [{"id": "last", "prompt": "p"}, "no map", {"id": 3}, {"prompt": "no id"}]})");
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(payloads.size(), 151u);
    EXPECT_EQ((*result)->messages.size(), 151u);
    EXPECT_EQ((*result)->messages.back().prompt, "p");
    EXPECT_FALSE((*result)->cut);
    EXPECT_EQ(AnyValue(payloads.front()), TestSupport::parsedAnyValue(R"({"action": "messages", "chatId": "a/chat", "accountId": "pupil"})"));
    EXPECT_EQ(AnyValue(payloads.back()["cursor"]), AnyValue("c149"));
}

} // namespace
} // namespace Korvane
