// The composer's slash commands.
#include "DesktopAgent/Goals/ComposerCommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace DesktopAgent;
using Kind = ComposerCommand::Kind;

namespace {

// Compares the whole result of ComposerCommand::parse: a kind with its text, or no value when the
// input is not a command. The command word must come first after any leading white space, may be
// in any letter case, and must be followed by white space or the end, so "/goal: text" is refused.
// The text after it is trimmed at both ends but keeps its inner line breaks and indentation.
TEST(ComposerCommand, ParsesPlanAndGoal)
{
    struct Case {
        std::string text;
        std::optional<ComposerCommand> expected;
    };
    const std::vector<Case> cases{
        {"  \n/plan\nfirst line\n  second line \n", ComposerCommand{Kind::plan, "first line\n  second line"}},
        {"/goal", ComposerCommand{Kind::goal, ""}},
        {"/goal   ", ComposerCommand{Kind::goal, ""}},
        {"/PLAN Build it", ComposerCommand{Kind::plan, "Build it"}},
        {"/Goal\tFinish the essay", ComposerCommand{Kind::goal, "Finish the essay"}},
        // No-break space and the ideographic space count as white space after the word.
        {"\u3000/goal\u00A0text", ComposerCommand{Kind::goal, "text"}},
        {"/goal: text", std::nullopt},
        {"/planning tomorrow", std::nullopt},
        {"please /plan", std::nullopt},
        {"plan this", std::nullopt},
        {"//plan", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ComposerCommand::parse(c.text), c.expected);
    }
}

} // namespace

TEST(ComposerCommand, KindsHaveTheirCommandWordsAsRawValues)
{
    // The raw value has no slash and is in lower case.
    EXPECT_EQ(ComposerCommand::rawValue(ComposerCommand::Kind::plan), "plan");
    EXPECT_EQ(ComposerCommand::rawValue(ComposerCommand::Kind::goal), "goal");
}
