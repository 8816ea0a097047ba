/*
 * Checks the stored answer on prompt caching: how it is written, and how stored values of many
 * shapes are judged. record builds a map of four entries, and needsChoice and isApproved read such
 * a map back; the tests vary its status and version. versionNumber turns the version into an
 * integer or nothing, and the same table holds both judgements to that result. A value that cannot
 * be read as an answer means the question is asked again. isOpenAIProvider stands apart and looks
 * at a provider's identifier.
 */
#include "DesktopCore/OpenAIPromptCacheChoice.h"

#include <gtest/gtest.h>

#include <limits>

using namespace DesktopCore;
using namespace std::chrono;

namespace {

// Builds a stored map in which "at" and "app" stay fixed, so cases differ by status and version
// alone.
AnyValue choice(AnyValue status, std::optional<AnyValue> version)
{
    AnyValue::Map members{{"status", std::move(status)}, {"at", "2025-01-31T09:30:00Z"}, {"app", "linux"}};
    // Without a version the key itself is left out, which is another case than a key holding null.
    if (version) members.emplace("version", std::move(*version));
    return AnyValue(std::move(members));
}

} // namespace

TEST(OpenAIPromptCacheChoiceTests, Constants)
{
    EXPECT_EQ(OpenAIPromptCacheChoice::storageKey, "openAiPromptCache");
    EXPECT_EQ(OpenAIPromptCacheChoice::currentVersion, 1);
}

TEST(OpenAIPromptCacheChoiceTests, RecordHoldsTheFourEntries)
{
    // 2025-01-31T09:30:00.750Z: the fraction of a second is not kept.
    const auto moment = system_clock::time_point(milliseconds(1738315800750));
    // The moment is passed in rather than read from a clock, so the whole map can be compared at
    // once.
    const auto approved = OpenAIPromptCacheChoice::record(true, moment, "linux");
    EXPECT_EQ(approved, AnyValue::map({
                            {"status", "approved"},
                            {"version", std::int64_t(1)},
                            {"at", "2025-01-31T09:30:00Z"},
                            {"app", "linux"},
                        }));
    const auto declined = OpenAIPromptCacheChoice::record(false, moment, "linux");
    EXPECT_EQ(*declined["status"]->stringValue(), "declined");

    // What it records reads back as decided.
    EXPECT_FALSE(OpenAIPromptCacheChoice::needsChoice(approved));
    EXPECT_TRUE(OpenAIPromptCacheChoice::isApproved(approved));
    EXPECT_FALSE(OpenAIPromptCacheChoice::needsChoice(declined));
    EXPECT_FALSE(OpenAIPromptCacheChoice::isApproved(declined));
}

TEST(OpenAIPromptCacheChoiceTests, JudgesStoredValues)
{
    struct Case {
        const char* name;
        std::optional<AnyValue> stored;
        bool needsChoice;
        bool isApproved;
    };
    // needsChoice and isApproved are not opposites: a declined answer gives false for both, since
    // the question is settled but the answer is no. Approval takes the exact text "approved" and a
    // version of at least 1, so 1.9 truncates to 1 and passes, while 0.9 truncates to 0 and the
    // question is asked again.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, true, false},
        {"null", AnyValue(), true, false},
        {"text", AnyValue("approved"), true, false},
        {"empty map", AnyValue::map({}), true, false},
        {"declined v1", choice("declined", std::int64_t(1)), false, false},
        {"approved v1", choice("approved", std::int64_t(1)), false, true},
        {"approved v2 (later versions count)", choice("approved", std::int64_t(2)), false, true},
        {"approved v0", choice("approved", std::int64_t(0)), true, false},
        {"approved v-1", choice("approved", std::int64_t(-1)), true, false},
        {"approved without version", choice("approved", std::nullopt), true, false},
        {"approved with version as double", choice("approved", 1.0), false, true},
        {"approved with version 1.9", choice("approved", 1.9), false, true},
        {"approved with version 0.9", choice("approved", 0.9), true, false},
        {"approved with version as text", choice("approved", AnyValue("1")), true, false},
        {"approved with version as Boolean", choice("approved", true), true, false},
        {"approved with infinite version", choice("approved", std::numeric_limits<double>::infinity()), true, false},
        {"status in other letter case", choice("Approved", std::int64_t(1)), true, false},
        {"other status", choice("maybe", std::int64_t(1)), true, false},
        {"status not text", choice(true, std::int64_t(1)), true, false},
        {"no status", AnyValue::map({{"version", 1}}), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenAIPromptCacheChoice::needsChoice(c.stored), c.needsChoice) << c.name;
        EXPECT_EQ(OpenAIPromptCacheChoice::isApproved(c.stored), c.isApproved) << c.name;
    }
}

TEST(OpenAIPromptCacheChoiceTests, AVersionCountsWhenItReadsAsAtLeastOne)
{
    // An integer, or a finite double truncated toward zero inside the int64 range; nothing else.
    struct Case {
        std::optional<AnyValue> version;
        std::optional<std::int64_t> number;
        bool counts;
    };
    // The two large doubles sit on either side of the int64 limit. Doubles just below 2^63 are
    // 1024 apart, so 9223372036854774784 is the largest that still fits; the next one, 2^63
    // itself, is one more than int64 can hold and gives no number instead of an overflowing
    // conversion.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false},
        {AnyValue(), std::nullopt, false},
        {std::int64_t(7), 7, true},
        {std::int64_t(-3), -3, false},
        {2.9, 2, true},
        {1.5, 1, true},
        {0.9, 0, false},
        {-2.9, -2, false},
        {9223372036854774784.0, std::int64_t(9223372036854774784), true},
        {9223372036854775808.0, std::nullopt, false},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt, false},
        {std::numeric_limits<double>::infinity(), std::nullopt, false},
        {true, std::nullopt, false},
        {"1", std::nullopt, false},
        {AnyValue::map({{"version", 1}}), std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenAIPromptCacheChoice::versionNumber(c.version), c.number) << (c.version ? c.version->describe() : "absent");
        // With the status held at "approved" the version alone decides, so here needsChoice must
        // be the exact negation of isApproved.
        AnyValue::Map stored{{"status", "approved"}};
        if (c.version) stored.emplace("version", *c.version);
        EXPECT_EQ(OpenAIPromptCacheChoice::isApproved(AnyValue(stored)), c.counts)
            << (c.version ? c.version->describe() : "absent");
        EXPECT_EQ(OpenAIPromptCacheChoice::needsChoice(AnyValue(stored)), !c.counts)
            << (c.version ? c.version->describe() : "absent");
    }
}

TEST(OpenAIPromptCacheChoiceTests, RecognisesOpenAIProviders)
{
    struct Case {
        std::string_view identifier;
        bool openAI;
    };
    // The letters "openai" match anywhere in the identifier and in either letter case, but they
    // must stand together: "open-ai" does not match.
    const std::vector<Case> cases = {
        {"openai", true},       {"OpenAI", true},          {"openai/gpt-4o", true},
        {"azure-openai", true}, {"my-OPENAI-proxy", true}, {"", false},
        {"open-ai", false},     {"openrouter", false},     {"anthropic", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenAIPromptCacheChoice::isOpenAIProvider(c.identifier), c.openAI) << c.identifier;
}
