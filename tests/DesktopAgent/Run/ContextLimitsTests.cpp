/*
 * Checks which messages survive a message and token limit, and how a text is cut to its last
 * characters. history() supplies messages with known estimates, so expected counts can be worked
 * out by hand. Trimming keeps a run that ends at the newest message, and lengths count characters
 * as a reader sees them, not bytes.
 */
#include "DesktopAgent/Run/ContextLimits.h"

#include <gtest/gtest.h>

using namespace DesktopAgent;

namespace {

std::vector<AgentMessage> history()
{
    // Estimates: "human\n" + 6 characters = 12 → 3 + 4 = 7 each; the empty AI message costs 5.
    return {AgentMessage::human("aaaaaa", "1"), AgentMessage::human("bbbbbb", "2"), AgentMessage::human("cccccc", "3"),
            AgentMessage::ai("")};
}

TEST(ContextLimitsTests, TrimKeepsTheNewestMessagesWithinBothLimits)
{
    struct Case {
        std::optional<std::int64_t> maxMessages;
        std::optional<std::int64_t> maxTokens;
        std::size_t kept;
        bool truncated;
    };
    // The four messages cost 7 + 7 + 7 + 5 = 26, so 26 keeps all and 25 drops the oldest. Zero in
    // either limit, or a negative message limit, means no limit. With 3 and 12 the tokens decide:
    // 5 + 7 = 12 leaves two.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, 4, false}, {0, std::nullopt, 4, false}, {-2, std::nullopt, 4, false},
        {4, std::nullopt, 4, false},            {2, std::nullopt, 2, true},  {std::nullopt, 26, 4, false},
        {std::nullopt, 25, 3, true},            {std::nullopt, 4, 0, true},  {std::nullopt, 0, 4, false},
        {3, 12, 2, true},
    };
    const auto messages = history();
    for (const auto& c : cases) {
        const auto trimmed = ContextLimits::trim(messages, c.maxMessages, c.maxTokens);
        EXPECT_EQ(trimmed.messages.size(), c.kept);
        EXPECT_EQ(trimmed.truncated, c.truncated);
        EXPECT_TRUE(std::equal(trimmed.messages.begin(), trimmed.messages.end(), messages.end() - static_cast<std::ptrdiff_t>(c.kept)));
    }
    EXPECT_EQ(ContextLimits::messageTokens(AgentMessage::ai("")), 5);
    // Ten emoji cost as much as ten letters.
    std::string emoji;
    for (int i = 0; i < 10; ++i) emoji += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    EXPECT_EQ(ContextLimits::messageTokens(AgentMessage::human(emoji, "e")),
              ContextLimits::messageTokens(AgentMessage::human("abcdefghij", "l")));
}

TEST(ContextLimitsTests, TailCountsUserPerceivedCharacters)
{
    EXPECT_EQ(ContextLimits::tail("abc", 0), "");
    EXPECT_EQ(ContextLimits::tail("abc", 5), "abc");
    // The combining accent belongs to its e, so these two characters take four bytes.
    EXPECT_EQ(ContextLimits::tail("xe\xCC\x81y", 2), "e\xCC\x81y");
}

} // namespace
