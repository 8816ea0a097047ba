/*
 * Checks the path and pattern rules of the file tools: splitting a path into workspace components,
 * holding real paths inside a root folder, turning globs into regular expressions, and loose
 * matching on folded text. Tables drive most tests, and the input is streamed into each
 * expectation so that a failing row names itself. The RootPolicy test works on real files and
 * links in a temporary folder, while the others compute on strings. The last test uses looseFold
 * on a whole line as the reference for FileBackend::lineMatches.
 */
#include "ToolsFiles/FileBackend.h"
#include "ToolsFiles/GlobPattern.h"
#include "ToolsFiles/RootPolicy.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace ToolsFiles;

namespace {

// Flattens both kinds of PathError into one string. The "missing:" prefix keeps a path that does
// not exist apart from one that is refused, which matters where two rows differ in just that.
std::string failureText(const PathError& error)
{
    if (const auto* missing = std::get_if<PathNotFound>(&error)) return "missing:" + missing->path;
    return std::get<DesktopAgent::ToolFailure>(error).message;
}

TEST(WorkspaceComponents, AcceptsVirtualAndRootPathsAndRefusesEscapes)
{
    struct Case {
        std::string path;
        std::vector<std::string> roots;
        // The alternative held here picks the branch below: a vector means success with these
        // components, a string_view means refusal with this message.
        std::variant<std::vector<std::string>, std::string_view> expected;
    };
    // Empty and "." parts drop out, so "/a/./b//c/" gives a, b, c, while "..b" is an ordinary
    // name. A root is stripped at a component boundary: with root /Users/u/proj,
    // "/Users/u/project/x" keeps all four parts.
    const std::vector<Case> cases{
        {"/a/./b//c/", {}, std::vector<std::string>{"a", "b", "c"}},
        {"/", {}, std::vector<std::string>{}},
        {"/a/..b", {}, std::vector<std::string>{"a", "..b"}},
        {"/Users/u/proj/src/x.py", {"/Users/u/proj"}, std::vector<std::string>{"src", "x.py"}},
        {"/Users/u/proj", {"/Users/u/proj"}, std::vector<std::string>{}},
        {"/Users/u/project/x", {"/Users/u/proj"}, std::vector<std::string>{"Users", "u", "project", "x"}},
        {"", {}, PathMessages::notAbsolute},
        {"a/b", {}, PathMessages::notAbsolute},
        {"/a\\b", {}, PathMessages::notAbsolute},
        {"/a\tb", {}, PathMessages::notAbsolute},
        {"/a\nb", {}, PathMessages::notAbsolute},
        {"/a/../b", {}, PathMessages::mustStayInside},
        {"/~/b", {}, PathMessages::mustStayInside},
    };
    for (const auto& c : cases) {
        const auto result = workspaceComponents(c.path, c.roots);
        if (const auto* components = std::get_if<std::vector<std::string>>(&c.expected)) {
            ASSERT_TRUE(result) << c.path;
            EXPECT_EQ(*result, *components) << c.path;
        } else {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error().message, std::get<std::string_view>(c.expected)) << c.path;
        }
    }
}

TEST(RootPolicy, KeepsRealPathsInsideTheFolder)
{
    TestSupport::TemporaryFolder temporary;
    const std::string work = temporary.folder("work");
    const std::string outside = temporary.folder("outside");
    std::filesystem::create_directory(work + "/a");
    // This link sits inside the folder by name but leads out of it, so a check on the spelling of
    // a path alone would accept what lies behind it.
    std::filesystem::create_directory_symlink(outside, work + "/out");
    std::ofstream(outside + "/x") << "secret";

    const auto policy = RootPolicy::make(work);
    ASSERT_TRUE(policy);
    EXPECT_TRUE(policy->isInside(work));
    EXPECT_TRUE(policy->isInside(work + "/a"));
    // The path ends in "workshop/a": it shares the text prefix "work" but is a sibling, so a plain
    // prefix comparison would be wrong.
    EXPECT_FALSE(policy->isInside(work + "shop/a"));

    // Through the same link, an existing file is refused as outside, whereas a name that does not
    // resolve is reported missing, with the path as it was given.
    EXPECT_EQ(failureText(policy->checkAllowed(work + "/out/x").error()), PathMessages::outside);
    EXPECT_EQ(failureText(policy->checkAllowed(work + "/out/none").error()), "missing:" + work + "/out/none");
    // Neither "new" nor "dir" exists, so the nearest existing folder is the root itself and the
    // path passes. In the next case that ancestor is the link, which resolves outside.
    EXPECT_TRUE(policy->checkNearestAncestor(work + "/new/dir/file.txt"));
    EXPECT_EQ(policy->checkNearestAncestor(work + "/out/new/file.txt").error().message, PathMessages::outside);
    EXPECT_EQ(*policy->checkAllowedLeaf(work + "/a/new.txt"), work + "/a/new.txt");

    // A folder that went away, or a file in its place, reads as a lost approval.
    EXPECT_EQ(RootPolicy::make(work + "/gone").error().message, PathMessages::folderGone);
    std::ofstream(work + "/file") << "x";
    EXPECT_EQ(RootPolicy::make(work + "/file").error().message, PathMessages::folderGone);
}

TEST(GlobPattern, ValidatesTranslatesAndMatches)
{
    using namespace GlobPattern;
    struct Translation {
        std::string pattern;
        std::string expression;
    };
    for (const auto& [pattern, expression] : std::vector<Translation>{
             {"*.py", R"(^[^/]*\.py$)"},
             {"**/*.ts", R"(^(?:[^/]*/)*[^/]*\.ts$)"},
             {"src/**", R"(^src\/.*$)"},
             {"*.{ts,tsx}", R"(^[^/]*\.(?:ts|tsx)$)"},
             {"[!a]?", R"(^[^/a][^/]$)"},
             {"[abc", R"(^\[abc$)"},
             {"{a}", R"(^\{a\}$)"},
             {"{,x}y", R"(^(?:|x)y$)"},
         }) {
        auto compiled = compileGlob(pattern);
        ASSERT_TRUE(compiled) << pattern;
        EXPECT_EQ(compiled->expression(), expression) << pattern;
    }

    struct Match {
        std::string pattern;
        std::string path;
        bool matches;
    };
    // "**" crosses folders when it is a whole component; inside a name it acts as one star, so
    // "a**b" takes "axxb" but not "ax/b". In "[a\]b]" the escaped bracket does not end the class,
    // yet the backslash is a member too.
    for (const auto& [pattern, path, matches] : std::vector<Match>{
             {"*.md", "README.md", true},
             {"*.md", "docs/README.md", false},
             {"**/*.md", "docs/README.md", true},
             {"**/*.md", "README.md", true},
             {"**", "a/b/c", true},
             {"a**b", "axxb", true},
             {"a**b", "ax/b", false},
             {"*.PY", "main.py", true},
             {"*", ".env", true},
             {"[a\\]b]", "\\", true},
             {"[]x]", "]", true},
         }) {
        auto compiled = compileGlob(pattern);
        ASSERT_TRUE(compiled) << pattern;
        EXPECT_EQ(compiled->matches(path), matches) << pattern << " on " << path;
    }

    struct Check {
        std::string pattern;
        std::string_view failure; // empty: accepted
    };
    // The limits sit between neighbouring rows: 512 characters pass and 513 fail, three nested
    // braces pass and four fail. Escaped braces do not count towards the depth, and a backslash
    // separates components when looking for "..".
    for (const auto& [pattern, failure] : std::vector<Check>{
             {std::string(512, 'a'), ""},
             {std::string(513, 'a'), tooComplexMessage},
             {"{a,{b,{c,d}}}", ""},
             {"{a,{b,{c,{d,e}}}}", tooComplexMessage},
             {"\\{\\{\\{\\{a", ""},
             {"../x", outsideMessage},
             {"a/../b", outsideMessage},
             {"a\\..\\b", outsideMessage},
             {"~/notes", outsideMessage},
             {"~notes", ""},
             {"a..b", ""},
             {"...", ""},
         }) {
        const auto checked = checkSearchPattern(pattern);
        if (failure.empty())
            EXPECT_TRUE(checked) << pattern;
        else
            EXPECT_EQ(checked.error().message, failure) << pattern;
    }
}

TEST(GlobPattern, EscapesExactlyTheRegexPunctuation)
{
    // Only punctuation gets a backslash: after one, a letter such as "d" would become a class.
    for (const char32_t c : std::u32string_view(U"\\^$.|?*+()[]{}/-"))
        EXPECT_EQ(GlobPattern::escapeRegexScalar(c), "\\" + std::string(1, static_cast<char>(c)))
            << static_cast<char>(c);
    struct Plain {
        char32_t scalar;
        std::string text;
    };
    // Other scalars come out as plain UTF-8: U+00E9 as two bytes, U+1F600 as four.
    for (const auto& [scalar, text] : std::vector<Plain>{{U'a', "a"},
                                                         {U'd', "d"},
                                                         {U'_', "_"},
                                                         {U'#', "#"},
                                                         {U' ', " "},
                                                         {U'\u00e9', "\xc3\xa9"},
                                                         {U'\U0001F600', "\xf0\x9f\x98\x80"}})
        EXPECT_EQ(GlobPattern::escapeRegexScalar(scalar), text);
}

TEST(GlobPattern, LooseMatchingFoldsWordsAndKeepsTheirOrder)
{
    using namespace GlobPattern;
    EXPECT_EQ(looseFold("Café-Menu_V2 final"), "cafemenuv2final");
    EXPECT_EQ(looseFold("  "), "");
    EXPECT_EQ(looseFold("Ärger\u2014Test"), "argertest");

    for (const std::string pattern : {"*.{ts,tsx}", "[ab].txt", "!x", "*", "**/*"})
        EXPECT_FALSE(LooseGlob::make(pattern)) << pattern;

    struct Case {
        std::string pattern;
        std::string path;
        bool matches;
    };
    // A pattern with folders may start below the top, so "src" is found under "app". The empty
    // part in "src//x.py" stands for one folder, and "*report*.pdf" stays at the top level.
    for (const auto& [pattern, path, matches] : std::vector<Case>{
             {"src/**/*Button*.tsx", "app/src/components/primary-button.tsx", true},
             {"src/**/*Button*.tsx", "Source/ui/PrimaryButton.tsx", false},
             {"src//x.py", "src/a/x.py", true},
             {"src//x.py", "src/x.py", false},
             {"*report*.pdf", "Q3_Report-final.PDF", true},
             {"*report*.pdf", "sub/Q3_Report-final.PDF", false},
             {"**/*eigenbijwijzer*", "Eigen bijwijzer week 45.DOCX", true},
         }) {
        const auto loose = LooseGlob::make(pattern);
        ASSERT_TRUE(loose) << pattern;
        EXPECT_EQ(loose->matches(path), matches) << pattern << " on " << path;
    }
}

} // namespace

// grep folds a line one code point at a time; that must equal folding the whole line, whatever
// the mix of scripts, marks, ligatures and separators.
TEST(GlobPattern, LineByCodePointFoldsLikeTheWholeLine)
{
    using ToolsFiles::FileBackend;
    const std::vector<std::string> pieces{"a", "Z", " ", "-", "_", "\t", "é", "E\u0301", "ß", "\uFB01", "\u0130", "Σ", "ς", "\u212A",
                                          "Å", "\u00C5", "한", "\u1100\u1161", "ǅ", "ﬃ", "Ω", "\u0345", "x\u0308", "😀", "\u2014", "9", "Ꭰ", "ꭰ"};
    // With a fixed seed and plain remainders the same lines come up in every run, so a failure can
    // be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string line;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) line += pieces[random() % pieces.size()];
        std::string search;
        const int searchLength = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < searchLength; ++i) search += pieces[random() % pieces.size()];
        const std::string key = GlobPattern::looseFold(search);
        // A search of separators alone, such as "-", folds to nothing, and find would report an
        // empty key in any line. The round ends here, without the check on its own piece.
        if (key.empty()) continue;
        const bool expected = GlobPattern::looseFold(line).find(key) != std::string::npos;
        EXPECT_EQ(FileBackend::lineMatches(line, search, true), expected) << "line " << line << " search " << search;
        // A piece of the line itself is always found in it.
        const std::string own = pieces[random() % pieces.size()];
        // The piece may itself be a separator with an empty key, so lineMatches must count an
        // empty key as found.
        EXPECT_TRUE(FileBackend::lineMatches(line + own, own, true)) << line << own;
    }
}
