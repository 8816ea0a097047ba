#include "ToolsFiles/TextDiff.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

using namespace ToolsFiles;

namespace {

using Counts = std::pair<std::int64_t, std::int64_t>;

// A monotonic clock that moves on by `step` every time it is read, so a search's deadline passes
// after a known number of edit lengths without any waiting.
class SteppingClock final : public DesktopCore::Clock {
public:
    explicit SteppingClock(Duration step) : step_(step) {}
    WallTime wallNow() const override { return WallTime{}; }
    MonotonicTime monotonicNow() const override
    {
        now_ += step_;
        return now_;
    }
    bool sleepUntil(MonotonicTime, const DesktopCore::CancellationToken&) const override { return true; }

private:
    Duration step_;
    mutable MonotonicTime now_{};
};

std::vector<DiffHunk> hunksOf(std::string_view a, std::string_view b)
{
    auto result = TextDiff::hunks(a, b, TextDiff::contextLines);
    EXPECT_TRUE(result.has_value());
    return result.value_or(std::vector<DiffHunk>{});
}

std::string numbered(int from, int to, std::string_view changedAt = {}, int changed = -1)
{
    std::string text;
    for (int line = from; line <= to; ++line)
        text += (line == changed ? std::string(changedAt) : "line " + std::to_string(line)) + "\n";
    return text;
}

// Applies the hunks at their exact places; none when a context or removed line does not match.
std::optional<std::string> applyExactly(std::string_view old, const std::vector<TextDiff::ByteHunk>& hunks)
{
    const auto lines = TextDiff::splitLines(old);
    std::string out;
    std::size_t next = 0;
    for (const auto& hunk : hunks) {
        const auto start = static_cast<std::size_t>(hunk.oldLines == 0 ? hunk.oldStart : hunk.oldStart - 1);
        while (next < start && next < lines.size())
            out += lines[next++];
        for (std::size_t at = 0; at < hunk.lines.size(); ++at) {
            const auto& line = hunk.lines[at];
            if (line.starts_with('\\')) continue;
            const bool lastWithoutNewline = at + 1 < hunk.lines.size() && hunk.lines[at + 1].starts_with('\\');
            const std::string content = line.substr(1) + (lastWithoutNewline ? "" : "\n");
            if (line.front() == '+') {
                out += content;
                continue;
            }
            if (next >= lines.size() || lines[next] != content) return std::nullopt;
            if (line.front() == ' ') out += content;
            ++next;
        }
    }
    while (next < lines.size())
        out += lines[next++];
    return out;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string run(const std::string& command)
{
    std::string output;
    const std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (const auto got = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        output.append(buffer.data(), got);
    return output;
}

// The hunks of git's unified diff: header numbers and lines, in the review's form.
std::vector<TextDiff::ByteHunk> gitHunks(const std::string& patch)
{
    std::vector<TextDiff::ByteHunk> hunks;
    const std::regex header(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@.*$)");
    std::istringstream in(patch);
    std::string line;
    bool inHunk = false;
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_match(line, match, header)) {
            hunks.push_back({std::stoll(match[1]), match[2].matched ? std::stoll(match[2]) : 1, std::stoll(match[3]),
                             match[4].matched ? std::stoll(match[4]) : 1, {}});
            inHunk = true;
            continue;
        }
        if (inHunk && !line.empty() && (line[0] == ' ' || line[0] == '+' || line[0] == '-' || line[0] == '\\'))
            hunks.back().lines.push_back(line);
        else if (inHunk && line.empty())
            hunks.back().lines.push_back(" ");
    }
    return hunks;
}

TEST(TextDiff, HunksFollowTheUnifiedConvention)
{
    struct Case {
        const char* name;
        std::string old;
        std::string updated;
        std::vector<DiffHunk> expected;
    };
    const std::vector<Case> cases = {
        {"two empty texts", "", "", {}},
        {"equal texts", "a\nb\n", "a\nb\n", {}},
        {"into an empty file", "", "a\nb\n", {{1, 0, 1, 2, {"+a", "+b"}}}},
        {"everything removed", "a\nb\n", "", {{1, 2, 1, 0, {"-a", "-b"}}}},
        {"a final newline added", "a", "a\n", {{1, 1, 1, 1, {"-a", "\\ No newline at end of file", "+a"}}}},
        {"a last line without newline changed", "a\nb", "a\nc",
         {{1, 2, 1, 2, {" a", "-b", "\\ No newline at end of file", "+c", "\\ No newline at end of file"}}}},
        // The path that removed "a" has gone further in the old text than the one that added "x":
        // the addition is taken from there.
        {"two lines swapped", "a\nx\n", "x\na\n", {{1, 2, 1, 2, {"-a", " x", "+a"}}}},
        {"CRLF against LF: every line differs", "a\r\nb\r\n", "a\nb\n",
         {{1, 2, 1, 2, {"-a\r", "-b\r", "+a", "+b"}}}},
        {"a change on the first line has no leading context", numbered(1, 8), numbered(1, 8, "first", 1),
         {{1, 4, 1, 4, {"-line 1", "+first", " line 2", " line 3", " line 4"}}}},
        {"a change on the last line has no trailing context", numbered(1, 8), numbered(1, 8, "last", 8),
         {{5, 4, 5, 4, {" line 5", " line 6", " line 7", "-line 8", "+last"}}}},
        {"changes 6 lines apart share a hunk", numbered(1, 9), [] {
             auto text = numbered(1, 9, "x", 1);
             return text.replace(text.rfind("line 8"), 6, "y");
         }(),
         {{1, 9, 1, 9, {"-line 1", "+x", " line 2", " line 3", " line 4", " line 5", " line 6", " line 7", "-line 8",
                        "+y", " line 9"}}}},
        {"changes 7 lines apart make two hunks", numbered(1, 10), [] {
             auto text = numbered(1, 10, "x", 1);
             return text.replace(text.rfind("line 9"), 6, "y");
         }(),
         {{1, 4, 1, 4, {"-line 1", "+x", " line 2", " line 3", " line 4"}},
          {6, 5, 6, 5, {" line 6", " line 7", " line 8", "-line 9", "+y", " line 10"}}}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(hunksOf(test.old, test.updated), test.expected) << test.name;
}

TEST(TextDiff, HunksAndReferencesReadBackWhatTheyWriteAndRefuseWhatIsNotOne)
{
    using DesktopCore::JSONValue;
    const auto written = hunksOf("a\nb\nc\n", "a\nB\nc\nd");
    ASSERT_EQ(written.size(), 1u);
    const DiffHunk& hunk = written.front();
    const HunkReference reference{0, hunk.oldStart, hunk.oldLines, hunk.newStart, hunk.newLines};
    EXPECT_EQ(DiffHunk::fromJSON(hunk.toJSON()), hunk);
    EXPECT_EQ(HunkReference::fromJSON(reference.toJSON()), reference);
    EXPECT_EQ(reference.toJSON().objectValue()->size(), 5u);
    EXPECT_EQ(std::hash<DiffHunk>{}(*DiffHunk::fromJSON(hunk.toJSON())), std::hash<DiffHunk>{}(hunk));
    EXPECT_EQ(std::hash<HunkReference>{}(*HunkReference::fromJSON(reference.toJSON())), std::hash<HunkReference>{}(reference));
    // Each field counts: a hunk one line longer, a reference to the next hunk.
    DiffHunk longer = hunk;
    longer.lines.push_back("+e");
    EXPECT_NE(std::hash<DiffHunk>{}(longer), std::hash<DiffHunk>{}(hunk));
    EXPECT_NE(std::hash<HunkReference>{}(HunkReference{1, hunk.oldStart, hunk.oldLines, hunk.newStart, hunk.newLines}),
              std::hash<HunkReference>{}(reference));

    const std::vector<std::string> badHunks{
        R"([])",
        R"({"oldLines":1,"newStart":1,"newLines":1,"lines":[]})",
        R"({"oldStart":"1","oldLines":1,"newStart":1,"newLines":1,"lines":[]})",
        R"({"oldStart":1.5,"oldLines":1,"newStart":1,"newLines":1,"lines":[]})",
        R"({"oldStart":1,"oldLines":1,"newStart":1,"newLines":1,"lines":[" a",2]})",
        R"({"oldStart":1,"oldLines":1,"newStart":1,"newLines":1})",
    };
    for (const auto& text : badHunks)
        EXPECT_FALSE(DiffHunk::fromJSON(*JSONValue::parse(text))) << text;
    const std::vector<std::string> badReferences{
        R"("0")",
        R"({"oldStart":1,"oldLines":1,"newStart":1,"newLines":1})",
        R"({"index":null,"oldStart":1,"oldLines":1,"newStart":1,"newLines":1})",
        R"({"index":0,"oldStart":1,"oldLines":true,"newStart":1,"newLines":1})",
    };
    for (const auto& text : badReferences)
        EXPECT_FALSE(HunkReference::fromJSON(*JSONValue::parse(text))) << text;
}

TEST(TextDiff, ComponentsAndCounts)
{
    const auto oldLines = TextDiff::splitLines("a\n");
    const auto newLines = TextDiff::splitLines("b\n");
    const auto components = TextDiff::diffLines(oldLines, newLines);
    ASSERT_TRUE(components);
    ASSERT_EQ(components->size(), 2u);
    EXPECT_TRUE((*components)[0].removed);
    EXPECT_EQ((*components)[0].lines, std::vector<std::string_view>{"a\n"});
    EXPECT_TRUE((*components)[1].added);

    EXPECT_EQ(TextDiff::lineCounts("", ""), (Counts{0, 0}));
    EXPECT_EQ(TextDiff::lineCounts("a\nb\nc\n", "a\nB\nc\nd\n"), (Counts{2, 1}));
    EXPECT_EQ(TextDiff::splitLines("a\r\nb"), (std::vector<std::string_view>{"a\r\n", "b"}));
    EXPECT_TRUE(TextDiff::splitLines("").empty());
}

TEST(TextDiff, ATenMegabyteFileWithOneChangeGivesOneHunk)
{
    std::string old;
    old.reserve(10'500'000);
    int lines = 0;
    while (old.size() < 10'000'000)
        old += "line number " + std::to_string(++lines) + " of a large generated file\n";
    std::string updated = old;
    const std::string needle = "line number 100000 of";
    updated.replace(updated.find(needle), needle.size(), "LINE NUMBER 100000 of");
    const auto result = TextDiff::byteHunks(old, updated, TextDiff::contextLines);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].oldStart, 99997);
    EXPECT_EQ((*result)[0].oldLines, 7);
    EXPECT_EQ((*result)[0].newLines, 7);
    EXPECT_EQ((*result)[0].lines[3], "-line number 100000 of a large generated file");
    EXPECT_EQ((*result)[0].lines[4], "+LINE NUMBER 100000 of a large generated file");
}

TEST(TextDiff, GivesUpWhenTheTimeLimitPasses)
{
    // The same 20 lines in opposite orders: every line is on both sides, so only a long search
    // finds the script.
    std::string old;
    std::string updated;
    for (int line = 0; line < 400; ++line) {
        old += "line " + std::to_string(line % 20) + "\n";
        updated += "line " + std::to_string(19 - line % 20) + "\n";
    }
    // Every read of the clock moves it 1 ms: the 10 ms limit passes after ten edit lengths.
    const SteppingClock clock(std::chrono::milliseconds(1));
    const auto limit = TextDiff::Limit::of(TextDiff::countTimeLimit, clock);
    EXPECT_FALSE(TextDiff::lineCounts(old, updated, limit));
    EXPECT_FALSE(TextDiff::hunks(old, updated, 3, limit));
    // A small change ends within the limit on the same clock; without a limit the large one ends too.
    EXPECT_TRUE(TextDiff::lineCounts("a\nb\n", "a\nc\n", limit));
    const auto counts = TextDiff::lineCounts(old, updated);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->first, counts->second);
    EXPECT_GT(counts->first, 200);

    // The limit bounds the search by time, not by how alike the lines are: 400 lines that differ
    // everywhere take 800 edit lengths, past the limit on this clock; without a limit they end.
    std::string olds;
    std::string news;
    for (int line = 0; line < 400; ++line) {
        olds += "old " + std::to_string(line) + "\n";
        news += "new " + std::to_string(line) + "\n";
    }
    EXPECT_FALSE(TextDiff::lineCounts(olds, news, limit));
    EXPECT_EQ(TextDiff::lineCounts(olds, news), (Counts{400, 400}));
}

// The length of a shortest edit script, by the textbook table.
std::int64_t shortestScript(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    std::vector<std::vector<std::int64_t>> common(a.size() + 1, std::vector<std::int64_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    return static_cast<std::int64_t>(a.size() + b.size()) - 2 * common[0][0];
}

// Random texts over few distinct lines (so most lines match somewhere) with or without a final
// newline: the hunks always turn the old text into the new one, and the script is a shortest one.
TEST(TextDiff, RandomPairsGiveShortestPatchesThatApply)
{
    std::mt19937 random(7);
    const auto text = [&](int lines, int alphabet) {
        std::string made;
        std::uniform_int_distribution<int> pick(0, alphabet - 1);
        for (int line = 0; line < lines; ++line)
            made += "l" + std::to_string(pick(random)) + "\n";
        if (!made.empty() && random() % 4 == 0) made.pop_back();
        return made;
    };
    // Alphabets of 2 to 40 lines and sizes up to 120: many equal lines, some unique ones.
    for (int round = 0; round < 3000; ++round) {
        std::uniform_int_distribution<int> size(0, round < 2000 ? 30 : 120);
        const int alphabet = 2 + static_cast<int>(random() % 39);
        std::string old = text(size(random), alphabet);
        // Half the pairs are edits of the old text, so long common runs occur too.
        std::string updated;
        if (round % 2 == 0) {
            updated = text(size(random), alphabet);
        } else {
            for (const auto line : TextDiff::splitLines(old)) {
                const auto roll = random() % 10;
                if (roll == 0) continue;
                if (roll == 1) updated += text(1 + static_cast<int>(random() % 3), alphabet + 5);
                updated += line;
            }
        }
        const auto hunks = TextDiff::byteHunks(old, updated, 1 + static_cast<std::int64_t>(random() % 3));
        ASSERT_TRUE(hunks);
        ASSERT_EQ(applyExactly(old, *hunks), updated) << "old:\n" << old << "\nnew:\n" << updated;
        const auto counts = TextDiff::lineCounts(old, updated);
        ASSERT_TRUE(counts);
        EXPECT_EQ(counts->first + counts->second, shortestScript(TextDiff::splitLines(old), TextDiff::splitLines(updated)))
            << "old:\n" << old << "\nnew:\n" << updated;
    }
}

// Long texts of few distinct lines need many edit lengths; without a time limit the search still
// ends with a patch that applies and is a shortest one.
TEST(TextDiff, CostlyPairsStillGiveAPatchThatApplies)
{
    std::mt19937 random(11);
    const auto text = [&](int lines) {
        std::string made;
        for (int line = 0; line < lines; ++line)
            made += "l" + std::to_string(random() % 6) + "\n";
        return made;
    };
    for (int round = 0; round < 3; ++round) {
        const std::string old = text(3000);
        const std::string updated = text(2500);
        const auto hunks = TextDiff::byteHunks(old, updated, TextDiff::contextLines);
        ASSERT_TRUE(hunks);
        EXPECT_EQ(applyExactly(old, *hunks), updated);
        const auto counts = TextDiff::lineCounts(old, updated);
        ASSERT_TRUE(counts);
        const auto shortest = shortestScript(TextDiff::splitLines(old), TextDiff::splitLines(updated));
        EXPECT_EQ(counts->first + counts->second, shortest);
    }
}

TEST(TextDiff, RevertsOneHunkWhereItNowStands)
{
    const std::string before = numbered(1, 20);
    std::string after = numbered(1, 20, "changed 5", 5);
    after.replace(after.find("line 15"), 7, "changed 15");
    const auto list = TextDiff::hunks(before, after, 3);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    const auto reference = [&](std::int64_t index) {
        const auto& hunk = (*list)[static_cast<std::size_t>(index)];
        return HunkReference{index, hunk.oldStart, hunk.oldLines, hunk.newStart, hunk.newLines};
    };

    // In place: only the second change goes.
    auto reverted = TextDiff::revertHunk(after, before, after, reference(1));
    ASSERT_TRUE(reverted);
    EXPECT_EQ(*reverted, numbered(1, 20, "changed 5", 5));

    // Two lines added above since: the hunk is found two lines lower.
    const std::string moved = "extra 1\nextra 2\n" + after;
    reverted = TextDiff::revertHunk(moved, before, after, reference(0));
    ASSERT_TRUE(reverted);
    EXPECT_EQ(*reverted, "extra 1\nextra 2\n" + [&] {
        auto text = numbered(1, 20);
        return text.replace(text.find("line 15"), 7, "changed 15");
    }());

    // Stale numbers, an index out of range, or edited removed lines: nothing to revert.
    auto stale = reference(0);
    ++stale.newLines;
    EXPECT_FALSE(TextDiff::revertHunk(after, before, after, stale));
    EXPECT_FALSE(TextDiff::revertHunk(after, before, after, HunkReference{2, 1, 1, 1, 1}));
    std::string edited = after;
    edited.replace(edited.find("changed 5"), 9, "edited 5");
    EXPECT_FALSE(TextDiff::revertHunk(edited, before, after, reference(0)));
}

TEST(TextDiff, ApplyPrefersTheLaterPlaceAtEqualDistance)
{
    // The context "x" fits one line lower and one line higher than its own place: the lower wins.
    const std::string text = "x\nq\nx\n";
    const auto applied = TextDiff::applyHunk(text, 2, 1, {"-x", "+y"});
    ASSERT_TRUE(applied);
    EXPECT_EQ(*applied, "x\nq\ny\n");
    EXPECT_FALSE(TextDiff::applyHunk("a\n", 1, 1, {"-b", "+c"}));
    // The end-of-file state must match: adding a final newline needs a text without one.
    EXPECT_EQ(TextDiff::applyHunk("a", 1, 1, {"-a", "\\ No newline at end of file", "+a"}), "a\n");
    EXPECT_FALSE(TextDiff::applyHunk("a\n", 1, 1, {"-a", "\\ No newline at end of file", "+a"}));
}

// The repository's own history: every pair gives a patch that turns the old file into the new one,
// with git's line counts, and the same hunks as git wherever git's script is also the one a
// removal-first greedy search finds.
TEST(TextDiff, AgreesWithGitOnTheRepositoryHistory)
{
    const std::filesystem::path corpus = std::filesystem::path(std::getenv("KORVANE_TEST_DATA") ? std::getenv("KORVANE_TEST_DATA") : "tests/data") / "TextDiff";
    if (run("git --version").empty()) GTEST_SKIP() << "git is not installed";
    int pairs = 0;
    int identical = 0;
    for (int number = 1;; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d", number);
        const auto oldPath = corpus / (std::string(name) + ".old");
        const auto newPath = corpus / (std::string(name) + ".new");
        if (!std::filesystem::exists(oldPath)) break;
        ++pairs;
        const auto old = readFile(oldPath);
        const auto updated = readFile(newPath);
        const auto ours = TextDiff::byteHunks(old, updated, TextDiff::contextLines);
        ASSERT_TRUE(ours) << name;
        EXPECT_EQ(applyExactly(old, *ours), updated) << name << ": our patch does not apply";

        const auto numstat = run("git diff --no-index --numstat -- '" + oldPath.string() + "' '" + newPath.string() + "'");
        std::int64_t gitAdded = -1;
        std::int64_t gitRemoved = -1;
        std::istringstream(numstat) >> gitAdded >> gitRemoved;
        const auto counts = TextDiff::lineCounts(old, updated);
        ASSERT_TRUE(counts);
        EXPECT_EQ(counts->first, gitAdded) << name;
        EXPECT_EQ(counts->second, gitRemoved) << name;

        const auto theirs = gitHunks(run("git diff --no-index --no-color --diff-algorithm=myers -U3 -- '" +
                                         oldPath.string() + "' '" + newPath.string() + "'"));
        EXPECT_EQ(applyExactly(old, theirs), updated) << name << ": git's patch read wrongly";
        if (theirs == *ours) ++identical;
    }
    EXPECT_GE(pairs, 40);
    // Both searches are minimal; they differ only where several scripts cost the same.
    EXPECT_GE(identical * 10, pairs * 9) << identical << " of " << pairs << " identical";
}

} // namespace
