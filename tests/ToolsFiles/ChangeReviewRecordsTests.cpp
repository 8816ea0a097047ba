#include "ToolsFiles/ChangeReviewRecords.h"

#include <gtest/gtest.h>

using namespace ToolsFiles;
using DesktopCore::JSONValue;

namespace {

JSONValue parse(std::string_view text) { return *JSONValue::parse(text); }

TEST(ChangeReviewRecords, ScopesReadExactlyOneCase)
{
    struct Case {
        const char* json;
        std::optional<FileChangeReviewScope> expected;
    };
    const std::vector<Case> cases = {
        {R"({"chat":{}})", FileChangeReviewScope::chat()},
        {R"({"lastTurn":{}})", FileChangeReviewScope::lastTurn()},
        {R"({"turn":{"messageId":"m1"}})", FileChangeReviewScope::turn("m1")},
        {R"({"chat":{},"other":1})", FileChangeReviewScope::chat()},
        {R"({})", std::nullopt},
        {R"({"chat":{},"lastTurn":{}})", std::nullopt},
        {R"({"chat":true})", std::nullopt},
        {R"({"turn":{}})", std::nullopt},
    };
    for (const auto& test : cases) {
        const auto read = FileChangeReviewScope::fromJSON(parse(test.json));
        if (test.expected)
            EXPECT_EQ(read, *test.expected) << test.json;
        else
            EXPECT_FALSE(read) << test.json;
    }
    EXPECT_NE(FileChangeReviewScope::fromJSON(parse("{}")).error().message.find("Invalid number of keys found, expected one."),
              std::string::npos);
    EXPECT_EQ(FileChangeReviewScope::lastTurn().toJSON().jsonString(), R"({"lastTurn":{}})");
    EXPECT_EQ(FileChangeReviewScope::turn("m").toJSON().jsonString(), R"({"turn":{"messageId":"m"}})");
}

TEST(ChangeReviewRecords, RawTextsAndOptionalFields)
{
    RevertResult result{std::nullopt, false, {{"/a", {"1"}, RevertOutcome::rolledBack}}};
    EXPECT_EQ(result.toJSON().jsonString(), R"({"applied":false,"files":[{"ids":["1"],"outcome":"rolled-back","path":"/a"}]})");
    EXPECT_EQ(RevertResult::fromJSON(result.toJSON()), result);
    EXPECT_FALSE(RevertResult::File::fromJSON(parse(R"({"path":"/a","ids":[],"outcome":"rolledBack"})")));
    EXPECT_FALSE(fileChangeStatusFromRawValue("Applied"));

    NetFileChange change{{"1", "2"}, "/a.txt", "/w", NetFileChange::Kind::created, 3, 0, 17, true, std::nullopt};
    const auto written = change.toJSON();
    EXPECT_FALSE(written["reverted"]);
    EXPECT_EQ(NetFileChange::fromJSON(written), change);
    auto withNull = written;
    withNull.objectValue()->insertOrAssign("reverted", JSONValue());
    withNull.objectValue()->insertOrAssign("unknown", JSONValue("ignored"));
    EXPECT_EQ(NetFileChange::fromJSON(withNull), change);
    withNull.objectValue()->insertOrAssign("kind", JSONValue("renamed"));
    EXPECT_FALSE(NetFileChange::fromJSON(withNull));

    FileChangeReviewResult review{{{"revert:x", FileChangeTurn::Kind::revert, 1, 2, 3, 1}}, "m1", {change}, true};
    EXPECT_EQ(FileChangeReviewResult::fromJSON(review.toJSON()), review);
    NetFileChangeDetail detail{change, std::nullopt, "a\n"};
    EXPECT_EQ(NetFileChangeDetail::fromJSON(detail.toJSON()), detail);
}

TEST(ChangeReviewRecords, DetailHunks)
{
    NetFileChangeDetail created{{}, std::nullopt, "a\nb\n"};
    const auto hunks = created.hunks();
    ASSERT_TRUE(hunks);
    EXPECT_EQ(*hunks, (std::vector<DiffHunk>{{1, 0, 1, 2, {"+a", "+b"}}}));
    EXPECT_EQ(NetFileChangeDetail{}.hunks(), std::vector<DiffHunk>{});
    // Invalid UTF-8 in a line is shown with U+FFFD.
    NetFileChangeDetail broken{{}, "x\n", "\xff\n"};
    EXPECT_EQ(broken.hunks()->front().lines, (std::vector<std::string>{"-x", "+\xef\xbf\xbd"}));
}

} // namespace
