// The agreement's PDF as a reader sees it: page size, text, the signature picture and the layout
// of blocks over pages, checked with the PDF tools where they are installed.

#include "Korvane/Admin/Tenants/Agreement/AgreementPDF.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Korvane::Admin {
namespace {

// Draws one diagonal line on white and encodes it in memory. PNG keeps the pixel size, so a 300 ×
// 160 picture can be found again by that size in the finished PDF.
QByteArray pngOf(QSize size, Qt::GlobalColor colour = Qt::black)
{
    QImage image(size, QImage::Format_RGB32);
    // QImage starts with uninitialised pixels, so the background is filled before anything is
    // drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(colour, 2));
    painter.drawLine(10, 10, size.width() - 10, size.height() - 10);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Seven fixed elements on one page. The intro repeats the answer to "naam" through its
// placeholder, so one answer appears in two places, and the GIF link is there to show that it adds
// no picture.
QJsonObject definition(QJsonArray extra = {})
{
    QJsonArray elements{
        QJsonObject{{"name", "intro"}, {"type", "html"}, {"html", QJsonObject{{"nl", "<p>Naam: {naam}</p>"}, {"en", "<p>Name: {naam}</p>"}}}},
        QJsonObject{{"name", "naam"}, {"type", "text"}, {"title", "Organisatie"}, {"isRequired", true}},
        QJsonObject{{"name", "opmerking"}, {"type", "text"}, {"title", "Opmerking"}},
        QJsonObject{{"name", "ingangsdatum"}, {"type", "text"}, {"inputType", "date"}, {"title", "Ingangsdatum"}},
        QJsonObject{{"name", "einddatum"}, {"type", "text"}, {"inputType", "date"}, {"title", "Einddatum"}},
        QJsonObject{{"name", "logo"}, {"type", "image"}, {"imageLink", "data:image/gif;base64,R0lGOD"}},
        QJsonObject{{"name", "handtekening"}, {"type", "signaturepad"}, {"title", "Handtekening"}},
    };
    // Extra elements come after the signature pad, so a long text passed in here starts below the
    // signature.
    for (const auto& element : extra) elements.append(element);
    return QJsonObject{{"title", "Verwerkersovereenkomst"}, {"pages", QJsonArray{QJsonObject{{"elements", elements}}}}};
}

// Each test renders a PDF, saves it with write and then inspects it through run, which reads the
// same path; write therefore has to come first. Without the tools a test still checks what
// renderAgreementPDF returned.
class AgreementPDF : public ::testing::Test {
protected:
    // The tool's output for the written PDF; empty when the tool is not installed.
    std::optional<QString> run(const QString& tool, QStringList arguments)
    {
        // The empty optional makes the callers' if-blocks skip their checks instead of failing
        // them.
        if (QStandardPaths::findExecutable(tool).isEmpty()) return std::nullopt;
        QProcess process;
        // The file follows the options. For pdftotext the "-" after it names standard output;
        // without it the text would go to a file beside the PDF.
        arguments << path;
        if (tool == QLatin1String("pdftotext")) arguments << QStringLiteral("-");
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << tool.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    void write(const QByteArray& pdf)
    {
        // The file closes when this function returns, so the bytes are on disk before a tool opens
        // them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
    }

    QTemporaryDir folder;
    // Built from folder, which must stay declared above it, since members are initialised in order
    // of declaration.
    QString path = folder.filePath("agreement.pdf");
};

TEST_F(AgreementPDF, AFilledFixtureAsAReaderSeesIt)
{
    const AgreementAnswers answers{{"naam", "<b>&"}, {"einddatum", "2026-07-31"}, {"ingangsdatum", "2026-01-01"}};
    // "nl_NL" has to select the "nl" text of the intro: the checks below look for "Naam:", not
    // "Name:".
    auto pdf = renderAgreementPDF(definition(), answers, pngOf({300, 160}), "nl_NL");
    ASSERT_TRUE(pdf) << pdf.error().description;
    ASSERT_TRUE(pdf->startsWith("%PDF-"));
    write(*pdf);
    // A copy to look at, as the window tests leave their pictures.
    QFile::remove(QDir::temp().filePath("agreement-fixture.pdf"));
    // QFile::copy does not overwrite, which is why the earlier copy is removed first.
    QFile::copy(path, QDir::temp().filePath("agreement-fixture.pdf"));
    if (const auto info = run("pdfinfo", {})) {
        // A4 at 72 points to the inch: 210 × 297 mm is 595.28 × 841.89, matched here in whole
        // points.
        EXPECT_TRUE(info->contains(QRegularExpression("Page size:\\s+595 x 842 pts"))) << info->toStdString();
        EXPECT_TRUE(info->contains(QRegularExpression("Pages:\\s+1\\n"))) << info->toStdString();
    }
    if (const auto check = run("qpdf", {"--check"})) {
        EXPECT_TRUE(check->contains("No syntax or stream encoding errors found")) << check->toStdString();
    }
    if (const auto text = run("pdftotext", {"-layout", "-enc", "UTF-8"})) {
        EXPECT_TRUE(text->contains("Naam: <b>&")) << "the answer literally, not as markup: " << text->toStdString();
        EXPECT_TRUE(text->contains("Organisatie: <b>&"));
        EXPECT_TRUE(text->contains("Opmerking:")) << "a text without answer keeps its label";
        EXPECT_TRUE(text->contains("Ingangsdatum: 2026-01-01"));
        EXPECT_TRUE(text->contains("Einddatum: 2026-07-31")) << "the second date keeps its own answer";
        EXPECT_TRUE(text->contains("Handtekening"));
        // Escaped once, the answer's & is drawn as &; escaped twice, the reader would see "&amp;".
        EXPECT_FALSE(text->contains("&amp;"));
    }
    if (const auto images = run("pdfimages", {"-list"})) {
        // The columns are page, number, type, width and height: the signature stands on page 1
        // with its own 300 × 160 pixels.
        EXPECT_TRUE(images->contains(QRegularExpression("\\n\\s+1\\s+\\d+\\s+image\\s+300\\s+160\\s"))) << images->toStdString();
        EXPECT_EQ(images->count(" image "), 1) << "the GIF link leaves nothing: " << images->toStdString();
    }
}

TEST_F(AgreementPDF, BlocksFlowOverPages)
{
    // A long text and a picture larger than the frame: the text continues on the next pages, the
    // picture is scaled into 350 × 200.
    QString longText;
    for (int i = 0; i < 180; ++i) longText += QStringLiteral("<p>Artikel %1: de verwerker verwerkt persoonsgegevens.</p>").arg(i);
    auto pdf = renderAgreementPDF(
        definition({QJsonObject{{"name", "lang"}, {"type", "html"}, {"html", longText}},
                    QJsonObject{{"name", "groot"}, {"type", "image"},
                                {"imageLink", "data:image/png;base64," + QString::fromLatin1(pngOf({1000, 1000}).toBase64())}}}),
        {{"naam", "Demoschool"}}, pngOf({300, 160}), "nl");
    ASSERT_TRUE(pdf) << pdf.error().description;
    write(*pdf);
    if (const auto info = run("pdfinfo", {})) {
        // Without a match the capture is empty and toInt gives 0, so the next check fails rather
        // than passes.
        const auto pages = QRegularExpression("Pages:\\s+(\\d+)").match(*info).captured(1).toInt();
        EXPECT_GE(pages, 3) << info->toStdString();
    }
    if (const auto text = run("pdftotext", {"-layout", "-enc", "UTF-8"})) {
        for (int i : {0, 90, 179}) {
            // The colon closes the number: "Artikel 17" would also be found in "Artikel 179".
            EXPECT_TRUE(text->contains(QStringLiteral("Artikel %1:").arg(i))) << i;
        }
        EXPECT_EQ(text->count("Artikel 100:"), 1) << "no line is drawn twice where a page breaks";
    }
    if (const auto images = run("pdfimages", {"-list"})) {
        // The signature and the large PNG; the GIF of the fixed elements still adds none.
        EXPECT_EQ(images->count(" image "), 2) << images->toStdString();
    }
}

TEST_F(AgreementPDF, RefusesWhatMayNotBeSigned)
{
    const struct {
        const char* what;
        AgreementAnswers answers;
        // The lengths are counted out: 8 bytes of PNG signature and 13 of text make 21. That last
        // case has the right first bytes, so looking at the head alone would not refuse it.
        QByteArray signature;
    } cases[] = {
        {"a required answer of blanks", {{"naam", "   "}}, pngOf({300, 160})},
        {"2024-02-30", {{"naam", "x"}, {"einddatum", "2024-02-30"}}, pngOf({300, 160})},
        {"an 8-byte signature", {{"naam", "x"}}, QByteArray("\x89PNG\r\n\x1a\n", 8)},
        {"a PNG head without a picture", {{"naam", "x"}}, QByteArray("\x89PNG\r\n\x1a\nnot a picture", 21)},
    };
    for (const auto& test : cases) EXPECT_FALSE(renderAgreementPDF(definition(), test.answers, test.signature, "nl")) << test.what;
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // Qt reads this variable when the application object is constructed, so it is set first;
    // "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestSupport::application();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
