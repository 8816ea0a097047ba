/*
 * Checks the JSON form of the change-review value types: the exact text each one writes, which
 * inputs its reader accepts, and that a value read back equals and hashes like the one written.
 * Tables that pair a JSON text with its expected result drive the reading tests. The template
 * expectRoundTrip carries out the write, read, compare and hash steps for whichever record type it
 * is given. The last test turns from JSON to the hunks computed from a before and an after text.
 */
#include "ToolsFiles/ChangeReviewRecords.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ToolsFiles;

namespace {

TEST(ChangeReviewRecords, ScopesWriteOneCase)
{
    EXPECT_EQ(FileChangeReviewScope::chat().toJSON().jsonString(), R"({"chat":{}})");
    EXPECT_EQ(FileChangeReviewScope::lastTurn().toJSON().jsonString(), R"({"lastTurn":{}})");
    EXPECT_EQ(FileChangeReviewScope::turn("m").toJSON().jsonString(), R"({"turn":{"messageId":"m"}})");
}

TEST(ChangeReviewRecords, ScopesReadExactlyOneCase)
{
    using Scope = FileChangeReviewScope;
    struct Case {
        std::string json;
        std::optional<Scope> scope; // none: the read fails
    };
    // Unknown keys are ignored, both beside the one known case and inside its object. No known
    // key, two of them, a payload that is not an object, a missing or non-string messageId, or an
    // array at the top all fail.
    const std::vector<Case> cases{
        {R"({"chat":{}})", Scope::chat()},
        {R"({"lastTurn":{"ignored":1}})", Scope::lastTurn()},
        {R"({"turn":{"messageId":"m1"}})", Scope::turn("m1")},
        {R"({"chat":{},"later":true})", Scope::chat()},
        {R"({})", std::nullopt},
        {R"({"chat":{},"lastTurn":{}})", std::nullopt},
        {R"({"chat":true})", std::nullopt},
        {R"({"turn":{}})", std::nullopt},
        {R"({"turn":{"messageId":7}})", std::nullopt},
        {R"(["chat"])", std::nullopt},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so each text in the table must be valid
        // JSON; only its shape may be wrong.
        const auto read = Scope::fromJSON(*DesktopCore::JSONValue::parse(c.json));
        EXPECT_EQ(read.has_value(), c.scope.has_value()) << c.json;
        if (read && c.scope) {
            EXPECT_EQ(*read, *c.scope) << c.json;
        }
    }
    // No key and three keys give the same message, so one text covers both too few and too many.
    for (const std::string json : {R"({})", R"({"chat":{},"lastTurn":{},"turn":{"messageId":"m"}})"})
        EXPECT_EQ(Scope::fromJSON(*DesktopCore::JSONValue::parse(json)).error().message,
                  "Invalid number of keys found, expected one.");
    // An expected that holds an error never equals a plain scope, so a failed read shows up here
    // as a mismatch without a check of its own.
    for (const auto& scope : {Scope::chat(), Scope::lastTurn(), Scope::turn("m1")})
        EXPECT_EQ(Scope::fromJSON(scope.toJSON()), scope);
    // The message id has to enter the hash, not just which case the scope is.
    EXPECT_NE(std::hash<Scope>{}(Scope::turn("m1")), std::hash<Scope>{}(Scope::turn("m2")));
}

// Writes the value, reads it back, and checks that both agree and hash alike.
template <class T> void expectRoundTrip(const T& value)
{
    const auto written = value.toJSON();
    const auto read = T::fromJSON(written);
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next record.
    // It has to stand before the dereferences below.
    ASSERT_TRUE(read) << written.jsonString() << ": " << read.error().message;
    EXPECT_EQ(*read, value) << written.jsonString();
    // Equal values must hash alike, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<T>{}(*read), std::hash<T>{}(value)) << written.jsonString();
}

TEST(ChangeReviewRecords, EveryRecordReadsBackWhatItWrites)
{
    using DesktopAgent::FileChangeOperation;
    // The row is the common first part of both the summary and the record, so one value serves to
    // build either.
    const FileChangeRow row{"c1", 7, "m1", "/a.txt", FileChangeOperation::edit, FileChangeStatus::applied, 1700, false, "/w"};
    FileChangeSummary summary{row, std::nullopt, std::nullopt};
    expectRoundTrip(summary);
    summary.additions = 2;
    summary.deletions = 1;
    expectRoundTrip(summary);
    FileChangeRecord record{row, std::nullopt, std::nullopt};
    record.before = "old\n";
    expectRoundTrip(record);
    expectRoundTrip(FileChangeCursor{1700, "c1", std::nullopt});
    expectRoundTrip(FileChangeCursor{1700, "c1", 7});
    const FileChangeCursor unsequenced{1700, "c1", std::nullopt};
    // A missing sequence leaves its key out altogether instead of writing null.
    EXPECT_FALSE(unsequenced.toJSON().objectValue()->contains("sequence"));
    const FileChangeTurn turn{"revert:x", FileChangeTurn::Kind::revert, 1, 2, 3, 1};
    expectRoundTrip(turn);
    NetFileChange change{{"c1", "c2"}, "/a.txt", "/w", NetFileChange::Kind::deleted, std::nullopt, std::nullopt, 17, false,
                         NetFileChange::Reverted::full};
    expectRoundTrip(change);
    expectRoundTrip(NetFileChangeDetail{change, "old\n", std::nullopt});
    expectRoundTrip(FileChangeReviewResult{{turn}, "m1", {change}, true});
    expectRoundTrip(FileChangeReviewResult{{}, std::nullopt, {}, false});
    expectRoundTrip(RevertResult{"revert:b", true, {{"/a.txt", {"c1"}, RevertOutcome::rolledBack}, {"", {"x"}, RevertOutcome::unavailable}}});

    // The same row with other counts is another value.
    FileChangeSummary recounted = summary;
    // Only the additions differ, 3 against 2, so equality and hash must look past the shared id to
    // the counts.
    recounted.additions = 3;
    EXPECT_EQ(recounted.id, summary.id);
    EXPECT_NE(recounted, summary);
    EXPECT_NE(std::hash<FileChangeSummary>{}(recounted), std::hash<FileChangeSummary>{}(summary));
}

TEST(ChangeReviewRecords, ReadingFailsOnAMissingKeyAWrongTypeOrAnUnknownCase)
{
    using DesktopCore::JSONValue;
    // The fields stand without braces or a closing comma, so that a case can add its own keys and
    // close the object.
    const std::string row = R"("id":"c1","sequence":7,"chatberichtId":"m1","path":"/a.txt","createdAt":1,)"
                            R"("previewUnavailable":false,"workspace":"/w")";
    struct Case {
        std::string json;
        // Wrapping each reader in a function lets one table hold cases for three different record
        // types.
        std::function<bool(const JSONValue&)> reads;
        bool ok;
    };
    const auto summary = [](const JSONValue& value) { return FileChangeSummary::fromJSON(value).has_value(); };
    const auto file = [](const JSONValue& value) { return RevertResult::File::fromJSON(value).has_value(); };
    const auto net = [](const JSONValue& value) { return NetFileChange::fromJSON(value).has_value(); };
    const std::string netFields = R"("ids":["c1"],"path":"/a","workspace":"/w","kind":"modified","lastAt":1,"revertible":true)";
    // Raw texts are matched exactly: "Applied" and "rolledBack" fail where "applied" and
    // "rolled-back" read. The last case writes "kind" twice, a known value first and "renamed"
    // second, and expects the read to fail.
    const std::vector<Case> cases{
        {"{" + row + R"(,"operation":"write","status":"applied","extra":[1]})", summary, true},
        {"{" + row + R"(,"operation":"write","status":"Applied"})", summary, false},
        {"{" + row + R"(,"operation":"move","status":"applied"})", summary, false},
        {"{" + row + R"(,"status":"applied"})", summary, false},
        {"{" + row + R"(,"operation":"write","status":"applied","additions":"2"})", summary, false},
        {R"({"path":"/a","ids":["c1"],"outcome":"rolled-back"})", file, true},
        {R"({"path":"/a","ids":["c1"],"outcome":"rolledBack"})", file, false},
        {R"({"path":"/a","ids":"c1","outcome":"kept"})", file, false},
        {"{" + netFields + R"(,"reverted":null})", net, true},
        {"{" + netFields + R"(,"reverted":"whole"})", net, false},
        {"{" + netFields + R"(,"kind":"renamed"})", net, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reads(*JSONValue::parse(c.json)), c.ok) << c.json;
    EXPECT_EQ(NetFileChange::fromJSON(*JSONValue::parse("{" + netFields + R"(,"reverted":null})"))->reverted, std::nullopt);
}

TEST(ChangeReviewRecords, RawTextsAndOptionalFields)
{
    // The batch id is absent and so is its key; the keys that remain are expected in alphabetical
    // order, not in the order of the initialiser.
    RevertResult result{std::nullopt, false, {{"/a", {"1"}, RevertOutcome::rolledBack}}};
    EXPECT_EQ(result.toJSON().jsonString(), R"({"applied":false,"files":[{"ids":["1"],"outcome":"rolled-back","path":"/a"}]})");
    EXPECT_FALSE(fileChangeStatusFromRawValue("Applied"));
    EXPECT_EQ(fileChangeStatusFromRawValue("failed"), FileChangeStatus::failed);

    // Zero deletions are still written as 0, unlike a count that is absent, while the empty last
    // field leaves no "reverted" key.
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
    // With no before text the two lines come out as one hunk of 0 old and 2 new lines; the final
    // newline does not start a third.
    NetFileChangeDetail created{{}, std::nullopt, "a\nb\n"};
    const auto hunks = created.hunks();
    ASSERT_TRUE(hunks);
    EXPECT_EQ(*hunks, (std::vector<DiffHunk>{{1, 0, 1, 2, {"+a", "+b"}}}));
    // Neither text present is an empty list of hunks, not a failure.
    EXPECT_EQ(NetFileChangeDetail{}.hunks(), std::vector<DiffHunk>{});
    // Invalid UTF-8 in a line is shown with U+FFFD.
    NetFileChangeDetail broken{{}, "x\n", "\xff\n"};
    EXPECT_EQ(broken.hunks()->front().lines, (std::vector<std::string>{"-x", "+\xef\xbf\xbd"}));
}

} // namespace
