#include "ToolsFiles/ChangeReviewRecords.h"

#include <gtest/gtest.h>

using namespace ToolsFiles;

namespace {

TEST(ChangeReviewRecords, ScopesWriteOneCase)
{
    EXPECT_EQ(FileChangeReviewScope::chat().toJSON().jsonString(), R"({"chat":{}})");
    EXPECT_EQ(FileChangeReviewScope::lastTurn().toJSON().jsonString(), R"({"lastTurn":{}})");
    EXPECT_EQ(FileChangeReviewScope::turn("m").toJSON().jsonString(), R"({"turn":{"messageId":"m"}})");
}

TEST(ChangeReviewRecords, RawTextsAndOptionalFields)
{
    RevertResult result{std::nullopt, false, {{"/a", {"1"}, RevertOutcome::rolledBack}}};
    EXPECT_EQ(result.toJSON().jsonString(), R"({"applied":false,"files":[{"ids":["1"],"outcome":"rolled-back","path":"/a"}]})");
    EXPECT_FALSE(fileChangeStatusFromRawValue("Applied"));
    EXPECT_EQ(fileChangeStatusFromRawValue("failed"), FileChangeStatus::failed);

    NetFileChange change{{"1", "2"}, "/a.txt", "/w", NetFileChange::Kind::created, 3, 0, 17, true, std::nullopt};
    EXPECT_EQ(change.toJSON().jsonString(),
              R"({"additions":3,"deletions":0,"ids":["1","2"],"kind":"created","lastAt":17,"path":"/a.txt",)"
              R"("revertible":true,"workspace":"/w"})");
    change.reverted = NetFileChange::Reverted::partial;
    EXPECT_EQ(change.toJSON()["reverted"]->jsonString(), R"("partial")");

    FileChangeReviewResult review{{{"revert:x", FileChangeTurn::Kind::revert, 1, 2, 3, 1}}, "m1", {}, true};
    EXPECT_EQ(review.toJSON()["turns"]->jsonString(),
              R"([{"changes":3,"files":1,"firstAt":1,"kind":"revert","lastAt":2,"messageId":"revert:x"}])");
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
