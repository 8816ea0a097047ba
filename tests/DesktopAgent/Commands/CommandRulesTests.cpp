/*
 * Checks the decisions made about a command line before it runs: how it splits into words, whether
 * a saved rule covers it, whether it stays inside a folder, and whether it installs packages or
 * uses the network. Nearly all tests walk a table of lines with the expected answer and print the
 * line when one differs, so a new case is one more row. The strict tokeniser is the base: where it
 * refuses a line, rule matching, rule options and the install check also give nothing. The network
 * check is the exception and reads the raw text. The folder tests need a real directory tree with
 * links, which their fixture builds anew for each test.
 */
#include "DesktopAgent/Commands/CommandRules.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace DesktopAgent;
namespace fs = std::filesystem;

using Tokens = std::vector<std::string>;

namespace {

// An accepted line must give exactly these words, so a wrong split fails just as a wrong refusal
// does.
struct TokenizeCase {
    std::string line;
    std::optional<Tokens> expected; // none: refused
};

TEST(CommandTokenizer, SplitsPlainWordsAndRefusesWhatAShellWouldInterpret)
{
    // Quotes only group characters and vanish from the word: a'b c'd is a, then "b c", then d,
    // which joins to the single word "ab cd". Position matters for some words: FOO=1 passes as the
    // third word but is refused as the first, where a shell would read it as an assignment. An
    // empty word is likewise allowed after the first place only.
    const std::vector<TokenizeCase> cases{
        {"ls -la src", Tokens{"ls", "-la", "src"}},
        {"   ls   -la  src  ", Tokens{"ls", "-la", "src"}},
        {"echo 'hello world'", Tokens{"echo", "hello world"}},
        {"echo ''", Tokens{"echo", ""}},
        {"a'b c'd", Tokens{"ab cd"}},
        {"echo \"x y\"z", Tokens{"echo", "x yz"}},
        {"npm test FOO=1", Tokens{"npm", "test", "FOO=1"}},
        {"npm install @types/node@1.2.3", Tokens{"npm", "install", "@types/node@1.2.3"}},
        {"''", std::nullopt}, // empty first token
        {"", std::nullopt},
        {"   ", std::nullopt},           // no tokens
        {"echo \"it's\"", std::nullopt}, // the other quote inside quotes
        {"echo 'a", std::nullopt},       // never closed
        {"echo '", std::nullopt},        // ends right after the opening quote
        {"ls | wc -l", std::nullopt},
        {"cd src && make", std::nullopt},
        {"echo $HOME", std::nullopt},
        {"cat a > b", std::nullopt},
        {"rm -rf ~", std::nullopt},
        {"echo a,b", std::nullopt},
        {"echo a\\ b", std::nullopt}, // no escapes
        {"echo\ta", std::nullopt},
        {"echo 'a\nb'", std::nullopt},
        {"echo `id`", std::nullopt},
        {"echo caf\xc3\xa9", std::nullopt}, // outside ASCII
        {"ls *.txt", std::nullopt},
        {"FOO=1 npm test", std::nullopt},
        {"-v", std::nullopt},
    };
    // Two empty optionals compare equal, so this one comparison covers both the refused lines and
    // the split ones.
    for (const auto& testCase : cases)
        EXPECT_EQ(CommandRules::tokenize(testCase.line), testCase.expected) << testCase.line;
}

TEST(CommandTokenizer, EnforcesTheLineTokenAndTokenLengthCaps)
{
    // One "a" here and 63 more from the loop make 64 words, the largest accepted number.
    std::string tokens64 = "a";
    for (int i = 1; i < 64; ++i)
        tokens64 += " a";
    // This must be fatal: the next line dereferences the result, which would be undefined for an
    // empty optional.
    ASSERT_TRUE(CommandRules::tokenize(tokens64));
    EXPECT_EQ(CommandRules::tokenize(tokens64)->size(), 64u);
    EXPECT_FALSE(CommandRules::tokenize(tokens64 + " a"));

    // The whole line is 4 + 1024 = 1028 characters and two words, far below the other two caps, so
    // only the length of a single word can decide here.
    EXPECT_TRUE(CommandRules::tokenize("cat " + std::string(1024, 'x')));
    EXPECT_FALSE(CommandRules::tokenize("cat " + std::string(1025, 'x')));

    // 8,000 characters pass, one more does not; trailing spaces count.
    EXPECT_TRUE(CommandRules::tokenize("ls" + std::string(7998, ' ')));
    // 2 + 7999 = 8001 characters. The line still holds the single word "ls", so the length is
    // measured before spaces are dropped.
    EXPECT_FALSE(CommandRules::tokenize("ls" + std::string(7999, ' ')));
}

TEST(CommandRules, ExecutableNameDropsPathCaseExtensionAndVersion)
{
    // The name is what launcher checks can compare, so spellings of one program must fall
    // together: /usr/local/bin/Python3.11 loses its folders, its capital and the trailing 3.11 and
    // becomes python. Two edges follow from this: a word of digits and dots only ends up empty,
    // and "dir/" stays whole because nothing follows its last slash.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/usr/local/bin/Python3.11", "python"},
        {"node18", "node"},
        {"PWSH.EXE", "pwsh"},
        {"cmd.exe", "cmd"},
        {"dir/", "dir/"},
        {"npm", "npm"},
        {"tool.ps1", "tool"},
        {"1.2.3", ""},
    };
    for (const auto& [token, name] : cases)
        EXPECT_EQ(CommandRules::executableName(token), name) << token;
}

// The kind is part of the case because the same words can be valid as an exact rule and refused as
// a prefix.
struct RuleValidityCase {
    CommandRuleKind kind;
    Tokens tokens;
    bool valid;
};

TEST(CommandRules, RuleValidityFollowsPrefixSafetyAndReReading)
{
    using enum CommandRuleKind;
    // A prefix rule also covers whatever is typed after it, so it has to meet more conditions than
    // an exact one. {npm, run} shows the difference: as a prefix it would admit any script name,
    // as an exact rule it admits one line. Both kinds must survive being written as a line and
    // split again into the same words, which is why a|b and it's fail even for exact rules.
    const std::vector<RuleValidityCase> cases{
        {prefix, {"npm", "test"}, true},
        {prefix, {"cargo", "build"}, true},
        {prefix, {"npm"}, false},        // a prefix needs two tokens
        {prefix, {"npm", "run"}, false}, // ends with a run word
        {exact, {"npm", "run"}, true},
        {prefix, {"git", "status"}, false},     // git is a launcher word
        {prefix, {"python3.12", "app"}, false}, // its name is python
        {prefix, {"npm", "exec", "x"}, false},  // execution word
        {prefix, {"npm", "--version"}, false},  // option after the first token
        {prefix, {"yarn", "node"}, false},      // launcher later on
        {exact, {"echo", "hello world"}, true}, // quoted on re-reading
        {exact, {"echo", ""}, true},
        {exact, {""}, false}, // empty first token
        {exact, {"FOO=1", "make"}, false},
        {exact, {"-rf"}, false},
        {exact, {"echo", "a|b"}, false},  // a character the tokeniser refuses
        {exact, {"echo", "it's"}, false}, // a quote does not read back
        {exact, {}, false},
        {exact, Tokens(65, "a"), false},
        {exact, Tokens(64, "a"), true},
        {exact, {"cat", std::string(1025, 'x')}, false},
    };
    // The table holds a case without words, so the failure message tests for that before calling
    // front().
    for (const auto& testCase : cases) {
        EXPECT_EQ(CommandRules::isValidRule(testCase.kind, testCase.tokens), testCase.valid)
            << rawValue(testCase.kind) << " " << (testCase.tokens.empty() ? "" : testCase.tokens.front());
    }
}

// The last member is 0 in each rule built here, so it cannot influence which rule the matching
// test finds.
CommandRule rule(std::string id, CommandRuleKind kind, Tokens tokens)
{
    return {std::move(id), kind, std::move(tokens), 0};
}

TEST(CommandRules, MatchingGoesTokenByTokenAndTakesTheFirstValidRule)
{
    using enum CommandRuleKind;
    // "p" and "e" both cover "npm test", and "e" would come first if sorted by id, so getting "p"
    // proves that position in the list decides. The git rule is invalid on purpose: it stands for
    // a stored rule that no longer meets the conditions and must be passed over at matching time.
    const std::vector<CommandRule> rules{rule("p", prefix, {"npm", "test"}), rule("e", exact, {"npm", "test"}),
                                         rule("git", prefix, {"git", "log"}), rule("ls", exact, {"ls", "-la"})};
    // Comparison is by whole words, not characters: "npm test" is a textual prefix of "npm tests",
    // yet the second words differ and the rule does not match. The line with a pipe fails earlier,
    // because it cannot be split at all.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"npm test", "p"}, // first in order wins
        {"npm test --watch", "p"},
        {"  npm   test  ", "p"},
        {"npm tests", std::nullopt},
        {"'npm test'", std::nullopt}, // one token
        {"git log", std::nullopt},    // a stored prefix rule that is not valid never matches
        {"ls -la", "ls"},
        {"ls -la src", std::nullopt}, // exact needs the same length
        {"npm test | tee x", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        // No match is a normal outcome here, so the id is read only after testing the result;
        // otherwise the rows that expect nothing would dereference an empty one.
        const auto found = CommandRules::matchingRule(line, rules);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, expected) << line;
    }
}

TEST(CommandRules, OffersExactFirstAndASafeSubcommandPrefix)
{
    using enum CommandRuleKind;
    // The prefix option is built from the leading words and stops at the first option-like word:
    // "npm test -- --watch" stops at "--" and leaves {npm, test}. The pnpm line shows the limit of
    // three words, since "app" is dropped. When the candidate is not a valid prefix rule, as with
    // git or a lone ls, only the exact option remains, and a line that cannot be split offers
    // nothing.
    const std::vector<std::pair<std::string, std::vector<CommandRuleOption>>> cases{
        {"npm test -- --watch", {{exact, {"npm", "test", "--", "--watch"}}, {prefix, {"npm", "test"}}}},
        {"cargo build --release", {{exact, {"cargo", "build", "--release"}}, {prefix, {"cargo", "build"}}}},
        {"npm test", {{exact, {"npm", "test"}}, {prefix, {"npm", "test"}}}},
        {"pnpm turbo:lint web app",
         {{exact, {"pnpm", "turbo:lint", "web", "app"}}, {prefix, {"pnpm", "turbo:lint", "web"}}}},
        {"git status", {{exact, {"git", "status"}}}},
        {"ls", {{exact, {"ls"}}}},
        {"ls | wc", {}},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(CommandRules::ruleOptions(line), expected) << line;
    // The candidate may end beyond a run verb: [npm, run, build] ends with "build" and is safe.
    EXPECT_EQ(CommandRules::ruleOptions("npm run build"),
              (std::vector<CommandRuleOption>{{exact, {"npm", "run", "build"}}, {prefix, {"npm", "run", "build"}}}));
    // A version-like second token stops the candidate at one token, which is never safe.
    EXPECT_EQ(CommandRules::ruleOptions("node 18 x").size(), 1u);
}

// Paths and brace expansion.

TEST(CommandPaths, AbsolutePathFoldsWithoutTheFileSystem)
{
    // Relative paths count from the root, and ".." at the root stays there. For a/./b/../c the
    // steps are /a, /a, /a/b, /a, /a/c. Links are not consulted, so a folded path may differ from
    // the place the system would open; resolvedPath covers that.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a/./b/../c", "/a/c"}, {"../x", "/x"}, {"", "/"}, {"/a//b/", "/a/b"}, {"/..", "/"}, {"a/b/../../..", "/"}};
    for (const auto& [path, folded] : cases)
        EXPECT_EQ(CommandRules::absolutePath(path), folded) << path;
}

TEST(CommandPaths, BraceExpansionGivesPlainWordsOrNothing)
{
    // Groups expand from left to right with the last one changing fastest, so {x,y}/{1,2} gives
    // x/1, x/2, y/1, y/2. An empty result does not always mean a bad line: "cat a.txt" is fine for
    // the tokeniser, but has no group to expand. A comma is accepted only as the separator inside
    // a group.
    const std::vector<std::pair<std::string, std::optional<Tokens>>> cases{
        {"ls src/{a,b}.txt", Tokens{"ls", "src/a.txt", "src/b.txt"}},
        {"touch {x,y}/{1,2}", Tokens{"touch", "x/1", "x/2", "y/1", "y/2"}},
        {"cat a.txt", std::nullopt},    // no group
        {"cat {a}.txt", std::nullopt},  // one alternative
        {"cat {a,}.txt", std::nullopt}, // empty alternative
        {"cat {a,..}.txt", std::nullopt},
        {"cat {a,b}.txt | sh", std::nullopt},
        {"cat a,b{c,d}", std::nullopt}, // a comma outside a group
        {"cat {a,{b,c}}", std::nullopt},
        {"{FOO=1,x} y", std::nullopt}, // expands to an assignment first
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(CommandRules::expandBraces(line), expected) << line;

    // 64 words in all pass; 65 do not.
    EXPECT_FALSE(CommandRules::expandBraces("{a,b}{a,b}{a,b}{a,b}{a,b}{a,b} c"));
    // Six groups of two make 2 x 2 x 2 x 2 x 2 x 2 = 64 words. The "c" in the line before adds the
    // 65th, so the cap counts the words of the whole line and not those of one group.
    EXPECT_TRUE(CommandRules::expandBraces("{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}"));
}

// A workspace with a link out, a dangling link and an outside folder beside it.
class WorkspaceSafeTest : public ::testing::Test {
protected:
    // Creating src also creates the workspace folder above it, so this has to come before the
    // files are written.
    void SetUp() override
    {
        base = temporary.path();
        workspace = base / "work";
        fs::create_directories(workspace / "src");
        fs::create_directories(base / "outside");
        std::ofstream(workspace / "file.txt") << "x";
        std::ofstream(workspace / "a.txt") << "a";
        std::ofstream(workspace / "b.txt") << "b";
        std::ofstream(workspace / "log.txt") << "l";
        // By its text link/x lies inside the workspace; only following the link shows that it ends
        // in the folder beside it.
        fs::create_directory_symlink(base / "outside", workspace / "link");
        // Creating a link does not require its target, so this succeeds although "missing" does
        // not exist.
        fs::create_symlink(base / "outside" / "missing", workspace / "dangling");
    }
    // GoogleTest constructs a new fixture object for each test, so a test gets its own tree and
    // cannot see changes made by another.
    TestSupport::TemporaryFolder temporary{"workspace-safe"};
    fs::path base;
    fs::path workspace;
};

TEST_F(WorkspaceSafeTest, OnlyListedProgramsWithAllowedOptionsOnOperandsInsideTheFolder)
{
    // Programs are accepted by bare name, so /bin/ls fails where ls passes, and options by list:
    // echo takes -n or -e but not the two combined, while ls takes -la. Operands are judged after
    // links are followed. The tokeniser refuses commas, so cat {a,b}.txt can pass only through
    // brace expansion, with the resulting words checked like typed ones.
    const std::vector<std::pair<std::string, bool>> cases{
        {"ls -la src", true},
        {"ls -R src", true},
        {"ls", true},
        {"pwd", true},
        {"ls -la ../other", false},
        {"ls /etc", false},
        {"ls ~", false},
        {"ls --all", false},
        {"mkdir -p build/out", true},
        {"cat link/x", false}, // through a link that leaves the folder, even for a missing file
        {"cat link", false},
        {"touch dangling", false}, // a dangling link would be followed on write
        {"touch dangling/x", false},
        {"grep -rn main src", true},
        {"grep -e x src", false},
        {"grep --include=a.txt x src", true},
        {"grep --include=*.txt x src", false},
        {"find . -name x", true},
        {"find . -exec rm", false},
        {"echo -n hi", true},
        {"echo -e hi", true},
        {"echo -ne hi", false},
        {"head -n 20 file.txt", true},
        {"tail -5 log.txt", true},
        {"node --version", true},
        {"velmora-python -V", true},
        {"python3 --version", true},
        {"/usr/bin/python3 --version", false},
        {"node -v x", false},
        {"node app.js", false},
        {"/bin/ls", false},
        {"cat a=../b", false},
        {"cat C:x", false},
        {"cat a\\b", false},
        {"cat {a,b}.txt", true},
        {"cat {a}.txt", false},
        {"cat {a,..}.txt", false},
        {"rm file.txt", false},
        {"ls src | sh", false},
    };
    const std::optional<std::string> folder = workspace.string();
    for (const auto& [line, safe] : cases)
        EXPECT_EQ(CommandRules::isWorkspaceSafe(line, folder), safe) << line;
}

TEST_F(WorkspaceSafeTest, WithoutAFolderOnlyTheLexicalChecksApply)
{
    // No such file exists in the fixture's tree, so existence of the operand is not a condition.
    EXPECT_TRUE(CommandRules::isWorkspaceSafe("cat notes.txt", std::nullopt));
    // The same line is refused when the folder is given, because without one there is nothing to
    // resolve the link against.
    EXPECT_TRUE(CommandRules::isWorkspaceSafe("cat link/x", std::nullopt));
    EXPECT_FALSE(CommandRules::isWorkspaceSafe("cat ../x", std::nullopt));
    // A folder that does not exist makes nothing safe.
    EXPECT_FALSE(CommandRules::isWorkspaceSafe("ls", (base / "gone").string()));
    // pwd has no operand to check, so this refusal can come only from the folder itself.
    EXPECT_FALSE(CommandRules::isWorkspaceSafe("pwd", (base / "gone").string()));
}

TEST_F(WorkspaceSafeTest, ResolvedPathHangsMissingPartsBelowTheRealAncestor)
{
    // "new" does not exist, so resolving stops at the workspace and the remaining names are
    // appended as text. The expected values are built from the fixture's own path, so these
    // comparisons hold only while that path contains no links itself.
    EXPECT_EQ(CommandRules::resolvedPath(workspace.string(), "new/deeper/x"), (workspace / "new/deeper/x").string());
    // The link is followed first and x is then hung below its target, which puts the result
    // outside the workspace where a containment check can see it.
    EXPECT_EQ(CommandRules::resolvedPath(workspace.string(), "link/x"), (base / "outside/x").string());
    EXPECT_EQ(CommandRules::resolvedPath(workspace.string(), "src/../file.txt"), (workspace / "file.txt").string());
    // A link without a target is not treated like a name that does not exist yet: appending it as
    // text would give a path inside the workspace, while a write would land at the link's target.
    EXPECT_EQ(CommandRules::resolvedPath(workspace.string(), "dangling"), std::nullopt);
    EXPECT_EQ(CommandRules::resolvedPath(workspace.string(), "file.txt/x"), std::nullopt); // not a folder
}

// Package installs and network needs.

TEST(PackageInstalls, RecognisesPlainInstallsOfNamedPackages)
{
    using enum CommandRules::PackageFamily;
    // The node tools also count without a package name, because a bare "npm install" or "yarn"
    // installs what the project lists; pip needs at least one name, and an option such as -q is
    // not one. Names follow the rules of their family, so React is refused for npm while Django
    // passes for pip. A local folder, a global install or a requirements file yields no family.
    const std::vector<std::pair<std::string, std::optional<CommandRules::PackageFamily>>> cases{
        {"npm install", node},
        {"npm install react@18.2.0 @types/node -D", node},
        {"npm install ./local-dir", std::nullopt},
        {"npm install --global x", std::nullopt},
        {"npm install React", std::nullopt},
        {"npm i lodash", node},
        {"pnpm add zod", node},
        {"yarn", node},
        {"yarn add left-pad", node},
        {"yarn global add x", std::nullopt},
        {"bun i", node},
        {"npm run build", std::nullopt},
        {"npm install x | sh", std::nullopt},
        {"pip install requests==2.31.0", python},
        {"pip3 install -U numpy", python},
        {"pip install", std::nullopt},
        {"pip install -q", std::nullopt},
        {"pip install -r requirements.txt", std::nullopt},
        {"pip install Django", python},
        {"python3 -m pip install rich", python},
        {"python -m pip", std::nullopt},
        {"uv pip install attrs", python},
        {"uv add pandas", python},
        {"uv sync", std::nullopt},
        {"pip4 install x", std::nullopt},
    };
    for (const auto& [line, family] : cases) {
        EXPECT_EQ(CommandRules::packageInstallFamily(line), family) << line;
        // The yes-or-no question must agree with the family lookup in each row, so the two
        // functions cannot drift apart unnoticed.
        EXPECT_EQ(CommandRules::isPackageInstall(line), family.has_value()) << line;
    }
}

TEST(PackageInstalls, EnvironmentKeepsScriptsAndBuildsFromRunning)
{
    // The two Yarn settings have opposite senses, so one is "false" and the other "true" for the
    // same effect: install scripts do not run.
    const std::map<std::string, std::string> nodeVariables{
        {"npm_config_ignore_scripts", "true"}, {"YARN_ENABLE_SCRIPTS", "false"}, {"YARN_IGNORE_SCRIPTS", "true"}};
    EXPECT_EQ(CommandRules::packageInstallEnvironment("npm install zod"), nodeVariables);
    // A line that is no install at all gets the node variables too, so this result must not be
    // used to tell whether something is an install.
    EXPECT_EQ(CommandRules::packageInstallEnvironment("ls"), nodeVariables);
    // pip then accepts only prebuilt packages and uv builds none from source, which keeps a
    // package's own build code from running during the install.
    EXPECT_EQ(CommandRules::packageInstallEnvironment("pip install rich"),
              (std::map<std::string, std::string>{{"PIP_ONLY_BINARY", ":all:"}, {"UV_NO_BUILD", "1"}}));
}

TEST(NetworkUse, MatchesTheRawLine)
{
    // Lines with ; or && are refused by the tokeniser but still have to be recognised here, hence
    // the match on raw text. The tool must stand where a command starts, so "echo curl" does not
    // count, and it must match in case and as a whole word, so "Git clone" and "npm installer" do
    // not either. A bare yarn installs, whereas "yarn test" does not.
    const std::vector<std::pair<std::string, bool>> cases{
        {"git clone x", true},
        {"curl -O y", true},
        {"go get z", true},
        {"npx prettier .", true},
        {"yarn", true},
        {"cd a; yarn", true},
        {"cd app && npm install", true},
        {"pnpm install", true},
        {"cargo build", true},
        {"uv run app.py", true},
        {"brew install jq", true},
        {"git submodule update", true},
        {"git status", false},
        {"npm test", false},
        {"echo curl", false},
        {"yarn test", false},
        {"Git clone x", false},
        {"npm installer", false},
    };
    for (const auto& [line, needs] : cases)
        EXPECT_EQ(CommandRules::needsNetwork(line), needs) << line;
}

TEST(RuntimePython, RunsOnlyScriptFilesOfTheApplicationsRuntime)
{
    // The first argument must be the script, with the ending compared regardless of case: run.PY
    // counts, run.pyc does not. Arguments after it are free, but inline code through -c, the bare
    // interpreter and another Python are refused.
    const std::vector<std::pair<std::string, bool>> cases{
        {"velmora-python tools/run.PY", true},
        {"velmora-python build.py --fast", true},
        {"velmora-python -c x", false},
        {"velmora-python", false},
        {"python3 run.py", false},
        {"velmora-python run.pyc", false},
        {"velmora-python a.py | sh", false},
    };
    for (const auto& [line, script] : cases)
        EXPECT_EQ(CommandRules::isRuntimePythonScript(line), script) << line;
}

} // namespace
