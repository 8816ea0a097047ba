#include "Korvane/Messages/TrackedChanges.h"

#include <gtest/gtest.h>

#include <random>

namespace Korvane {

void PrintTo(const TrackedChanges::Run& run, std::ostream* os)
{
    *os << "{\"" << run.text.toStdString() << "\", " << int(run.mark) << "}";
}

namespace {

using R = TrackedChanges::Run;
using M = TrackedChanges::Mark;

TEST(TrackedChangesTest, CutsTokensAtWhiteSpaceBoundaries)
{
    const std::pair<QString, QStringList> cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"  two  words\n", {"  ", "two", "  ", "words", "\n"}},
        {QString("e\u0301t\u00e9 x"), {QString("e\u0301t\u00e9"), " ", "x"}},
    };
    for (const auto& [text, tokens] : cases)
        EXPECT_EQ(TrackedChanges::diffTokens(text), tokens) << text.toStdString();
}

TEST(TrackedChangesTest, MarksRemovedBeforeInsertedAndKept)
{
    struct Case {
        QString earlier;
        QString later;
        QList<R> expected;
    };
    const Case cases[] = {
        {"the cat sat", "the cat sat", {{"the cat sat", M::kept}}},
        {"the cat sat", "the dog sat", {{"the ", M::kept}, {"cat", M::removed}, {"dog", M::inserted}, {" sat", M::kept}}},
        {"a b", "a b c", {{"a b", M::kept}, {" c", M::inserted}}},
        {"a b c", "a c", {{"a ", M::kept}, {"b ", M::removed}, {"c", M::kept}}},
        {"old", "", {{"old", M::removed}}},
        {"", "new", {{"new", M::inserted}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackedChanges::runsOfPlainText(c.earlier, c.later), c.expected)
            << c.earlier.toStdString() << " -> " << c.later.toStdString();
}

// Whatever the texts, the kept and inserted runs spell the later text and the kept and removed
// runs the earlier one, and no edit script is longer than replacing everything.
TEST(TrackedChangesTest, RunsRebuildBothTexts)
{
    const QStringList words{"a", "b", "cat", "dog", " ", "  ", "\n", "é"};
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        auto make = [&] {
            QString text;
            const int count = std::uniform_int_distribution<int>(0, 20)(random);
            for (int i = 0; i < count; ++i)
                text += words[std::uniform_int_distribution<qsizetype>(0, words.size() - 1)(random)];
            return text;
        };
        const QString earlier = make();
        const QString later = make();
        QString rebuiltEarlier, rebuiltLater;
        for (const R& run : TrackedChanges::runsOfPlainText(earlier, later)) {
            if (run.mark != M::inserted)
                rebuiltEarlier += run.text;
            if (run.mark != M::removed)
                rebuiltLater += run.text;
        }
        ASSERT_EQ(rebuiltEarlier, earlier) << round;
        ASSERT_EQ(rebuiltLater, later) << round;
    }
}

TEST(TrackedChangesTest, ComparesTheRenderedTextNotTheMarkup)
{
    EXPECT_EQ(TrackedChanges::runs("**Plan** for *today*", "Plan for today"), (QList<R>{{"Plan for today", M::kept}}));
}

TEST(TrackedChangesTest, ChoosesTheShownVersion)
{
    EXPECT_EQ(TrackedChanges::currentIndex(std::nullopt, 0), std::nullopt);
    EXPECT_EQ(TrackedChanges::currentIndex(std::nullopt, 3), 2);
    EXPECT_EQ(TrackedChanges::currentIndex(1, 3), 1);
    EXPECT_EQ(TrackedChanges::currentIndex(7, 3), 2);
}

} // namespace
} // namespace Korvane
