// Library entries: their kinds' raw texts and their identity.

#include "Korvane/Assistants/NativeAssistant.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Kind = NativeAssistant::Kind;

TEST(NativeAssistantKind, MadeFromItsExactRawText)
{
    // Each pair is checked in both directions, so a changed spelling on either side of the mapping
    // fails here.
    const std::pair<Kind, std::string_view> rows[] = {
        {Kind::role, "role"}, {Kind::assistant, "assistant"}, {Kind::lesson, "lesson"}, {Kind::voice, "voice"}, {Kind::tool, "tool"}};
    for (const auto& [kind, raw] : rows) {
        EXPECT_EQ(NativeAssistant::kindFromRawValue(raw), kind) << raw;
        EXPECT_EQ(NativeAssistant::rawValue(kind), raw);
    }
    // Matching is by whole text and case: a capital, an empty text, a trailing space or a mere
    // prefix gives nullopt, not a nearest or default kind.
    for (std::string_view other : {"Role", "", "lesson ", "les"})
        EXPECT_EQ(NativeAssistant::kindFromRawValue(other), std::nullopt) << other;

    EXPECT_EQ(std::hash<Kind>{}(Kind::voice), std::hash<std::string_view>{}("voice")) << "a kind hashes by its raw text";
    // Role is listed twice and collapses into one element, so three entries leave a size of 2.
    const std::unordered_set<Kind> kinds{Kind::role, Kind::tool, Kind::role};
    EXPECT_EQ(kinds.size(), 2u);
}

TEST(NativeAssistantIdentity, KindAndSourceMakeTheIdentifierWhateverTheData)
{
    const NativeAssistant lesson{"L1", Kind::lesson, {{"titel", AnyValue("Breuken")}}};
    const NativeAssistant sameLesson{"L1", Kind::lesson, {{"titel", AnyValue("Andere titel")}}};
    EXPECT_EQ(lesson.id(), "lesson:L1");
    EXPECT_EQ(lesson.id(), sameLesson.id());
    // The kind prefix keeps equal sources apart: "role:a1" against "assistant:a1". The parentheses
    // around each braced object stop the macro from splitting its arguments at the inner commas.
    EXPECT_NE((NativeAssistant{"a1", Kind::role, {}}).id(), (NativeAssistant{"a1", Kind::assistant, {}}).id());
    // No kind's raw text contains a colon, so the first one still marks where the source begins.
    EXPECT_EQ((NativeAssistant{"x:y", Kind::tool, {}}).id(), "tool:x:y") << "a colon in the source identifier is kept";
}

} // namespace
} // namespace Korvane
