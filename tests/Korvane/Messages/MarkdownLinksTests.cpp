/*
 * Checks the rules a link follows from the Markdown source to a click: destinations with spaces
 * are bracketed, web and mail addresses are validated, workspace links are turned into paths, and
 * a path becomes a file only inside its root. The path is decoded in one step and checked against
 * the root in another, and each step is tested alone.
 */
#include "Korvane/Messages/MarkdownLinks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace Korvane {
namespace {

TEST(MarkdownLinksTest, BracketsWorkspaceDestinations)
{
    // Only workspace destinations that need it get angle brackets. Balanced round brackets belong
    // to the path, so /a (1).txt is taken whole; code, titles and web addresses stay as written.
    const std::pair<QString, QString> cases[] = {
        {"see [f](/a b.txt) and `[g](/c d)`", "see [f](</a b.txt>) and `[g](/c d)`"},
        {"[f](/a (1).txt)", "[f](</a (1).txt>)"},
        {"[f](/a b \"T\")", "[f](/a b \"T\")"},
        {"[f](/a<b)", "[f](/a<b)"},
        {"[plan](/docs/plan.md)", "[plan](/docs/plan.md)"},
        {"[w](https://x.org/a b)", "[w](https://x.org/a b)"},
        {"```\n[f](/a b)\n```", "```\n[f](/a b)\n```"},
        {"[f](/never closed", "[f](/never closed"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(bracketedRelativeLinks(input), expected) << input.toStdString();
}

TEST(MarkdownLinksTest, ValidatesWhatMayOpen)
{
    // A host is required for web addresses, and a user name before it is refused with or without a
    // password. The scheme's letter case does not matter.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/a", true},
        {"HTTP://example.org", true},
        {"https://user:pw@example.org", false},
        {"https://user@example.org", false},
        {"https:///path", false},
        {"mailto:a@b.org", true},
        {"ftp://example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/relative/path", false},
    };
    for (const auto& [url, accepted] : cases)
        EXPECT_EQ(validatedLinkURL(QUrl(url)).has_value(), accepted) << url;
    EXPECT_FALSE(validatedWebURL(QUrl("mailto:a@b.org")));
    EXPECT_EQ(validatedLinkURLFromText(u"  https://example.org \n"), QUrl("https://example.org"));
    EXPECT_FALSE(validatedWebURLFromText(u"not a url at all"));
}

TEST(MarkdownLinksTest, MailLinksLoseAttachmentKeys)
{
    const auto url = validatedLinkURL(QUrl("mailto:a@b.org?subject=Hi&attach=/home/u/.ssh/id_rsa&ATTACHMENT=x&body=b"));
    ASSERT_TRUE(url);
    // Attachment keys are removed whatever their letter case; subject and body stay.
    const QUrlQuery query(*url);
    EXPECT_EQ(query.queryItemValue("subject"), "Hi");
    EXPECT_EQ(query.queryItemValue("body"), "b");
    EXPECT_FALSE(query.hasQueryItem("attach"));
    EXPECT_FALSE(query.hasQueryItem("ATTACHMENT"));
}

TEST(MarkdownLinksTest, WorkspacePathsAreDecodedOnce)
{
    // Decoding happens once: %252e becomes %2e. A second pass would turn it into a dot, and the
    // path into one that climbs.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"/a%20b.txt", "/a b.txt"},
        {"workspace:///src/main.c", "/src/main.c"},
        {"WORKSPACE:///x", "/x"},
        {"workspace:relative", std::nullopt},
        {"https://example.org/a", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"/%252e%252e/secret", "/%2e%2e/secret"},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(workspaceLinkPath(QUrl(url)), expected) << url.toStdString();
}

TEST(MarkdownLinksTest, DecidesClicksByThePolicy)
{
    EXPECT_EQ(decideLink(QUrl("workspace:///a%20b.txt"), true).workspacePath, "/a b.txt");
    EXPECT_EQ(decideLink(QUrl("/a.txt"), false).action, LinkDecision::Action::ignore);
    EXPECT_EQ(decideLink(QUrl("https://x.org"), true).action, LinkDecision::Action::openExternally);
    EXPECT_EQ(decideLink(QUrl("https://u:p@x.org"), true).action, LinkDecision::Action::ignore);
    EXPECT_EQ(decideLink(QUrl("file:///etc/passwd"), true).action, LinkDecision::Action::ignore);
}

TEST(MarkdownLinksTest, ContainsFilesInTheRoot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The root is canonical because the system's temporary folder may itself lie behind a symbolic
    // link, and the expected addresses are compared as written.
    const QString root = QDir(dir.path()).canonicalPath() + "/project";
    ASSERT_TRUE(QDir().mkpath(root + "/notes"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/outside"));
    // This link lies inside the root but leads out of it, so /escape/x.txt looks fine as text and
    // is refused only once links are followed.
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", root + "/escape"));

    // notes/a.txt is not created here: a path is accepted by where it lies, and the file need not
    // exist.
    EXPECT_EQ(validatedWorkspaceFileURL(u"/notes/a.txt", root), QUrl::fromLocalFile(root + "/notes/a.txt"));
    EXPECT_EQ(validatedWorkspaceFileURL(u"/notes/a.txt", QString(root + "/")),
              QUrl::fromLocalFile(root + "/notes/a.txt"));
    const std::pair<QString, QString> refused[] = {
        {"../secret.txt", root}, {"///", root}, {"/notes/../../secret", root}, {"/escape/x.txt", root},
        {"/a.txt", ""}, {"/%2e%2e/x", ""},
    };
    for (const auto& [path, base] : refused)
        EXPECT_FALSE(validatedWorkspaceFileURL(path, base)) << path.toStdString();
    // A name that only looks encoded stays a name inside the root.
    EXPECT_EQ(validatedWorkspaceFileURL(u"/%2e%2e/x", root), QUrl::fromLocalFile(root + "/%2e%2e/x"));
}

} // namespace
} // namespace Korvane
