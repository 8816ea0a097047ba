#include "ToolsGit/GitAuthor.h"
#include "ToolsGit/GitPaths.h"
#include "ToolsGit/GitRecords.h"
#include "ToolsGit/GitRepository.h"
#include "ToolsGit/LineDiff.h"
#include "ToolsGit/RemoteAddress.h"
#include "ToolsGit/SecretScan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace ToolsGit;

TEST(GitRecords, JSONTextKeepsOrderAndLeavesAbsentMembersOut)
{
    const JS object = JS::object({{"a", JS(1)}, {"b", std::nullopt}, {"c", JS(std::int64_t{-5})}});
    EXPECT_EQ(object.jsonText(), R"({"a":1,"c":-5})");
    EXPECT_EQ(JS::object({{"x", std::nullopt}, {"y", JS(true)}}).jsonText(), R"({"y":true})");
    EXPECT_EQ(JS::object({{"x", std::nullopt}}).jsonText(), "{}");
    EXPECT_NE(JS::object({{"a", JS(1)}, {"b", JS(2)}}), JS::object({{"b", JS(2)}, {"a", JS(1)}}));
    EXPECT_EQ(json(FileDiff{"p", FileState::newFile, 3, 0, std::nullopt, std::nullopt}).jsonText(),
              R"({"path":"p","state":"new","added":3,"removed":0})");
}

TEST(GitRecords, FileStatesReadBackOnlyTheirOwnTexts)
{
    const std::pair<std::string_view, std::optional<FileState>> cases[] = {
        {"new", FileState::newFile}, {"modified", FileState::modified}, {"deleted", FileState::deleted},
        {"Modified", std::nullopt},  {"", std::nullopt},                {"new ", std::nullopt},
        {"renamed", std::nullopt},
    };
    for (const auto& [text, state] : cases) {
        EXPECT_EQ(fileStateFromRawValue(text), state) << text;
        if (state) {
            EXPECT_EQ(rawValue(*state), text);
        }
    }
}

TEST(GitRecords, QuotedTextEscapesOnlyWhatJSONNeeds)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\t\"b/c\x1B\xC3\xA9", "\"a\\t\\\"b/c\\u001b\xC3\xA9\""},
        {"\\ \b\f\n\r", "\"\\\\ \\b\\f\\n\\r\""},
        {std::string_view("\x01\x1F\x7F\0", 4), "\"\\u0001\\u001f\x7F\\u0000\""},
        {"", "\"\""},
    };
    for (const auto& [text, literal] : cases) {
        EXPECT_EQ(JS::quoted(text), literal) << text;
        EXPECT_EQ(JS(std::string(text)).jsonText(), literal) << text;
        EXPECT_EQ(JS::object({{std::string(text), JS(1)}}).jsonText(), "{" + std::string(literal) + ":1}") << text;
    }
}

TEST(GitRecords, FileStatesHashAsTheirTexts)
{
    for (const auto state : {FileState::newFile, FileState::modified, FileState::deleted})
        EXPECT_EQ(std::hash<FileState>{}(state), std::hash<std::string_view>{}(rawValue(state))) << rawValue(state);
}

TEST(GitRecords, UsableAccounts)
{
    struct Case {
        std::string token;
        std::string login;
        bool usable;
    };
    const Case cases[] = {
        {std::string(511, 't'), "oct-o", true},  {std::string(512, 't'), "octo", false}, {"", "octo", false},
        {"t", "oct_o", false},                   {"t", std::string(40, 'a'), false},    {"t", std::string(39, 'a'), true},
    };
    for (const auto& c : cases) EXPECT_EQ((GitHubAccount{c.token, c.login, std::nullopt}.isUsable()), c.usable) << c.login;
}

TEST(GitPaths, NormalisingAndStayingInside)
{
    EXPECT_EQ(normalizedPathComponents("a//b/./c/../d/"), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(normalizedPathComponents("../x"), (std::vector<std::string>{"..", "x"}));
    EXPECT_EQ(normalizedPathComponents("a/../../b"), (std::vector<std::string>{"..", "b"}));
    struct Case {
        std::string root;
        std::string path;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"/work/repo", "/repo/src/../lib/x.txt", "lib/x.txt"},
        {"/work/repo", "\\repo\\x.txt", std::nullopt},
        {"/work/repo", "/../etc/passwd", std::nullopt},
        {"/work/repo", "/repo", ""},
        {"/work/repo", "/repository-old/x", std::nullopt},
        {"/", "/a/b", "work/a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(relativePathInside("/work", c.root, c.path), c.result) << c.path;
}

TEST(LineDiff, CountsAndPatchLines)
{
    struct Case {
        std::string before;
        std::string after;
        std::int64_t added;
        std::int64_t removed;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", "a\nb\nc\n", 3, 0, {"+ a", "+ b", "+ c"}},
        {"a\nb\n", "", 0, 2, {"- a", "- b"}},
        {"a\nb\nc\n", "a\nB\nc\n", 1, 1, {"- b", "+ B"}},
        {"a\nb", "a\nb\n", 1, 1, {"- b", "+ b"}},
        {"a\r\nb\r\n", "a\r\nc\r\n", 1, 1, {"- b\r", "+ c\r"}},
        {"same\n", "same\n", 0, 0, {}},
        {"x\na\nb\nc\ny\n", "a\nb\nc\nz\n", 1, 2, {"- x", "- y", "+ z"}},
    };
    for (const auto& c : cases) {
        const auto result = lineDiff(c.before, c.after);
        EXPECT_EQ(result.added, c.added) << c.before << "|" << c.after;
        EXPECT_EQ(result.removed, c.removed) << c.before << "|" << c.after;
        EXPECT_EQ(result.lines, c.lines) << c.before << "|" << c.after;
    }
    // Long, fully different inputs stay shortest: every line is both removed and inserted.
    std::string before, after;
    for (int i = 0; i < 3000; ++i) {
        before += "old " + std::to_string(i) + "\n";
        after += "new " + std::to_string(i) + "\n";
    }
    const auto big = lineDiff(before, after);
    EXPECT_EQ(big.added, 3000);
    EXPECT_EQ(big.removed, 3000);
}

TEST(SecretScan, NamesAndContents)
{
    struct Case {
        std::string path;
        std::string content;
        std::optional<std::string> reason;
    };
    const std::string name = "secret file name";
    const std::string content = "contains a password, key or token";
    const Case cases[] = {
        {"config/.env", "", name},
        {".env.local", "", name},
        // A name's end holds before one line terminator that ends it, and an example's suffix folds its case.
        {"id_rsa\n", "", name},
        {"server.pem\r\n", "", name},
        {".env\n", "", name},
        {"id_rsa\u2028", "", name},
        {"server.pem\n\n", "", std::nullopt},
        {".env.example\n", "", std::nullopt},
        {".env.\u017Fample", "", std::nullopt},
        {"a.key\uFB06ore", "", name},
        {"a.key\uFB05ore", "", name},
        {"a.key\uFB06", "", std::nullopt},
        {".env.example", "", std::nullopt},
        {".env.sample", "", std::nullopt},
        {".env.template", "", std::nullopt},
        {"SERVER.PEM", "", name},
        {"ID_RSA", "", std::nullopt},
        {"keys/id_ed25519", "", name},
        {".npmrc", "", name},
        {"gcp-service_account-prod.json", "", name},
        {"notes.txt", "-----BEGIN RSA PRIVATE KEY-----\n", content},
        {"a.js", "x = 'ghp_" + std::string(36, 'A') + "'", content},
        {"a.js", "x = 'ghp_" + std::string(35, 'A') + "'", std::nullopt},
        {"a.js", "github_pat_" + std::string(50, '_'), content},
        {"a.js", "glpat-" + std::string(20, 'x'), content},
        {"a.js", "npm_" + std::string(36, '1'), content},
        {"a.js", "sk-proj-" + std::string(32, 'k'), content},
        {"a.js", "sk_live_" + std::string(20, 'k'), content},
        {"a.js", "AKIA" + std::string(16, 'Q'), content},
        {"a.js", "AIza" + std::string(35, 'z'), content},
        {"a.js", "xoxb-" + std::string(10, '1'), content},
        {"bin.dat", std::string("\0", 1) + "AKIA" + std::string(16, 'Q'), std::nullopt},
        // A word boundary is one between word characters of any script and others: a token glued to
        // a letter such as é is part of a longer word, one beside other marks still counts.
        {"a.js", "é" "AKIA" + std::string(16, 'Q'), std::nullopt},
        {"a.js", "ghp_" + std::string(36, 'A') + "é", std::nullopt},
        {"a.js", "Ωnpm_" + std::string(36, '1'), std::nullopt},
        {"a.js", "«AKIA" + std::string(16, 'Q') + "»", content},
        {"a.js", "—ghp_" + std::string(36, 'A') + "…", content},
        // A format character (zero-width space, soft hyphen, BOM) is no boundary, and the look back
        // for the character before skips it and combining marks.
        {"a.js", "x AKIA" + std::string(16, 'Q') + "\u200B", std::nullopt},
        {"a.js", "x AKIA" + std::string(16, 'Q') + "\u00AD", std::nullopt},
        {"a.js", "x AKIA" + std::string(16, 'Q') + "\uFEFF", std::nullopt},
        {"a.js", "é\u200B" "AKIA" + std::string(16, 'Q'), std::nullopt},
        {"a.js", " \u0301" "AKIA" + std::string(16, 'Q'), content},
        {"a.js", "\u0301\u200B" "AKIA" + std::string(16, 'Q'), content},
        // A circled letter is a letter; a spacing vowel sign or a half-width sound mark extends what
        // stands before it.
        {"a.js", "\u24B6" "AKIA" + std::string(16, 'Q'), std::nullopt},
        {"a.js", " \u09BE" "AKIA" + std::string(16, 'Q'), content},
        {"a.js", "\uFF9E" "AKIA" + std::string(16, 'Q'), content},
    };
    for (const auto& c : cases)
        EXPECT_EQ(secretReason(c.path, DesktopCore::bytesOf(c.content)), c.reason) << c.path << " " << c.content;

    // The second window and a token across a window edge are found.
    std::string text(600'000, 'a');
    text.replace(599'000, 31, "-----BEGIN PRIVATE KEY-----\n");
    EXPECT_EQ(secretReason("big.txt", DesktopCore::bytesOf(text)), content);
    std::string edge(700'000, ' ');
    edge.replace(524'288 - 10, 20, "AKIA" + std::string(16, 'B'));
    EXPECT_EQ(secretReason("edge.txt", DesktopCore::bytesOf(edge)), content);
    std::string huge(52'428'801, ' ');
    huge.replace(10, 20, "AKIA" + std::string(16, 'B'));
    EXPECT_EQ(secretReason("huge.txt", DesktopCore::bytesOf(huge)), std::nullopt);
    EXPECT_EQ(secretReason("unread.txt", std::nullopt), std::nullopt);
}

TEST(RemoteAddress, CheckedAndCanonical)
{
    struct Case {
        std::string address;
        bool allowFile;
        std::string result; // url, or the refusal
    };
    const std::string https = "Only https addresses are supported (for example https://github.com/name/project.git).";
    const std::string invalid = "This is not a valid repository address.";
    const std::string credentials = "The address must not contain a user name or password.";
    const std::string unparsable = "This is not a valid address. Use an https address such as https://github.com/name/project.git.";
    const Case cases[] = {
        {"  https://github.com/a/b.git\n", false, "https://github.com/a/b.git"},
        {"https://GitHub.COM:443/a/b.git", false, "https://github.com/a/b.git"},
        {"https://example.org:8443/a", false, "https://example.org:8443/a"},
        {"https://example.org", false, "https://example.org/"},
        {"https://example.org/a?", false, "https://example.org/a"},
        {"https://example.org/a#", false, "https://example.org/a"},
        {"https://example.org/a?x=1", false, invalid},
        {"https://example.org/a#top", false, invalid},
        {"https://user:@github.com/a", false, credentials},
        {"https://ghp_token@github.com/a", false, credentials},
        {"http://github.com/a", false, https},
        {"ssh://git@github.com/a", false, https},
        {"ext::sh -c touch% /tmp/x", false, unparsable},
        {"ext::sh", false, https},
        {"file:///srv/a.git", false, https},
        {"file:///srv/a.git", true, "file:///srv/a.git"},
        {"file://host/srv/a.git", true, invalid},
        {"github.com/a/b", false, unparsable},
        {"https://exa mple.org/a", false, unparsable},
    };
    for (const auto& c : cases) {
        const auto checked = RemoteTarget::check(c.address, c.allowFile);
        EXPECT_EQ(checked ? checked->url : checked.error().message, c.result) << c.address;
    }
    EXPECT_TRUE(RemoteTarget::check("https://GITHUB.com/a", false)->github);
    EXPECT_FALSE(RemoteTarget::check("https://gist.github.com/a", false)->github);
    EXPECT_EQ(withoutCredentials("https://user:ghp_secret@github.com/a.git"), "https://github.com/a.git");
}

TEST(RemoteAddress, FailureTexts)
{
    const RemoteTarget github{"https://github.com/a.git", "github.com", true};
    const RemoteTarget other{"https://example.org/a.git", "example.org", false};
    const std::string combine = "The online changes and the changes here touch the same files, so they cannot be "
                                "combined automatically. Ask the user which version to keep.";
    struct Case {
        std::string stderrText;
        std::optional<RemoteTarget> target;
        std::string text;
    };
    const Case cases[] = {
        {"fatal: Authentication failed; CONFLICT", github,
         "GitHub refused access. Connect GitHub in the desktop settings (Settings > Desktop > GitHub) and check that this "
         "account may use the repository."},
        {"fatal: could not read Username for 'https://example.org': terminal prompts disabled", other,
         "The server refused access. Only public repositories work for addresses outside github.com."},
        {"remote: Repository not found.", github,
         "The repository was not found. Check the address (and, for a private repository, the GitHub connection)."},
        {"fatal: repository 'https://x/' not found", std::nullopt,
         "The repository was not found. Check the address (and, for a private repository, the GitHub connection)."},
        {" ! [rejected] main -> main (fetch first)", github,
         "The online version has changes that are not here yet. Run git_pull first, then push again."},
        {"error: Your local changes to the following files would be overwritten by merge:", github,
         "Local changes would be overwritten. Commit them first."},
        {"Auto-merging a.txt\nCONFLICT (content): Merge conflict in a.txt", github, combine},
        {"fatal: refusing to merge unrelated histories", other, combine},
        {"hint: You have divergent branches and need to specify how to reconcile them.", std::nullopt, combine},
        {"fatal: Not possible to fast-forward, aborting.", github, combine},
        {"  something else entirely  \n", github, "something else entirely"},
        {"\n" + std::string(1'500, 'x') + "\n", github, std::string(1'000, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gitFailureText(GitError(GitCommandError{{"push"}, 1, c.stderrText, ""}), c.target), c.text) << c.stderrText;
    EXPECT_EQ(gitFailureText(GitError(DesktopAgent::ToolFailure{"as is"}), github), "as is");
}

TEST(GitAuthor, SourcesInOrder)
{
    const GitHubAccount withId{"t", "octo", 42};
    const GitHubAccount withoutId{"t", "octo", std::nullopt};
    EXPECT_EQ(GitAuthor::resolve(std::nullopt, std::nullopt, std::nullopt, std::nullopt, withId, "jan"),
              (GitAuthor{"octo", "42+octo@users.noreply.github.com"}));
    EXPECT_EQ(GitAuthor::resolve(std::string(""), std::nullopt, std::nullopt, std::nullopt, withoutId, "jan"),
              (GitAuthor{"octo", "octo@users.noreply.github.com"}));
    EXPECT_EQ(GitAuthor::resolve(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Jan de Vries"),
              (GitAuthor{"Jan de Vries", "JandeVries@localhost"}));
    EXPECT_EQ(GitAuthor::resolve(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "é"),
              (GitAuthor{"é", "user@localhost"}));
    EXPECT_EQ(GitAuthor::resolve("Repo", std::nullopt, "Global", "g@x", withId, "jan"), (GitAuthor{"Repo", "g@x"}));
}

TEST(GitAuthor, GlobalIdentityFile)
{
    struct Case {
        std::string text;
        GitAuthor::GlobalIdentity identity;
    };
    const Case cases[] = {
        {"[user]\n  name = \"Ada\"\n  email = ada@example.org\n[user]\n  name = Other\n", {"Ada", "ada@example.org"}},
        {"[ user ]\r\n\tname=Ada\r\n[User]\nemail = x@y\n", {"Ada", std::nullopt}},
        {"[user \"work\"]\nname = Work\n[user]\n# name = Comment\nname =\nname = Late\n", {"", std::nullopt}},
        // Spaces inside the brackets are ignored, a tab is not.
        {"[\tuser]\nname = Tab\nemail = t@b\n", {}},
        // Every line break of the text ends a line, the Unicode ones too.
        {"[user]\xe2\x80\xa8name = Ada\xc2\x85" "email = a@b\xe2\x80\xa9[core]\nname = No\n", {"Ada", "a@b"}},
        // A file that is no UTF-8 text is as good as none.
        {"[user]\nname = Ad\xe9le\nemail = a@b\n", {}},
    };
    for (const auto& c : cases) {
        const auto home = std::filesystem::temp_directory_path() / ("git-identity-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        std::ofstream(home / ".gitconfig", std::ios::binary) << c.text;
        EXPECT_EQ(GitAuthor::globalIdentity(home.string()), c.identity) << c.text;
        std::filesystem::remove_all(home);
    }
    EXPECT_EQ(GitAuthor::globalIdentity("/nonexistent/home"), GitAuthor::GlobalIdentity{});
}

TEST(GitRepository, BranchNameRule)
{
    for (const std::string& name : std::vector<std::string>{"main", "feature/login-form", "v1.2", std::string(100, 'a')})
        EXPECT_TRUE(GitRepository::checkBranchName(name)) << name;
    for (const std::string& name : std::vector<std::string>{"-x", "a..b", "a/", "a.lock", "a b", std::string(101, 'a'), ""})
        EXPECT_FALSE(GitRepository::checkBranchName(name)) << name;
}
