/*
 * Checks the rules that turn an answer, a prompt, a record or a storage reference into a file
 * name, a path or a yes or no, and the code that cleans and saves copies on disk. The rule tests
 * walk tables of input and expected result. Where a rule needs a record, a lambda stands in for
 * the lookup and logs its calls, so the tests can also check how often it was asked. The disk
 * tests work inside a QTemporaryDir, which removes its contents when it goes out of scope. One
 * test changes environment variables of the whole process and puts them back at its end.
 */
#include "Korvane/FileRules/FileSaving.h"
#include "Korvane/FileRules/GeneratedImagePath.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Messages/MessageExport.h"
#include "Korvane/Messages/MessageExporter.h"
#include "Korvane/Messages/PromptText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Empty lines at the start are skipped, but a line of spaces counts as the first line and gives
// the fallback name. Asterisks, parentheses and leading hashes vanish, while a colon, slash or
// backslash becomes a dash.
TEST(MessageExportTest, NamesExportsAfterTheFirstLine)
{
    // The limit of 60 characters applies to the name before the extension, so 100 letters give 60
    // plus ".docx", 65 in all.
    const QString longLine(100, u'x');
    const std::tuple<QString, HistoryExportFormat, QString> cases[] = {
        {"## Plan: red/blue\nbody", HistoryExportFormat::word, "Plan- red-blue.docx"},
        {"\n\n  **Intro** (draft)  \n", HistoryExportFormat::pdf, "Intro draft.pdf"},
        {"### ***\nsecond line", HistoryExportFormat::powerpoint, "Antwoord.pptx"},
        {"   \nreal text", HistoryExportFormat::word, "Antwoord.docx"},
        {longLine, HistoryExportFormat::word, QString(60, u'x') + ".docx"},
        {"a|b?c\"d<e>f\\g", HistoryExportFormat::pdf, "a-b-c-d-ef-g.pdf"},
    };
    for (const auto& [response, format, expected] : cases)
        EXPECT_EQ(exportFileName(response, format, u"Antwoord"), expected) << response.toStdString();
}

// A request proposes the answer's file name and is known by its format and the hash of its answer,
// so the same answer in two formats, or two answers in one, are two requests.
TEST(MessageExportTest, RequestsAreKnownByFormatAndAnswer)
{
    // The suggested name follows the same rule as exportFileName, including the fallback when the
    // answer holds nothing but markup.
    const auto plan = MessageExporter::request("## Plan: red/blue\nbody", HistoryExportFormat::word, u"Antwoord");
    EXPECT_EQ(plan.response, "## Plan: red/blue\nbody");
    EXPECT_EQ(plan.format, HistoryExportFormat::word);
    EXPECT_EQ(plan.suggestedName, "Plan- red-blue.docx");
    EXPECT_EQ(MessageExporter::request("***", HistoryExportFormat::pdf, u"Antwoord").suggestedName, "Antwoord.pdf");

    const struct {
        HistoryExportFormat format;
        const char* response;
    } cases[] = {{HistoryExportFormat::word, "een"},
                 {HistoryExportFormat::powerpoint, "een"},
                 {HistoryExportFormat::pdf, "een"},
                 {HistoryExportFormat::word, "twee"}};
    std::set<std::string> ids;
    for (const auto& c : cases) {
        const MessageExporter::Request request{c.response, c.format, "naam"};
        // Computed here instead of written out, because Qt does not promise the same qHash values
        // across its versions.
        const std::string expected = std::string(id(c.format)) + std::to_string(qHash(QString(c.response)));
        EXPECT_EQ(request.id(), expected);
        EXPECT_EQ((MessageExporter::Request{c.response, c.format, "ander"}).id(), expected) << "the name is no part of it";
        ids.insert(request.id());
    }
    // Each pair of cases differs in format or answer, so a lost id here means that two requests
    // collided.
    EXPECT_EQ(ids.size(), std::size(cases));
}

// Only a non-empty "fileId" string of a map names the exported file.
TEST(MessageExportTest, TheReplyNamesTheFileByANonEmptyFileId)
{
    const std::pair<AnyValue, std::optional<std::string>> cases[] = {
        {AnyValue::map({{"fileId", "abc123"}}), "abc123"},
        {AnyValue::map({{"fileId", ""}}), std::nullopt},
        {AnyValue::map({{"fileId", 12}}), std::nullopt},
        {AnyValue::map({{"id", "abc123"}}), std::nullopt},
        {AnyValue("abc123"), std::nullopt},
    };
    for (const auto& [reply, expected] : cases) EXPECT_EQ(MessageExporter::replyFileId(reply), expected);
}

// The first read comes before any wait, so a record found at read 3 costs 2 waits. If none turns
// up, the tenth failed read is still followed by a wait: 10 waits with no more than 10 reads.
TEST(MessageExportTest, PollsTheFileRecordTenTimesAtMost)
{
    struct Case {
        const char* name;
        int foundAtRead; // 0: never
        AnyValue::Map record;
        // A record without a file name fails at once with 0 waits: only a missing record is worth
        // another read. Without a storagePath the file is sought under flamelink/media.
        std::expected<std::string, ExportFailure> expected;
        int waits;
    };
    const Case cases[] = {
        {"found at the third read", 3, {{"file", AnyValue("a.docx")}, {"storagePath", AnyValue("exports")}},
         std::string("exports/a.docx"), 2},
        {"legacy folder", 1, {{"file", AnyValue("b.pdf")}}, std::string("flamelink/media/b.pdf"), 0},
        {"never found", 0, {}, std::unexpected(ExportFailure::openFailed), 10},
        {"no file name", 1, {{"storagePath", AnyValue("x/")}}, std::unexpected(ExportFailure::openFailed), 0},
    };
    for (const Case& c : cases) {
        int reads = 0;
        int waits = 0;
        const auto result = waitForExportFile(
            [&]() -> std::optional<AnyValue::Map> {
                ++reads;
                // The count has already gone up, so with foundAtRead 3 the reads numbered 1 and 2
                // return nothing and read 3 returns the record.
                if (c.foundAtRead == 0 || reads < c.foundAtRead)
                    return std::nullopt;
                return c.record;
            },
            [&] { ++waits; });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(waits, c.waits) << c.name;
        EXPECT_LE(reads, 10) << c.name;
    }
}

TEST(TemporaryCopiesTest, CleaningEmptiesTheFolderButLeavesWhatALinkPointsTo)
{
    // The cleaned folder lies two levels below this one, which leaves room for a file outside it
    // that cleaning must not touch.
    QTemporaryDir home;
    TemporaryCopies copies(home.path() + "/cache/message-files");
    ASSERT_TRUE(QDir().mkpath(copies.folder() + "/files/a1-7"));
    const auto write = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
    };
    ASSERT_TRUE(write(copies.folder() + "/files/a1-7/verslag.pdf"));
    ASSERT_TRUE(write(copies.folder() + "/los.txt"));
    ASSERT_TRUE(write(home.path() + "/elders.txt"));
    // QFile::link takes the target first and the name of the link second.
    ASSERT_TRUE(QFile::link(home.path() + "/elders.txt", copies.folder() + "/link"));
    copies.clean();
    EXPECT_TRUE(QDir(copies.folder()).exists());
    // Hidden and System are named because QDir's default filter passes over dotfiles and dangling
    // links, which would then go unnoticed as leftovers.
    EXPECT_TRUE(QDir(copies.folder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/elders.txt")) << "a link goes, its target stays";
}

TEST(TemporaryCopiesTest, SavingACopyReplacesFilesButNeverFolders)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/source.txt";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("new");
    // Closing flushes the buffered bytes, so the copy below reads the full content.
    file.close();

    const QString existing = dir.path() + "/existing.txt";
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // QFile::copy on its own refuses a target that exists, so replacing the old file is a promise
    // of saveFileCopy itself.
    ASSERT_TRUE(saveFileCopy(source, existing));
    QFile check(existing);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "new");

    const QString folder = dir.path() + "/folder";
    // The inner folder shows afterwards that the refused save left the contents alone, not just
    // the folder's name.
    ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
    EXPECT_FALSE(saveFileCopy(source, folder));
    EXPECT_TRUE(QFileInfo(folder + "/inside").isDir());

    const QString link = dir.path() + "/link";
    // A link that leads to a folder counts as a folder: the save is refused and what lies behind
    // the link stays.
    ASSERT_TRUE(QFile::link(folder, link));
    EXPECT_FALSE(saveFileCopy(source, link));
    EXPECT_TRUE(QFileInfo(folder + "/inside").isDir());

    EXPECT_TRUE(saveFileCopy(source, dir.path() + "/fresh.txt"));
    // A missing source must fail without leaving an empty target behind.
    EXPECT_FALSE(saveFileCopy(dir.path() + "/missing", dir.path() + "/other.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/other.txt"));
}

TEST(TemporaryCopiesTest, SaveDialogsOpenInTheDocumentsFolderOrElseHome)
{
    QTemporaryDir scratch;
    const std::filesystem::path homePath = scratch.path().toStdString();
    const auto previousHome = qgetenv("HOME");
    const auto previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(homePath.string()));
    // On Linux the user's folder settings are kept under XDG_CONFIG_HOME, so moving it along with
    // HOME keeps the real account's Documents setting out of the result.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((homePath / "config").string()));
    const auto here = QString::fromStdString(homePath.string());
    // A fresh account has no documents folder yet: not the process's working folder but home.
    EXPECT_EQ(saveDialogFolder(), here);
    std::filesystem::create_directories(homePath / "Documents");
    EXPECT_EQ(saveDialogFolder(), here + QStringLiteral("/Documents"));
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this restoration
    // and later tests see the old environment.
    qputenv("HOME", previousHome);
    qputenv("XDG_CONFIG_HOME", previousConfig);
    // qgetenv gives an empty value for an unset variable too, and the line above would leave it
    // set but empty.
    if (previousConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
}

TEST(PromptTextTest, FoldsLongPrompts)
{
    // Both limits are inclusive: 600 characters or 8 lines stay unfolded, 601 characters are
    // folded. The last row has 1200 UTF-16 units but counts as 600 characters.
    const std::pair<QString, bool> cases[] = {
        {QString(600, u'a'), false},
        {QString(601, u'a'), true},
        {"1\n2\n3\n4\n5\n6\n7\n8", false},
        {"1\n\n2\n3\n4\n5\n6\n7\n8\n\n9", true},
        {QString(600, u'e') + QString(600, QChar(0x301)), false}, // combining marks join their letters
    };
    for (const auto& [prompt, folded] : cases)
        EXPECT_EQ(isLongPrompt(prompt), folded) << prompt.size();
}

} // namespace
} // namespace Korvane

namespace Korvane {
namespace {

TEST(GeneratedImagePathTest, ResolvesReferencesToStoragePaths)
{
    using DesktopCore::AnyValue;
    // Logs each id asked for, so the test can tell a path taken as it stands from one found
    // through a record.
    std::vector<std::string> read;
    auto reader = [&](const std::string& id) -> std::optional<AnyValue::Map> {
        read.push_back(id);
        if (id == "rec1")
            return AnyValue::Map{{"file", AnyValue("a.png")}, {"storagePath", AnyValue("tenantDocs/t/img")}};
        if (id == "rec2")
            return AnyValue::Map{{"file", AnyValue("b.png")}};
        if (id == "rec3")
            return AnyValue::Map{{"storagePath", AnyValue("x/")}};
        return std::nullopt;
    };
    // A reference that already is a storage path comes back unchanged. Otherwise "bestanden/" and
    // the closing slash are stripped, so "bestanden/rec1/" looks up "rec1" and joins its
    // storagePath and file with a slash.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"tenantDocs/t/images/x.png", "tenantDocs/t/images/x.png"},
        {"flamelink/media/y.png", "flamelink/media/y.png"},
        {"bestanden/rec1/", "tenantDocs/t/img/a.png"},
        {"rec2", "flamelink/media/b.png"},
        {"rec3", std::nullopt},
        {"missing", std::nullopt},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(generatedImageStoragePath(reference, reader), expected) << reference;
    // The two full paths are absent, so they cost no lookup, and each other reference was read
    // exactly once, in order.
    EXPECT_EQ(read, (std::vector<std::string>{"rec1", "rec2", "rec3", "missing"}));
}

} // namespace
} // namespace Korvane

#include "Korvane/FileRules/CloudFileName.h"

namespace Korvane {
namespace {

// The name is the last path segment, with a closing slash ignored. The identifier is dropped only
// when its hex letters are lower case and an underscore or dash follows; before ".pdf" it is the
// name itself and stays.
TEST(CloudFileNameTest, DropsTheStoredIdentifierPrefix)
{
    const std::pair<QString, QString> cases[] = {
        {"tenantDocs/t/12345678-1234-4234-8234-123456789abc_report.pdf", "report.pdf"},
        {"12345678-1234-4234-8234-123456789abc-plan.docx", "plan.docx"},
        {"x/12345678-1234-4234-8234-123456789ABC_report.pdf", "12345678-1234-4234-8234-123456789ABC_report.pdf"},
        {"x/12345678-1234-4234-8234-123456789abc.pdf", "12345678-1234-4234-8234-123456789abc.pdf"},
        {"folder/name.txt/", "name.txt"},
        {"plain.md", "plain.md"},
        {"x/12345678-1234-4234-8234-123456789abc_", ""}, // nothing after the prefix: no name
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(cloudFileDisplayName(stored), shown) << stored.toStdString();
}

} // namespace
} // namespace Korvane
