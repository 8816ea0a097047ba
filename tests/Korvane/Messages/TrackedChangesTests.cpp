/*
 * Pins how two versions of a text are cut into tokens, compared, and returned as runs marked kept,
 * removed or inserted. Fixed tables cover the plain cases and those where several shortest scripts
 * tie. Random texts are then checked in two ways: against a reference search written here,
 * greedyScript, and by rebuilding both texts from the runs. The last tests cover the step from
 * markup to rendered text and the choice of the version to show.
 */
#include "Korvane/Messages/TrackedChanges.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace Korvane {

// Converts the text to a standard string and the mark to its number so that a failure is readable.
void PrintTo(const TrackedChanges::Run& run, std::ostream* os)
{
    *os << "{\"" << run.text.toStdString() << "\", " << int(run.mark) << "}";
}

namespace {

using R = TrackedChanges::Run;
using M = TrackedChanges::Mark;

TEST(TrackedChangesTest, CutsTokensAtWhiteSpaceBoundaries)
{
    // Runs of white space and runs of other characters alternate, and none is dropped, so joining
    // the tokens gives the text back. In the last case the e with a separate combining accent
    // stays inside its word.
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
    // Neighbouring tokens with the same mark are joined into one run. For "a b c" to "a c" the
    // first space is kept and the second goes with b, which gives "a ", then "b " removed, then
    // "c".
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

// Where several edit scripts are equally short, the one chosen stays the same from release to release,
// so a pair of versions is always marked alike.
TEST(TrackedChangesTest, ChoosesTheSameScriptAmongEquallyShortOnes)
{
    struct Case {
        QString earlier;
        QString later;
        QList<R> expected;
    };
    // The first row shows a tie. Keeping only b costs four edits: remove "a" and the space, then
    // insert a space and "a". Keeping only the space also costs four: swap a for b, then b for a.
    // The expected runs fix the first choice.
    const Case cases[] = {
        {"a b", "b a", {{"a ", M::removed}, {"b", M::kept}, {" a", M::inserted}}},
        {"a b c",
         "c b a",
         {{"a", M::removed}, {"c", M::inserted}, {" b ", M::kept}, {"c", M::removed}, {"a", M::inserted}}},
        {"x x y",
         "y x x",
         {{"x", M::removed}, {"y", M::inserted}, {" x ", M::kept}, {"y", M::removed}, {"x", M::inserted}}},
        {"the cat sat on the mat",
         "the mat sat on the cat",
         {{"the ", M::kept},
          {"cat", M::removed},
          {"mat", M::inserted},
          {" sat on the ", M::kept},
          {"mat", M::removed},
          {"cat", M::inserted}}},
        {"one two three",
         "four five six",
         {{"one", M::removed},
          {"four", M::inserted},
          {" ", M::kept},
          {"two", M::removed},
          {"five", M::inserted},
          {" ", M::kept},
          {"three", M::removed},
          {"six", M::inserted}}},
        {"a  b", "a b", {{"a", M::kept}, {"  ", M::removed}, {" ", M::inserted}, {"b", M::kept}}},
        {"a b a b", "b a b a", {{"a ", M::removed}, {"b a b", M::kept}, {" a", M::inserted}}},
        {"alpha beta gamma delta",
         "beta alpha delta gamma",
         {{"alpha ", M::removed},
          {"beta ", M::kept},
          {"gamma", M::removed},
          {"alpha", M::inserted},
          {" delta", M::kept},
          {" gamma", M::inserted}}},
        {"x", "y", {{"x", M::removed}, {"y", M::inserted}}},
        {"a b c d e",
         "a c b e d",
         {{"a ", M::kept},
          {"b ", M::removed},
          {"c ", M::kept},
          {"d", M::removed},
          {"b", M::inserted},
          {" e", M::kept},
          {" d", M::inserted}}},
        {"line one\nline two",
         "line two\nline one",
         {{"line ", M::kept},
          {"one", M::removed},
          {"two", M::inserted},
          {"\nline ", M::kept},
          {"two", M::removed},
          {"one", M::inserted}}},
        {" a", "a ", {{" ", M::removed}, {"a", M::kept}, {" ", M::inserted}}},
        {"a a a", "a", {{"a", M::kept}, {" a a", M::removed}}},
        {"b", "a b a", {{"a ", M::inserted}, {"b", M::kept}, {" a", M::inserted}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackedChanges::runsOfPlainText(c.earlier, c.later), c.expected)
            << c.earlier.toStdString() << " -> " << c.later.toStdString();
}

// The shortest edit script as the greedy search finds it, every round of the search kept and walked
// back from the end: the choice among equally short scripts the marks must keep.
std::pair<std::set<qsizetype>, std::set<qsizetype>> greedyScript(const QStringList& a, const QStringList& b)
{
    // A diagonal k is the position in a minus the position in b, so it can be negative. The offset
    // shifts it to a valid index: the lowest neighbour read, -(n + m) - 1, lands on 0, and the
    // highest, n + m + 1, on the last of the 2(n + m) + 3 slots.
    const qsizetype n = a.size(), m = b.size(), offset = n + m + 1;
    // Each slot holds the furthest position in a reached so far on its diagonal. The zeros let
    // round 0 start at the beginning of both texts without a special case.
    std::vector<qsizetype> v(size_t(2 * (n + m) + 3), 0);
    std::vector<std::vector<qsizetype>> rounds;
    // True means the step comes from diagonal k + 1 and inserts a token of b; false means it comes
    // from k - 1 and removes a token of a. The outermost diagonals have one neighbour to come
    // from. The comparison is strict, so on equal reach the removal wins, and this decides which
    // of the tied scripts is found.
    const auto fromBelow = [](const std::vector<qsizetype>& row, qsizetype offset, qsizetype k, qsizetype d) {
        return k == -d || (k != d && row[size_t(offset + k - 1)] < row[size_t(offset + k + 1)]);
    };
    // Round d tries scripts of exactly d edits, so the first one to reach the end is a shortest.
    // Replacing everything takes n + m edits, which bounds the loop.
    for (qsizetype d = 0;; ++d) {
        // Copied before the round changes it, so rounds[d] is the state after d - 1 edits, the one
        // the walk back has to read. Updating v in place is fine, because a round writes diagonals
        // of the same parity as d and reads those of the other.
        rounds.push_back(v);
        bool found = false;
        for (qsizetype k = -d; k <= d && !found; k += 2) {
            qsizetype x = fromBelow(v, offset, k, d) ? v[size_t(offset + k + 1)] : v[size_t(offset + k - 1)] + 1;
            // Equal tokens cost nothing, so the path slides along them as far as it can; x - k is
            // the position in b.
            while (x < n && x - k < m && a[x] == b[x - k])
                ++x;
            v[size_t(offset + k)] = x;
            found = x >= n && x - k >= m;
        }
        if (found) break;
    }
    std::set<qsizetype> removed, inserted;
    // Starts on the diagonal where both texts end and undoes one edit per round, asking fromBelow
    // the same question on the same row as the search did. Round 0 holds no edit, so the walk
    // stops before it. Kept tokens are not recorded: they are those in neither set.
    for (qsizetype d = qsizetype(rounds.size()) - 1, k = n - m; d > 0; --d) {
        const std::vector<qsizetype>& row = rounds[size_t(d)];
        const bool below = fromBelow(row, offset, k, d);
        const qsizetype previousK = below ? k + 1 : k - 1;
        const qsizetype previousX = row[size_t(offset + previousK)];
        if (below)
            inserted.insert(previousX - previousK);
        else
            removed.insert(previousX);
        k = previousK;
    }
    return {removed, inserted};
}

// Texts of few distinct words, so that many scripts tie, give the marks of that search's script.
TEST(TrackedChangesTest, MarksTheGreedySearchsScriptOnTiedTexts)
{
    // Drawn pieces may touch, as "a" and "b" making the word "ab", or two spaces joining a single
    // one. The tokens are therefore taken from diffTokens and not from the list of draws.
    const QStringList words{"a", "b", "c", " ", "  "};
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // reported round can be reproduced.
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        auto make = [&] {
            QString text;
            const int count = std::uniform_int_distribution<int>(0, 40)(random);
            for (int i = 0; i < count; ++i)
                text += words[std::uniform_int_distribution<qsizetype>(0, words.size() - 1)(random)];
            return text;
        };
        const QString earlier = make();
        const QString later = make();
        const QStringList a = TrackedChanges::diffTokens(earlier);
        const QStringList b = TrackedChanges::diffTokens(later);
        const auto [removed, inserted] = greedyScript(a, b);
        QList<R> expected;
        // Joins equal marks in the same way as the runs under test, or the lists would differ in
        // their cuts alone.
        const auto append = [&expected](const QString& token, M mark) {
            if (!expected.isEmpty() && expected.last().mark == mark)
                expected.last().text += token;
            else
                expected.append({token, mark});
        };
        // Removals at j are written before anything of b, which puts removed ahead of inserted.
        // For "a b" to "b a", tokens 0 and 1 of a are removed, b is kept, then tokens 1 and 2 of b
        // are inserted.
        for (qsizetype j = 0, k = 0;;) {
            while (j < a.size() && removed.contains(j))
                append(a[j++], M::removed);
            // Checked after the removals, so that tokens removed at the very end of a are still
            // written.
            if (k >= b.size()) break;
            if (inserted.contains(k)) {
                append(b[k++], M::inserted);
                continue;
            }
            append(b[k++], M::kept);
            // A kept token stands in both texts, so both positions move on.
            ++j;
        }
        ASSERT_EQ(TrackedChanges::runsOfPlainText(earlier, later), expected)
            << round << ": " << earlier.toStdString() << " -> " << later.toStdString();
    }
}

// Whatever the texts, the kept and inserted runs spell the later text and the kept and removed
// runs the earlier one, and no edit script is longer than replacing everything.
TEST(TrackedChangesTest, RunsRebuildBothTexts)
{
    // Includes a line break and a non-ASCII letter, so that both have to survive the cutting and
    // joining.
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
    // The emphasis marks disappear before the comparison, so a change of formatting alone gives
    // one kept run.
    EXPECT_EQ(TrackedChanges::runs("**Plan** for *today*", "Plan for today"), (QList<R>{{"Plan for today", M::kept}}));
}

TEST(TrackedChangesTest, ChoosesTheShownVersion)
{
    // No versions means no index. Without a choice the newest position is taken, 2 of 3, and a
    // choice past the end, such as 7, falls back to that same last one.
    EXPECT_EQ(TrackedChanges::currentIndex(std::nullopt, 0), std::nullopt);
    EXPECT_EQ(TrackedChanges::currentIndex(std::nullopt, 3), 2);
    EXPECT_EQ(TrackedChanges::currentIndex(1, 3), 1);
    EXPECT_EQ(TrackedChanges::currentIndex(7, 3), 2);
}

} // namespace
} // namespace Korvane
