// The reply of "maakLesWerkblad" turned into the file the save dialog offers, and the text of a
// failed worksheet call.

#include "Korvane/Lessons/WorksheetDownload.h"
#include "Korvane/Localisation/L10n.h"

#include "Korvane/KorvaneTests.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// A table of replies goes through worksheetFileFromReply with "Les" as the lesson's name. A usable
// name in the reply gets no extension added ("Breuken" stays "Breuken"); the lesson's name gets
// ".pdf" and steps in when the reply has no name or one that is not text.
TEST(WorksheetDownload, TheReplyGivesStrictBase64AndItsOwnNameElseTheLessons)
{
    // These 17 bytes become 24 Base64 characters. The line-break case splits after 8, between two
    // whole groups of four, and must still be refused.
    const std::string pdf = QByteArray("%PDF-1.4 werkblad").toBase64().toStdString();
    struct Case {
        const char* what;
        Map reply;
        std::string fileName; // empty: refused
    };
    // Folders are cut off for both separators: "../x.pdf" gives "x.pdf" and "..\\..\\y.PDF" gives
    // "y.PDF", its capitals kept. Control characters drop out of a name, while a line break in the
    // Base64 refuses the whole reply.
    const Case cases[] = {
        {"at the top", {{"pdfBase64", AnyValue(pdf)}, {"fileName", AnyValue("Breuken.pdf")}}, "Breuken.pdf"},
        {"inside data", {{"data", AnyValue::map({{"pdfBase64", pdf}, {"fileName", "Breuken"}})}}, "Breuken"},
        {"data that is no map", {{"data", AnyValue("x")}, {"pdfBase64", AnyValue(pdf)}}, "Les.pdf"},
        {"a path upwards", {{"pdfBase64", AnyValue(pdf)}, {"fileName", AnyValue("../x.pdf")}}, "x.pdf"},
        {"a Windows path", {{"pdfBase64", AnyValue(pdf)}, {"fileName", AnyValue("..\\..\\y.PDF")}}, "y.PDF"},
        {"a hidden name", {{"pdfBase64", AnyValue(pdf)}, {"fileName", AnyValue(".bashrc")}}, ".bashrc"},
        {"only an extension", {{"pdfBase64", AnyValue(pdf)}, {"fileName", AnyValue(".pdf")}}, ".pdf"},
        {"another type's name", {{"pdfBase64", AnyValue(pdf)}, {"fileName", AnyValue("x.docx")}}, "x.docx"},
        {"a name that is no text", {{"pdfBase64", AnyValue(pdf)}, {"fileName", AnyValue(7)}}, "Les.pdf"},
        {"control characters", {{"pdfBase64", AnyValue(pdf)}, {"fileName", AnyValue("a\nb\x01.pdf")}}, "ab.pdf"},
        {"a line break in the Base64", {{"pdfBase64", AnyValue(pdf.substr(0, 8) + "\n" + pdf.substr(8))}}, ""},
        {"no Base64 at all", {{"pdfBase64", AnyValue("%%%")}}, ""},
        {"a number", {{"pdfBase64", AnyValue(3)}}, ""},
        {"an empty reply", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = worksheetFileFromReply(c.reply, "Les");
        if (c.fileName.empty()) {
            // A failed ASSERT ends the whole test, not just this case, so error() is reached only
            // for a refused reply.
            ASSERT_FALSE(file.has_value());
            EXPECT_EQ(file.error(), "LESSONS.WORKSHEET.ERROR");
            continue;
        }
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->fileName, c.fileName);
        EXPECT_EQ(file->bytes, QByteArray("%PDF-1.4 werkblad"));
    }
    EXPECT_EQ(worksheetFileFromReply({{"pdfBase64", AnyValue(pdf)}}, "les-1")->fileName, "les-1.pdf") << "the name as the lesson gives it";
    // The last argument, true, gives the variant "antwoorden". The count pins the payload to four
    // entries, so a further key has to be counted here too.
    const auto payload = worksheetFilePayload("demoschool", "les-1", true);
    EXPECT_EQ(*payload.at("variant").stringValue(), "antwoorden");
    EXPECT_EQ(*payload.at("env").stringValue(), "production");
    EXPECT_EQ(payload.size(), 4u);
}

TEST(WorksheetDownload, OnlyAnExactWorksheetKeyIsShownAsItself)
{
    KorvaneTests::coreApplication();
    const auto& l10n = L10n::shared();
    // Looked up rather than written out, so the expectations hold in whichever language the texts
    // load.
    const auto general = l10n.text("LESSONS.WORKSHEET.ERROR");
    struct Case {
        const char* description;
        std::string expected;
    };
    // The match is on the whole description and minds case. The line-break case matters for a
    // pattern ending in "$", which in many regex engines also matches before a final line break.
    const Case cases[] = {
        {"LESSONS.WORKSHEET.CHIP_ONLY", l10n.text("LESSONS.WORKSHEET.CHIP_ONLY")},
        {"LESSONS.WORKSHEET.chip_only", general},
        {"Fout: LESSONS.WORKSHEET.CHIP_ONLY", general},
        {"LESSONS.WORKSHEET.CHIP_ONLY ", general},
        {"LESSONS.WORKSHEET.CHIP_ONLY\n", general},
        {"Something broke", general},
    };
    for (const auto& c : cases) EXPECT_EQ(worksheetErrorMessage(c.description, l10n), c.expected) << c.description;
}

TEST(WorksheetDownload, OnlyARegularFileIsReplaced)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto at = [&](const char* name) { return folder.filePath(name).toStdString(); };
    QFile existing(folder.filePath("oud.pdf"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("oud");
    existing.close();
    // A folder whose name ends in ".pdf", so the name alone cannot pass for a file.
    ASSERT_TRUE(QDir(folder.path()).mkdir("map.pdf"));
    QFile secret(folder.filePath("geheim"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("geheim");
    secret.close();
    // The link points at a regular file, so a check that follows links would see something it may
    // replace.
    ASSERT_TRUE(QFile::link(folder.filePath("geheim"), folder.filePath("link.pdf")));
    struct Case {
        const char* what;
        std::string path;
        bool written;
    };
    // "weg" is never made, so the write must fail there instead of creating the folder. "oud.pdf"
    // starts with other content and must end up holding the new bytes alone.
    const Case cases[] = {
        {"a new file", at("nieuw.pdf"), true},
        {"a regular file", at("oud.pdf"), true},
        {"a folder", at("map.pdf"), false},
        {"a link", at("link.pdf"), false},
        {"a missing folder", at("weg/x.pdf"), false},
        {"no path", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(writeWorksheetFile("%PDF-1.4", c.path).has_value(), c.written);
        if (!c.written) continue;
        QFile written(QString::fromStdString(c.path));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("%PDF-1.4"));
    }
    // A refusal by itself does not show that nothing was written through the link, so the target
    // is read back.
    QFile kept(folder.filePath("geheim"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("geheim")) << "the link's target is untouched";
}

} // namespace
} // namespace Korvane
