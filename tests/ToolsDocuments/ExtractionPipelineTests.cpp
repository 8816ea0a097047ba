#include "ToolsDocuments/DocumentReader.h"
#include "ToolsDocuments/ExtractionHandlers.h"
#include "ToolsDocuments/LocalDocumentExtractor.h"
#include "ToolsDocuments/PDFPages.h"
#include "ToolsDocuments/TextRecognition.h"

#include "DocumentFixtures.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

using namespace ToolsDocuments;
using namespace DocumentFixtures;

namespace {

// Answers every recognition with a fixed text and confidence, counting the calls.
class FixedEngine final : public RecognitionEngine {
public:
    FixedEngine(std::string text, std::int64_t confidence) : text_(std::move(text)), confidence_(confidence) {}
    std::expected<OCRResult, ExtractionError> perform(const Bitmap&, const std::vector<OCRLanguage>& languages,
                                                      const DesktopCore::CancellationToken&) override
    {
        // Counts passes, not pages: a page whose first reading is weak can add two.
        ++calls;
        // The languages asked for come back unchanged, so a result shows which ones the recognizer
        // passed on.
        return OCRResult{text_, confidence_, languages};
    }
    std::atomic<int> calls = 0;

private:
    std::string text_;
    std::int64_t confidence_;
};

LocalDocumentExtractor::Environment withEngine(std::shared_ptr<RecognitionEngine> engine)
{
    // The limiter has a single slot, so recognitions through this environment run one at a time.
    return {std::make_shared<TextRecognizer>(std::move(engine), std::make_shared<AsyncLimiter>(1)), nullptr};
}

LocalDocumentExtractionOptions named(std::string name, LocalOCRMode ocr = LocalOCRMode::automatic)
{
    // Everything not set here keeps its default, such as the 50 MB limit. The name matters because
    // the format is taken from its extension.
    LocalDocumentExtractionOptions options;
    options.fileName = std::move(name);
    options.ocr = ocr;
    return options;
}

// Describes every picture with the same text, noting the models it was asked for.
class FixedVision final : public VisionTranscribing {
public:
    explicit FixedVision(std::string text) : text_(std::move(text)) {}
    std::expected<std::string, ExtractionError> transcribe(const std::string& model, const std::string&,
                                                           const DesktopCore::CancellationToken&) override
    {
        // One entry is added per call, so the length of the list is also the number of calls.
        models.push_back(model);
        return text_;
    }
    std::vector<std::string> models;

private:
    std::string text_;
};

// Three lines of 80 give a page 240 characters, more than the 230 that classify as text even with
// two images on the page.
std::string longLine(int characters) { return std::string(static_cast<std::size_t>(characters), 'x'); }

} // namespace

TEST(ExtractionPipeline, FormatComesFromTheNameThenTheMIMEType)
{
    struct Case { const char* name; std::optional<std::string> mime; const char* extension; };
    // A known extension wins over the MIME type and is lower-cased. Without one, or with an
    // unknown one such as .xyz, a known MIME type decides, and anything after its semicolon is
    // ignored. With neither, the unknown extension itself is returned, or an empty string when the
    // name has none.
    for (const Case& c : {Case{"Rapport.PDF", "text/plain", ".pdf"}, Case{"scan", "application/pdf; charset=binary", ".pdf"},
                          Case{"file.xyz", "image/png", ".png"}, Case{"noext", std::nullopt, ""}, Case{"a.XYZ", std::nullopt, ".xyz"}})
        EXPECT_EQ(LocalDocumentExtractor::normalizedExtension(c.name, c.mime), c.extension) << c.name;
    EXPECT_EQ(LocalDocumentExtractor::extractData("x", named("noext")).error().document.message,
              "Het bestandstype zonder extensie kan niet lokaal worden gelezen.");
    auto options = named("a.txt");
    // The limit is 1.5 times 1,048,576 bytes and the data is one byte longer. The message names
    // whole megabytes, so 1.5 is shown as 2.
    options.maxBytes = 1'572'864;
    EXPECT_EQ(LocalDocumentExtractor::extractData(std::string(1'572'865, 'a'), options).error().document,
              (LocalDocumentError{"Dit bestand is groter dan de lokale leeslimiet van 2 MB.", LocalDocumentError::Code::tooLarge}));
    // The old PowerPoint extension is refused by kind; the single byte of content plays no part in
    // it.
    EXPECT_EQ(LocalDocumentExtractor::extractData("x", named("oud.ppt")).error().document.code, LocalDocumentError::Code::unsupported);
    EXPECT_TRUE(LocalDocumentExtractor::isImage("foto.JPEG", std::nullopt));
    // The third column is used here as yes or no: empty means the file cannot be read. The type
    // can make up for a missing extension, as with "scan", and .MD is readable whatever type comes
    // with it.
    for (const Case& c : {Case{"scan", "application/pdf", "yes"}, Case{"noext", std::nullopt, ""}, Case{"a.xyz", std::nullopt, ""},
                          Case{"Notitie.MD", "image/png", "yes"}})
        EXPECT_EQ(LocalDocumentExtractor::canRead(c.name, c.mime), *c.extension != '\0') << c.name;
}

// A file is refused by its size before it is read, and one that cannot be read says so.
TEST(ExtractionPipeline, AFileIsMeasuredBeforeItIsRead)
{
    const auto folder = std::filesystem::temp_directory_path() / ("extract-file-" + std::to_string(::getpid()));
    // This makes the parent and, inside it, a folder with the name of a text file, so that opening
    // it has to fail on something other than its extension.
    std::filesystem::create_directories(folder / "map.txt");
    std::ofstream(folder / "groot.txt") << "x";
    // One byte over the limit, reached by setting the length; only the single x is actually
    // written.
    std::filesystem::resize_file(folder / "groot.txt", LocalDocumentExtractionOptions::defaultMaxBytes + 1);
    std::ofstream(folder / "notitie.md") << "# Notitie\n\nTekst";
    // The options name no file, so the extractor has to take both name and format from the path.
    const auto read = [&](const char* name) { return LocalDocumentExtractor::extractFile((folder / name).string(), {}); };
    EXPECT_EQ(read("groot.txt").error().document,
              (LocalDocumentError{"Dit bestand is groter dan de lokale leeslimiet van 50 MB.", LocalDocumentError::Code::tooLarge}));
    const auto directory = read("map.txt");
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().document.code, LocalDocumentError::Code::unreadable);
    // Only the fixed beginning is compared, because what follows the colon describes the cause and
    // may differ between systems.
    EXPECT_TRUE(directory.error().document.message.starts_with("Het bestand kon niet worden gelezen: ")) << directory.error().document.message;
    const auto note = read("notitie.md");
    ASSERT_TRUE(note) << note.error().description();
    EXPECT_EQ(note->fileName, "notitie.md") << "the file's own name when none is given";
    EXPECT_EQ(note->text, "# Notitie\n\nTekst");
    // A file whose reported size is 0 is still read to its end, not cut to what the size promised.
    LocalDocumentExtractionOptions status;
    // The real path has no extension, so without this name the format would be unknown and the
    // read refused.
    status.fileName = "status.txt";
    const auto live = LocalDocumentExtractor::extractFile("/proc/self/status", status);
    ASSERT_TRUE(live) << live.error().description();
    // The two labels are separate lines of the status text, so finding both shows that the reading
    // went on beyond the first line.
    EXPECT_NE(live->text.find("Name:"), std::string::npos) << live->text;
    EXPECT_NE(live->text.find("Pid:"), std::string::npos) << "the whole file";
    std::filesystem::remove_all(folder);
}

TEST(ExtractionPipeline, TextAndHTMLBecomeOnePlainPage)
{
    auto html = LocalDocumentExtractor::extractData("<p>A &amp; B</p><script>x()</script><p>C&nbsp;D</p>", named("page.html"));
    ASSERT_TRUE(html);
    // A closing paragraph tag gives the line break, the script goes together with its content, and
    // the entities become "&" and a space. The space before C is what a removed tag leaves behind.
    EXPECT_EQ(html->text, "A & B\n C D");
    // A break tag counts in any case and with or without a slash. Other tags leave one space, so
    // the closing cell tag accounts for the one at the end; this function does not trim its
    // result.
    EXPECT_EQ(LocalDocumentExtractor::stripHTML("a<BR/>b<br >c<td>d</td>"), "a\nb\nc d ");
    auto bom = LocalDocumentExtractor::extractData("\xEF\xBB\xBFhallo\n\n\n\n\nwereld", named("a.txt"));
    // The byte order mark is removed, while a run of empty lines in plain text is kept as written.
    EXPECT_EQ(bom->text, "hallo\n\n\n\n\nwereld");
    // With no type given, the result falls back to the general one, even though the extension was
    // recognised.
    EXPECT_EQ(bom->mimeType, "application/octet-stream");
    EXPECT_EQ(bom->pages.front().source, LocalPageSource::plainText);
    // A lone 0xE9 byte is not valid UTF-8. It becomes the replacement character, and the rest of
    // the text is still delivered.
    EXPECT_EQ(LocalDocumentExtractor::extractData("caf\xE9", named("a.txt"))->text, "caf\uFFFD");
    struct Case { LocalOCRMode mode; const char* message; };
    // The message depends on the recognition mode even for a text file: with recognition off it
    // points to that as a possible cause, otherwise it says that recognition found nothing either.
    for (const Case& c : {Case{LocalOCRMode::off, "Geen leesbare tekst gevonden. Het document kan leeg zijn of uit scans bestaan; tekstherkenning (OCR) stond uit."},
                          Case{LocalOCRMode::automatic, "Geen leesbare tekst gevonden, ook niet met tekstherkenning (OCR). Het document kan leeg zijn of alleen afbeeldingen zonder tekst bevatten."}})
        EXPECT_EQ(LocalDocumentExtractor::extractData(" \n ", named("a.md", c.mode)).error().document,
                  (LocalDocumentError{c.message, LocalDocumentError::Code::empty}));
}

TEST(ExtractionPipeline, ComposedTextMarksPagesOnlyWhereNeeded)
{
    std::vector<LocalDocumentPage> pages{{1, LocalPageSource::ocr, " een ", {}, {}}, {2, LocalPageSource::ocr, "  ", {}, {}}, {3, LocalPageSource::ocr, "drie", {}, {}}};
    // Page texts are trimmed and page 2, which is blank, is left out. The markers keep the real
    // page numbers, so 3 follows 1.
    EXPECT_EQ(LocalDocumentExtractor::composeText(pages, LocalDocumentFormat::pdf), "--- Pagina 1 ---\neen\n\n--- Pagina 3 ---\ndrie");
    EXPECT_EQ(LocalDocumentExtractor::composeText(pages, LocalDocumentFormat::image), "--- Afbeelding 1 ---\neen\n\n--- Afbeelding 3 ---\ndrie");
    // A single Word part gets no marker, while a PDF page keeps its marker even when it stands
    // alone, as the next line shows.
    EXPECT_EQ(LocalDocumentExtractor::composeText({pages[0]}, LocalDocumentFormat::docx), "een");
    EXPECT_EQ(LocalDocumentExtractor::composeText({pages[0]}, LocalDocumentFormat::pdf), "--- Pagina 1 ---\neen");
    // The numbers are sorted and the second 3 is dropped before neighbours are joined into ranges.
    EXPECT_EQ(pageRanges({5, 1, 2, 3, 9, 10, 3}), "1-3, 5, 9-10");
    EXPECT_EQ(pageRanges({}), "geen");
}

TEST(ExtractionPipeline, PDFPagesAreClassifiedAndOnlyScansRecognizedInAutomaticMode)
{
    struct Case { std::int64_t characters, images, paths; PDFPageKind kind; };
    // The cases sit around the limits. Without images, 25 characters make a text page. With an
    // image, 24 characters make a scan, 120 and 199 a mixed page and 230 a text page. For a page
    // with 10 characters and no image, 149 painted paths leave it empty and 150 make it a scan.
    for (const Case& c : {Case{230, 2, 0, PDFPageKind::text}, Case{120, 1, 0, PDFPageKind::mixed}, Case{120, 0, 0, PDFPageKind::text},
                          Case{10, 0, 149, PDFPageKind::empty}, Case{10, 0, 150, PDFPageKind::scan}, Case{24, 1, 0, PDFPageKind::scan},
                          Case{199, 1, 0, PDFPageKind::mixed}, Case{25, 0, 0, PDFPageKind::text}})
        EXPECT_EQ(classifyPDFPage(c.characters, c.images, c.paths), c.kind) << c.characters << "/" << c.images << "/" << c.paths;
    struct Kinds { std::vector<PDFPageKind> kinds; bool allEmpty; };
    // A document without pages counts as all empty; one scanned or mixed page is enough to change
    // the answer.
    for (const Kinds& k : {Kinds{{}, true}, Kinds{{PDFPageKind::empty, PDFPageKind::empty}, true},
                           Kinds{{PDFPageKind::empty, PDFPageKind::scan}, false}, Kinds{{PDFPageKind::mixed}, false}})
        EXPECT_EQ(allPagesEmpty(k.kinds), k.allEmpty) << k.kinds.size();
    struct Scale { double width, height; std::optional<double> scale; };
    // The values fit 5000 pixels over the longer side, to two decimals and at most 4.17: 5000 /
    // 2400 gives 2.08 and 5000 / 10000 gives 0.5. At 12000 the result would drop below 0.5 and
    // there is no scale. A side that is zero, negative or not a number is left out of account;
    // with no usable side the scale is exactly 300 / 72.
    for (const Scale& s : {Scale{612, 792, 4.17}, Scale{2400, 100, 2.08}, Scale{10000, 10, 0.5}, Scale{12000, 10, std::nullopt}, Scale{0, 0, 300.0 / 72.0},
                           Scale{0, 792, 4.17}, Scale{std::nan(""), -1, 300.0 / 72.0}})
        EXPECT_EQ(pdfRenderScale(s.width, s.height), s.scale) << s.width;

    // Page 1 holds a real text layer; page 2 only a page number over 150 painted paths: a scan.
    const std::string pdf = buildPDF({{longLine(80), longLine(80), longLine(80)}, {"2"}}, 0);
    // One character and 150 painted paths put this page just inside the definition of a scan.
    auto withPaths = buildPDF({{"2"}}, 150);
    auto engine = std::make_shared<FixedEngine>("Herkende tekst van de scan", 55);
    auto result = LocalDocumentExtractor::extractData(withPaths, named("scan.pdf"), {}, withEngine(engine));
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(engine->calls, 2); // weak first pass: a second pass with all four languages
    EXPECT_EQ(result->pages.front().kind, PDFPageKind::scan);
    EXPECT_EQ(result->pages.front().source, LocalPageSource::ocr);
    // The recognised text takes the place of the "2" in the page's text layer and is not added to
    // it.
    EXPECT_EQ(result->text, "--- Pagina 1 ---\nHerkende tekst van de scan");
    // The second pass scored 55 as well, so the page stays under 60 and is listed as uncertain,
    // which also adds the second warning below.
    EXPECT_EQ(result->ocr.lowConfidencePages, std::vector<std::int64_t>{1});
    EXPECT_EQ(result->ocr.averageConfidence, 55);
    EXPECT_EQ(result->warnings,
              (std::vector<std::string>{"Pagina 1 is lokaal met tekstherkenning (OCR) gelezen; opmaak, handschrift en afbeeldingen zijn mogelijk niet volledig gelezen.",
                                        "De tekstherkenning is onzeker op pagina 1 (betrouwbaarheid onder 60%): namen, cijfers en bedragen kunnen verkeerd gelezen zijn. Controleer ze in het origineel."}));

    auto textOnly = std::make_shared<FixedEngine>("x", 90);
    auto plain = LocalDocumentExtractor::extractData(pdf, named("tekst.pdf"), {}, withEngine(textOnly));
    ASSERT_TRUE(plain);
    // In automatic mode neither a text page nor an empty one is sent to recognition.
    EXPECT_EQ(textOnly->calls, 0);
    EXPECT_EQ(plain->pages[0].kind, PDFPageKind::text);
    // This document was built without painted paths, so its second page, with one character, has
    // nothing that would make it a scan.
    EXPECT_EQ(plain->pages[1].kind, PDFPageKind::empty);
    EXPECT_EQ(plain->mimeType, "application/pdf");

    auto off = LocalDocumentExtractor::extractData(withPaths, named("scan.pdf", LocalOCRMode::off));
    ASSERT_TRUE(off);
    // With recognition off, the scan still gives what its text layer holds, and the warning says
    // what was not read.
    EXPECT_EQ(off->text, "--- Pagina 1 ---\n2");
    EXPECT_EQ(off->warnings, std::vector<std::string>{"Pagina 1 bevat scans of afbeeldingen; tekstherkenning (OCR) stond uit, dus die inhoud is niet gelezen."});

    EXPECT_EQ(LocalDocumentExtractor::extractData("%PDF-1.4 nothing", named("kapot.pdf")).error().document.message,
              "Deze PDF kan niet worden geopend: het bestand is geen geldige PDF of is beschadigd.");
}

TEST(ExtractionPipeline, APDFsWarningsSayWhatWasNotRecognized)
{
    struct Case {
        const char* name;
        std::string pdf;
        std::vector<std::string> warnings;
    };
    // In the first document each page has one character and no drawing, so all pages are empty and
    // one warning covers the whole PDF. The second is a scan by its 150 paths, but its 10001
    // points lie just past the longest side that can be rendered, so its text layer has to do.
    const Case cases[] = {
        {"page numbers only", buildPDF({{"1"}, {"2"}, {"3"}}), {"De PDF bevat geen tekstlaag en geen afbeeldingen."}},
        {"a scan too long to render", buildPDF({{"1"}}, 150, 612, 10001),
         {"Pagina 1 is te groot (meer dan 353 cm) om met tekstherkenning te lezen; alleen de tekstlaag ervan is gebruikt."}},
    };
    for (const Case& c : cases) {
        auto engine = std::make_shared<FixedEngine>("Herkende tekst", 90);
        auto result = LocalDocumentExtractor::extractData(c.pdf, named("stuk.pdf"), {}, withEngine(engine));
        ASSERT_TRUE(result) << c.name << ": " << result.error().description();
        EXPECT_EQ(engine->calls, 0) << c.name;
        EXPECT_EQ(result->warnings, c.warnings) << c.name;
        // Nothing was cut short by a time or page limit, so the result is not marked incomplete;
        // the warning alone tells what is missing.
        EXPECT_FALSE(result->incomplete) << c.name;
        for (const auto& page : result->pages) EXPECT_EQ(page.source, LocalPageSource::textLayer) << c.name;
    }
}

// One page whose content is `content`; its resources name the image Im1 and the forms Fx1..FxN.
// Each form k draws the text of forms[k - 1]; a form with `own` resources names only the next form.
std::string pdfWithForms(const std::string& content, const std::vector<std::string>& forms, bool ownResources = true)
{
    // Objects are referred to by their place in this list, counted from 1: catalogue, page tree,
    // page, content, image, and then the forms from 6 on. Adding one in between would shift the
    // numbers written out below.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    std::string xobjects = "/Im1 5 0 R";
    for (std::size_t k = 0; k < forms.size(); ++k) xobjects += " /Fx" + std::to_string(k + 1) + " " + std::to_string(6 + k) + " 0 R";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " + xobjects + " >> >> /Contents 4 0 R >>");
    // The length covers the content alone; the line feed before "endstream" is not part of it.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    // The smallest picture that will do: one grey pixel, one byte of data.
    objects.push_back("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\nA\nendstream");
    for (std::size_t k = 0; k < forms.size(); ++k) {
        // The form at index k is object 6 + k and is named Fx(k + 1), so the one after it is
        // object 7 + k, named Fx(k + 2). The last form has no next one and names nothing.
        const std::string next = k + 1 < forms.size() ? "/Fx" + std::to_string(k + 2) + " " + std::to_string(7 + k) + " 0 R" : std::string();
        // Without resources of its own a form lacks the key altogether, which is a different case
        // from having an empty dictionary.
        const std::string resources = ownResources ? " /Resources << /XObject << " + next + " >> >>" : std::string();
        objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10]" + resources + " /Length " + std::to_string(forms[k].size()) +
                          " >>\nstream\n" + forms[k] + "\nendstream");
    }
    return assemblePDF(objects);
}

// The same PDF with its page's content given as an array of the one stream, twice.
std::string contentInTwoStreams(std::string pdf)
{
    const std::string contents = "/Contents 4 0 R";
    // If the builder ever wrote this key differently, find would return npos and replace would
    // throw, so the change cannot silently do nothing.
    pdf.replace(pdf.find(contents), contents.size(),
                "/Contents [4 0 R 4 0 R]"); // the reader rebuilds the shifted cross-reference
    return pdf;
}

TEST(ExtractionPipeline, PDFContentCountsImagesPathsAndFormsWithinTheirLimits)
{
    std::string many;
    // One draw more than the 200 forms that are scanned for a page.
    for (int i = 0; i < 201; ++i) many += "/Fx1 Do\n";
    struct Case {
        const char* name;
        std::string pdf;
        std::int64_t images, paths;
    };
    // Draws are counted, not distinct objects, so one image drawn three times counts as 3. The
    // limit on depth lies between Fx3, which is still scanned, and Fx4, which is not. The image is
    // named only by the page, so a form that draws it has to find it through the streams around
    // it.
    const std::vector<Case> cases{
        {"one image drawn three times", pdfWithForms("/Im1 Do /Im1 Do /Im1 Do", {}), 3, 0},
        {"painting operators; the no-op end and clipping do not count",
         pdfWithForms("0 0 5 5 re f 0 0 m 5 5 l S 0 0 5 5 re W n 0 0 5 5 re B*", {}), 0, 3},
        {"an unknown name and a missing operand", pdfWithForms("/Nope Do Do", {}), 0, 0},
        {"a form three levels down is scanned", pdfWithForms("/Fx1 Do", {"/Fx2 Do", "/Fx3 Do", "/Im1 Do"}), 1, 0},
        {"a form four levels down is not", pdfWithForms("/Fx1 Do", {"/Fx2 Do", "/Fx3 Do", "/Fx4 Do", "/Im1 Do"}), 0, 0},
        {"a form finds the image among the resources of the stream that drew it",
         pdfWithForms("/Fx1 Do", {"/Fx2 Do", "/Im1 Do 0 0 1 1 re f"}), 1, 1},
        {"a form without resources of its own", pdfWithForms("/Fx1 Do", {"/Im1 Do"}, false), 1, 0},
        {"at most 200 forms a page", pdfWithForms(many, {"/Im1 Do"}), 200, 0},
        {"a form drawn twice is scanned twice", pdfWithForms("/Fx1 Do /Fx1 Do", {"0 0 1 1 re f"}), 0, 2},
        {"a page's content split over several streams", contentInTwoStreams(pdfWithForms("/Im1 Do 0 0 1 1 re S", {})),
         2, 2},
    };
    for (const auto& c : cases) {
        auto pdf = PDFDocument::open(c.pdf);
        ASSERT_TRUE(pdf) << c.name;
        const ContentCounter counter = (*pdf)->pageContent(0);
        EXPECT_EQ(counter.images, c.images) << c.name;
        EXPECT_EQ(counter.paths, c.paths) << c.name;
        EXPECT_TRUE(counter.forms.empty()) << c.name << ": the forms found, scanned or skipped, are all let go";
    }
    // An inline image sits in the content itself, between BI and EI, and has no name to look up,
    // so it takes a route of its own to the counter.
    auto inlineImage = PDFDocument::open(pdfWithForms("q 5 0 0 5 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID A EI Q", {}));
    ASSERT_TRUE(inlineImage);
    EXPECT_GT((*inlineImage)->pageContent(0).images, 0) << "an inline image";
}

TEST(ExtractionPipeline, APageRendersItsSidesTimesTheScaleRoundedOrNotAtAll)
{
    // The odd width and the fraction in the height make the rounding visible at every scale below.
    auto opened = PDFDocument::open(buildPDF({{"tekst"}}, 0, 101, 61.25));
    ASSERT_TRUE(opened);
    struct Case {
        double scale;
        std::optional<std::pair<int, int>> size;
    };
    // Sides are rounded to the nearest pixel: 101 by 61.25 at 0.5 is 50.5 by 30.625 and becomes 51
    // by 31; at 2 the height of 122.5 becomes 123. At 0.004 both sides round to 0, so there is no
    // picture, just as for a scale that is zero, negative, infinite or not a number.
    const Case cases[] = {
        {1, std::pair{101, 61}},  {0.5, std::pair{51, 31}}, {2, std::pair{202, 123}}, {4.17, std::pair{421, 255}},
        {0.004, std::nullopt},    {0, std::nullopt},        {-2, std::nullopt},       {std::nan(""), std::nullopt},
        {INFINITY, std::nullopt}, {500, std::nullopt}, // more pixels than a bitmap can hold
    };
    for (const auto& c : cases) {
        const auto bitmap = (*opened)->renderPage(0, c.scale);
        EXPECT_EQ(bitmap != nullptr, c.size.has_value()) << c.scale;
        if (!bitmap || !c.size) continue;
        EXPECT_EQ(bitmap->width(), c.size->first) << c.scale;
        EXPECT_EQ(bitmap->height(), c.size->second) << c.scale;
    }
}

TEST(ExtractionPipeline, AQuarterTurnedPageRendersWiderThanHigh)
{
    std::string pdf = buildPDF({{"tekst"}});
    const std::string page = "/Type /Page /Parent";
    pdf.replace(pdf.find(page), page.size(), "/Type /Page /Rotate 90 /Parent"); // the reader rebuilds the shifted cross-reference
    auto opened = PDFDocument::open(pdf);
    ASSERT_TRUE(opened);
    const auto size = (*opened)->pageSize(0);
    ASSERT_TRUE(size);
    // The page is 612 by 792 before the turn. The size reported is the one after it, as a viewer
    // shows the page.
    EXPECT_EQ(*size, (std::pair<double, double>{792, 612}));
    const auto scale = pdfRenderScale(size->first, size->second);
    ASSERT_EQ(scale, 4.17);
    const auto bitmap = (*opened)->renderPage(0, *scale);
    ASSERT_TRUE(bitmap);
    // 792 times 4.17 is 3302.64, so the width is 3303; 612 times 4.17 is 2552.04, so the height is
    // 2552.
    EXPECT_EQ(bitmap->width(), std::llround(792 * 4.17));
    EXPECT_EQ(bitmap->height(), std::llround(612 * 4.17));
}

TEST(ExtractionPipeline, OCRPageLimitLeavesTheRestUnreadAndSaysSo)
{
    auto engine = std::make_shared<FixedEngine>("Tekst op een gescande pagina", 90);
    // Each page holds one character and, as built below, 150 paths, so all seven are scans that
    // ask for recognition.
    std::vector<std::vector<std::string>> pages(7, std::vector<std::string>{"1"});
    auto options = named("scans.pdf");
    options.maxOCRPages = 4;
    auto result = LocalDocumentExtractor::extractData(buildPDF(pages, 150), options, {}, withEngine(engine));
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_TRUE(result->incomplete);
    // Pages 1 to 4 use up the limit. Pages 5 to 7 are not dropped: they keep the text layer they
    // have.
    EXPECT_EQ(result->ocr.pages, 4);
    EXPECT_NE(std::find(result->warnings.begin(), result->warnings.end(),
                        "Tekstherkenning is beperkt tot 4 pagina's; pagina 5-7 zijn niet met OCR gelezen."),
              result->warnings.end());
    // The range still runs from 1 to 7, because the last three pages were read by their text
    // layer, though not recognised.
    EXPECT_NE(std::find(result->warnings.begin(), result->warnings.end(),
                        "Niet alle pagina's zijn gelezen (tijd- of paginalimiet); gelezen: 1-7. Vermeld dat de inhoud onvolledig is."),
              result->warnings.end());
}

TEST(ExtractionPipeline, TheAverageConfidenceRoundsHalvesUp)
{
    // Reads each page in turn with the next confidence.
    class CountingEngine final : public RecognitionEngine {
    public:
        std::expected<OCRResult, ExtractionError> perform(const Bitmap&, const std::vector<OCRLanguage>& languages,
                                                          const DesktopCore::CancellationToken&) override
        {
            // Both values are 60 or more, so no page needs a second pass and each call belongs to
            // the next page. A third call would run past the list, and at() would throw.
            return OCRResult{"Tekst op een gescande pagina", confidences.at(calls++), languages};
        }
        std::vector<std::int64_t> confidences{70, 75};
        std::size_t calls = 0;
    };
    auto result = LocalDocumentExtractor::extractData(buildPDF({{"1"}, {"2"}}, 150), named("scans.pdf"), {},
                                                      withEngine(std::make_shared<CountingEngine>()));
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->ocr.pages, 2);
    // 70 and 75 average 72.5, which is reported as 73.
    EXPECT_EQ(result->ocr.averageConfidence, 73);
    EXPECT_TRUE(result->ocr.lowConfidencePages.empty());
    // No languages were asked for in the options, so the result names the default ones.
    EXPECT_EQ(result->ocr.languages, OCRLanguage::defaultLanguages);
    EXPECT_EQ(result->text, "--- Pagina 1 ---\nTekst op een gescande pagina\n\n--- Pagina 2 ---\nTekst op een gescande pagina");
}

TEST(ExtractionPipeline, ProgressStartsAndEndsWithReading)
{
    std::vector<LocalDocumentProgress> reports;
    auto options = named("a.txt");
    options.onProgress = [&](const LocalDocumentProgress& progress) { reports.push_back(progress); };
    ASSERT_TRUE(LocalDocumentExtractor::extractData("tekst", options));
    ASSERT_EQ(reports.size(), 2u);
    // The first report comes before the number of pages is known, so both page fields are absent;
    // the last one gives the total and the full 1.0.
    EXPECT_EQ(reports[0], (LocalDocumentProgress{LocalDocumentProgress::Stage::reading, std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(reports[1], (LocalDocumentProgress{LocalDocumentProgress::Stage::reading, std::nullopt, 1, 1.0}));
}

TEST(ExtractionPipeline, CancelledRunsStopWithoutAResult)
{
    DesktopCore::CancellationToken token;
    // Cancelled before the call, so even a document this short must end with the cancelled error
    // and not with its text.
    token.cancel();
    EXPECT_TRUE(LocalDocumentExtractor::extractData("tekst", named("a.txt"), token).error().isCancelled());
}

TEST(ExtractionPipeline, WorkbooksAndWordDocumentsThroughThePipeline)
{
    auto word = LocalDocumentExtractor::extractData(wordPackage("<w:p><w:r><w:t>Hallo</w:t></w:r></w:p>"), named("brief.docx"));
    ASSERT_TRUE(word) << word.error().description();
    EXPECT_EQ(word->text, "Hallo");
    EXPECT_EQ(word->mimeType, "application/octet-stream");
    auto broken = LocalDocumentExtractor::extractData("not a zip", named("brief.docx"));
    // The part after the colon comes from the package reader and is placed inside the general
    // sentence about a document that cannot be opened.
    EXPECT_EQ(broken.error().document.message, "Dit document kan niet worden geopend: Het bestand is geen geldig ZIP-pakket.");
    // The smallest workbook that resolves: the sheet's name leads to rId1, the relationships turn
    // that into a path below xl, and the worksheet holds the cells. The second row has no number
    // of its own and should still be read.
    auto workbook = LocalDocumentExtractor::extractData(
        buildZip({{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Blad1\" r:id=\"rId1\"/></sheets></workbook>"},
                  {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                  {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c t=\"str\"><v>Omzet</v></c></row>"
                                               "<row><c><v>12</v></c></row></sheetData></worksheet>"}}),
        named("cijfers.xlsx"));
    ASSERT_TRUE(workbook) << workbook.error().description();
    ASSERT_EQ(workbook->pages.size(), 1u);
    EXPECT_EQ(workbook->pages[0].source, LocalPageSource::spreadsheet);
    EXPECT_NE(workbook->text.find("Omzet"), std::string::npos) << workbook->text;
    // The warning comes with a workbook that was read without trouble too, since only its values
    // are looked at, not its appearance.
    EXPECT_EQ(workbook->warnings, std::vector<std::string>{"Excel: celwaarden en werkbladnamen zijn gelezen; opmaak, afbeeldingen en "
                                                           "grafieken zijn niet visueel beoordeeld."});
    auto sheet = LocalDocumentExtractor::extractData("not a workbook", named("cijfers.xlsx"));
    // Unlike the Word case above, bytes that are no package are reported here as an unknown file
    // format.
    EXPECT_EQ(sheet.error().document.message, "Deze Excel-werkmap kan niet worden geopend: onbekend bestandsformaat.");
    auto rtf = LocalDocumentExtractor::extractData("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}Caf\\'e9\\par\r\n{\\*\\x skip}tweede \\u8364?}", named("a.rtf"));
    ASSERT_TRUE(rtf) << rtf.error().description();
    EXPECT_EQ(rtf->text, "Café\ntweede €");
    // Eight leading bytes followed by zeros hold no document. The refusal comes from the reader
    // for old Word files, so only the fixed start of its message is compared.
    auto oldWord = LocalDocumentExtractor::extractData(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'), named("oud.doc"));
    ASSERT_FALSE(oldWord);
    EXPECT_EQ(oldWord.error().document.code, LocalDocumentError::Code::unreadable);
    EXPECT_TRUE(oldWord.error().document.message.starts_with("Dit document kan niet worden geopend: ")) << oldWord.error().document.message;
}

TEST(ExtractionPipeline, AttributedStringsAreReadByTheirTypesReader)
{
    // The reader gives the plain string as it stands (U+FFFC and line breaks are the handler's to clean up);
    // an RTF file said to be Word 97 goes to the Word reader, which refuses it.
    struct Case { std::string bytes; AttributedType type; std::optional<std::string> text; std::string refusal; };
    // An empty refusal in the table means that the read must fail but its message is not compared,
    // as for the Word 97 case.
    for (const Case& c : {Case{"{\\rtf1\\ansi een\\line twee\\u8364?}", AttributedType::rtf, "een\ntwee€", ""},
                          Case{"platte tekst", AttributedType::rtf, std::nullopt, "Het bestand is geen RTF-document."},
                          Case{"{\\rtf1 x}", AttributedType::word97, std::nullopt, ""}}) {
        auto read = readAttributedString(c.bytes, c.type);
        EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.text) << c.bytes;
        if (!read && !c.refusal.empty()) {
            EXPECT_EQ(read.error(), c.refusal);
        }
    }
}

TEST(ContextBudget, CharactersForDocumentsAreClamped)
{
    struct Case { std::int64_t context, used, reserve, expected; };
    // Tokens left after the reserve count for 3.2 characters each, less the characters already
    // used: (32768 - 8192) x 3.2 gives 78643, and 10000 used leaves 68643. The result stays
    // between 2000 and 100000, so a context that is all reserve still gives 2000.
    for (const Case& c : {Case{32768, 0, 8192, 78643}, Case{32768, 10000, 8192, 68643}, Case{16384, 20000, 4096, 19321},
                          Case{4096, 0, 1024, 9830}, Case{131072, 0, 8192, 100000}, Case{8192, 0, 8192, 2000}, Case{32768, 100000, 8192, 2000}})
        EXPECT_EQ(LocalContextBudget::documentCharacters(c.context, c.used, c.reserve), c.expected) << c.context << "/" << c.used;
    // The same ratio the other way round: 1000 / 3.2 is 312.5, which is rounded up.
    EXPECT_EQ(LocalContextBudget::estimatedTokens(1000), 313);
}

// The rest of the prompt is measured in UTF-16 code units, the four texts and the list alike.
TEST(ContextBudget, UsedCharactersCountUTF16UnitsOfEveryText)
{
    struct Case {
        std::vector<std::string> four;
        std::vector<std::string> others;
        std::int64_t expected;
    };
    // "ab", "é" and "xyz" count 2 + 1 + 3 = 6, although é takes two bytes in UTF-8. The emoji lies
    // outside the basic plane and needs a pair of units, which makes 8.
    for (const Case& c : {Case{{"", "", "", ""}, {}, 0}, Case{{"ab", "", "\u00E9", ""}, {"xyz"}, 6},
                          Case{{"ab", "", "\u00E9", ""}, {"xyz", "\U0001F600"}, 8}, Case{{"", "", "", "d"}, {"", "e"}, 2}})
        EXPECT_EQ(LocalContextBudget::usedCharacters(c.four[0], c.four[1], c.four[2], c.four[3], c.others), c.expected) << c.expected;
}

// The raw values and keys are what the document store seals and the run's progress carries.
// The read and vision options hash as they compare, over every field.
TEST(LocalDocumentModel, ReadAndVisionOptionsHashOverEveryField)
{
    const LocalVisionOptions vision{"llava", LocalVisionMode::images, 6};
    const std::hash<LocalVisionOptions> hashVision;
    // Values that compare equal must hash equal; an unordered container would otherwise miss a key
    // it holds.
    EXPECT_EQ(hashVision(vision), hashVision(LocalVisionOptions(vision)));
    // Each value differs from the first in one field only: the model, the mode, then the number of
    // calls. An equal hash would point to a field left out.
    for (const auto& other : {LocalVisionOptions{"llava:13b", LocalVisionMode::images, 6}, LocalVisionOptions{"llava", LocalVisionMode::imagesAndPages, 6},
                              LocalVisionOptions{"llava", LocalVisionMode::images, 5}})
        EXPECT_NE(hashVision(other), hashVision(vision));
    LocalDocumentReadOptions read;
    const std::hash<LocalDocumentReadOptions> hashRead;
    EXPECT_EQ(hashRead(read), hashRead(LocalDocumentReadOptions(read)));
    // Four copies of the default options, each changed in one field, so that a failure names the
    // field by its index.
    std::vector<LocalDocumentReadOptions> others(4, read);
    others[0].ocr = LocalOCRMode::force;
    others[1].imagesAsText = true;
    others[2].vision = vision;
    others[3].languages = {OCRLanguage::deu};
    for (std::size_t i = 0; i < others.size(); ++i) EXPECT_NE(hashRead(others[i]), hashRead(read)) << i;
}

TEST(LocalDocumentModel, RawValuesAndKeysAreTheStoredFormat)
{
    using DesktopCore::JSONValue;
    // The table is checked in both directions, so a raw value that is written but not recognised
    // on reading fails as well. Renaming a case is harmless as long as its string stays the same.
    const std::pair<LocalDocumentFormat, std::string_view> formats[] = {
        {LocalDocumentFormat::pdf, "pdf"},     {LocalDocumentFormat::docx, "docx"}, {LocalDocumentFormat::pptx, "pptx"},
        {LocalDocumentFormat::xlsx, "xlsx"},   {LocalDocumentFormat::odf, "odf"},   {LocalDocumentFormat::rtf, "rtf"},
        {LocalDocumentFormat::image, "image"}, {LocalDocumentFormat::text, "text"}, {LocalDocumentFormat::legacyOffice, "legacy-office"}};
    for (const auto& [format, raw] : formats) {
        EXPECT_EQ(rawValue(format), raw);
        EXPECT_EQ(localDocumentFormat(raw), format) << raw;
    }
    // Sources are stored with hyphens, so "text-layer" and "plain-text" differ from the names of
    // their cases.
    const std::pair<LocalPageSource, std::string_view> sources[] = {
        {LocalPageSource::textLayer, "text-layer"}, {LocalPageSource::ocr, "ocr"},
        {LocalPageSource::vision, "vision"},        {LocalPageSource::office, "office"},
        {LocalPageSource::spreadsheet, "spreadsheet"}, {LocalPageSource::plainText, "plain-text"}};
    for (const auto& [source, raw] : sources) {
        EXPECT_EQ(rawValue(source), raw);
        EXPECT_EQ(localPageSource(raw), source) << raw;
    }
    // The error codes are text as well, which makes them part of the stored format and not just
    // names in the code.
    const std::pair<LocalDocumentError::Code, std::string_view> codes[] = {
        {LocalDocumentError::Code::unsupported, "unsupported"}, {LocalDocumentError::Code::tooLarge, "too-large"},
        {LocalDocumentError::Code::unreadable, "unreadable"},   {LocalDocumentError::Code::empty, "empty"},
        {LocalDocumentError::Code::needsLibreOffice, "needs-libreoffice"}};
    for (const auto& [code, raw] : codes) {
        EXPECT_EQ(rawValue(code), raw);
        EXPECT_EQ(localDocumentErrorCode(raw), code) << raw;
    }
    // The automatic mode is stored as "auto", the one value here that is shorter than the name of
    // its case.
    const std::pair<LocalOCRMode, std::string_view> modes[] = {
        {LocalOCRMode::automatic, "auto"}, {LocalOCRMode::off, "off"}, {LocalOCRMode::force, "force"}};
    for (const auto& [mode, raw] : modes) {
        EXPECT_EQ(rawValue(mode), raw);
        EXPECT_EQ(localOCRMode(raw), mode) << raw;
    }
    // These are the strings the document progress event carries as its stage.
    const std::pair<LocalDocumentProgress::Stage, std::string_view> stages[] = {
        {LocalDocumentProgress::Stage::reading, "reading"}, {LocalDocumentProgress::Stage::ocr, "ocr"},
        {LocalDocumentProgress::Stage::vision, "vision"},   {LocalDocumentProgress::Stage::converting, "converting"}};
    for (const auto& [stage, raw] : stages) {
        EXPECT_EQ(rawValue(stage), raw);
        EXPECT_EQ(localDocumentProgressStage(raw), stage) << raw;
    }
    // A case name, or a raw value in another case, is not a raw value.
    for (std::string_view name : {"legacyOffice", "plainText", "textLayer", "tooLarge", "automatic", "needsLibreOffice", "Reading", "AUTO", ""}) {
        // Each parser gets every name, so a case name of one type must not slip through as a value
        // of another either.
        EXPECT_FALSE(localDocumentFormat(name)) << name;
        EXPECT_FALSE(localPageSource(name)) << name;
        EXPECT_FALSE(localOCRMode(name)) << name;
        EXPECT_FALSE(localDocumentProgressStage(name)) << name;
        EXPECT_FALSE(localDocumentErrorCode(name)) << name;
    }

    // Progress: absent page numbers are left out; stage and progress must be there.
    const LocalDocumentProgress done{LocalDocumentProgress::Stage::reading, std::nullopt, 12, 1.0};
    // Values are compared, not text: the order of the keys does not matter, and a progress of 1.0
    // equals the 1 in the literal.
    EXPECT_EQ(done.toJSON(), JSONValue::parse(R"({"stage":"reading","totalPages":12,"progress":1})").value());
    EXPECT_EQ(LocalDocumentProgress::fromJSON(done.toJSON()), done);
    const LocalDocumentProgress midway{LocalDocumentProgress::Stage::ocr, 3, 7, 0.25};
    EXPECT_EQ(LocalDocumentProgress::fromJSON(midway.toJSON()), midway);
    EXPECT_EQ(LocalDocumentProgress::fromJSON(JSONValue::parse(R"({"stage":"vision","progress":0.5})").value()),
              (LocalDocumentProgress{LocalDocumentProgress::Stage::vision, std::nullopt, std::nullopt, 0.5}));
    // Refused in turn: a missing progress, a missing stage, an unknown stage, a progress that is
    // text, a page that is text, and an array in place of an object. An optional key of the wrong
    // type is thus an error and is not treated as absent.
    for (const char* malformed : {R"({"stage":"vision"})", R"({"progress":0.5})", R"({"stage":"scanning","progress":0.5})",
                                  R"({"stage":"ocr","progress":"half"})", R"({"stage":"ocr","page":"2","progress":0.5})", R"([])"})
        EXPECT_FALSE(LocalDocumentProgress::fromJSON(JSONValue::parse(malformed).value())) << malformed;

    const auto page = LocalDocumentPage::fromJSON(JSONValue::parse(R"({"page":3,"source":"ocr","text":"abc"})").value());
    ASSERT_TRUE(page);
    // Confidence and kind are missing from the JSON and come back as absent, not as zero or as
    // some default kind.
    EXPECT_EQ(*page, (LocalDocumentPage{3, LocalPageSource::ocr, "abc", std::nullopt, std::nullopt}));
    EXPECT_EQ(page->toJSON(), JSONValue::parse(R"({"page":3,"source":"ocr","text":"abc"})").value()) << "no absent keys written";
    // With every field filled in, the round trip shows that the optional keys are both written and
    // read.
    const LocalDocumentPage full{2, LocalPageSource::textLayer, "x", 71, PDFPageKind::mixed};
    EXPECT_EQ(full.toJSON(), JSONValue::parse(R"({"page":2,"source":"text-layer","text":"x","confidence":71,"kind":"mixed"})").value());
    EXPECT_EQ(LocalDocumentPage::fromJSON(full.toJSON()), full);
    // The source has to be present and be a stored raw value, so the case name "textLayer" is
    // refused. An unknown kind makes the whole page fail, even though the key itself may be left
    // out.
    for (const char* malformed : {R"({"page":3,"source":"textLayer","text":"abc"})", R"({"page":3,"text":"abc"})",
                                  R"({"page":"3","source":"ocr","text":"abc"})", R"({"page":3,"source":"ocr","text":"a","kind":"scanned"})"})
        EXPECT_FALSE(LocalDocumentPage::fromJSON(JSONValue::parse(malformed).value())) << malformed;

    const LocalDocumentOCRInfo nothing{0, std::nullopt, {}, {OCRLanguage::nld, OCRLanguage::eng}};
    // Without an average the key is left out, while an empty list of uncertain pages is written as
    // an empty array.
    EXPECT_EQ(nothing.toJSON(), JSONValue::parse(R"({"pages":0,"lowConfidencePages":[],"languages":["nld","eng"]})").value());
    EXPECT_EQ(LocalDocumentOCRInfo::fromJSON(nothing.toJSON()), nothing);
    // Here that list is missing. The reader insists on it, so the empty array above is not
    // optional.
    EXPECT_FALSE(LocalDocumentOCRInfo::fromJSON(JSONValue::parse(R"({"pages":0,"languages":[]})").value()));

    const LocalDocumentError damaged{"Deze afbeelding is beschadigd of kan niet worden geopend.", LocalDocumentError::Code::unreadable};
    // The same message with another code is a different error, so the code takes part in the
    // comparison.
    EXPECT_NE(damaged, (LocalDocumentError{damaged.message, LocalDocumentError::Code::empty}));
    EXPECT_EQ(ExtractionError(damaged).description(), damaged.message);
    const LocalDocumentExtractionOptions options;
    EXPECT_EQ(options.timeout, 900.0);
    // 50 times 1,048,576 bytes, the figure the messages give as 50 MB.
    EXPECT_EQ(options.maxBytes, 52'428'800);
    EXPECT_EQ(options.visionReader, nullptr);
}

TEST(ExtractionPipeline, APictureIsRecognizedAndDescribedAsTheModesSay)
{
    // A rendered page turned into a JPEG gives bytes that really decode. What the picture shows is
    // of no importance, because the engine answers with a fixed text.
    const auto rendered = PDFDocument::open(buildPDF({{"Factuur 4711"}}));
    ASSERT_TRUE(rendered);
    const auto bitmap = rendered->get()->renderPage(0, 1.0);
    ASSERT_TRUE(bitmap);
    const auto jpeg = TextRecognizer::jpegData(*bitmap, 1568, 0.85);
    ASSERT_TRUE(jpeg);
    const std::string unjudged = "De tekst in de afbeelding is lokaal met tekstherkenning (OCR) gelezen; wat er verder op staat "
                                 "(foto, grafiek, schema) is niet beoordeeld.";
    const std::string described = "De tekst in de afbeelding is lokaal met tekstherkenning (OCR) gelezen; wat er verder op staat "
                                  "(foto, grafiek, schema) is door het lokale beeldmodel beschreven.";
    // Two refusals for a picture that nobody read: this one when there are no vision settings at
    // all, the general one below when they are present but switched off.
    const std::string imageOff = "Dit is een afbeelding; tekstherkenning (OCR) staat uit, dus de inhoud is niet gelezen.";
    const std::string nothingRead =
        "Geen leesbare tekst gevonden. Het document kan leeg zijn of uit scans bestaan; tekstherkenning (OCR) stond uit.";
    struct Case {
        const char* name;
        LocalOCRMode ocr;
        std::optional<LocalVisionOptions> vision;
        std::int64_t confidence;
        LocalPageSource source;
        std::string text;
        std::vector<std::string> warnings;
        std::optional<std::string> error;
    };
    const LocalVisionOptions images{"llava", LocalVisionMode::images, 6};
    const LocalVisionOptions switchedOff{"llava", LocalVisionMode::off, 6};
    // The recognised text is well over 40 characters, so the confidence alone decides whether it
    // is weak: 90 is clear and 45 is not. A weak reading keeps its text and gets the description
    // below it under a label. With recognition off, the description stands alone, without a label
    // and without a warning.
    const Case cases[] = {
        {"clear text, no vision", LocalOCRMode::automatic, std::nullopt, 90, LocalPageSource::ocr, "Factuur 4711 ontvangen op 3 maart, te betalen binnen dertig dagen",
         {unjudged}, std::nullopt},
        {"clear text: the model is not asked", LocalOCRMode::automatic, images, 90, LocalPageSource::ocr,
         "Factuur 4711 ontvangen op 3 maart, te betalen binnen dertig dagen", {unjudged}, std::nullopt},
        {"weak text is described", LocalOCRMode::automatic, images, 45, LocalPageSource::vision,
         "Factuur 4711 ontvangen op 3 maart, te betalen binnen dertig dagen\n\n[Lokaal beeldmodel]\nEen factuur met een logo", {described,
         "De tekstherkenning is onzeker op deze afbeelding (betrouwbaarheid onder 60%): namen, cijfers en bedragen kunnen "
         "verkeerd gelezen zijn. Controleer ze in het origineel."}, std::nullopt},
        {"no recognition: the description alone", LocalOCRMode::off, images, 90, LocalPageSource::vision,
         "Een factuur met een logo", {}, std::nullopt},
        {"no recognition, vision switched off", LocalOCRMode::off, switchedOff, 90, LocalPageSource::ocr, "", {}, nothingRead},
        {"no recognition, no vision", LocalOCRMode::off, std::nullopt, 90, LocalPageSource::ocr, "", {}, imageOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<FixedEngine>("Factuur 4711 ontvangen op 3 maart, te betalen binnen dertig dagen", c.confidence);
        auto vision = std::make_shared<FixedVision>("Een factuur met een logo");
        auto options = named("foto.jpg", c.ocr);
        options.vision = c.vision;
        // The reader is set in every case, also when there are no vision settings, so having a
        // reader is not enough to get a description.
        options.visionReader = vision;
        auto result = LocalDocumentExtractor::extractData(*jpeg, options, {}, withEngine(engine));
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().document.message, *c.error);
            continue;
        }
        ASSERT_TRUE(result) << result.error().description();
        ASSERT_EQ(result->pages.size(), 1u);
        EXPECT_EQ(result->pages[0].source, c.source);
        // The kinds of page are for PDFs; a picture leaves the field absent.
        EXPECT_EQ(result->pages[0].kind, std::nullopt);
        EXPECT_EQ(result->text, c.text) << "one picture carries no marker";
        EXPECT_EQ(result->warnings, c.warnings);
        EXPECT_EQ(result->visionPages.empty(), c.source != LocalPageSource::vision);
        EXPECT_EQ(engine->calls > 0, c.ocr != LocalOCRMode::off);
    }

    // Both files hold the same unusable bytes. The first is refused by its extension with advice
    // on what to do, the second only once it cannot be decoded.
    const struct {
        const char* name;
        LocalDocumentError error;
    } unopenable[] = {
        {"foto.heic", {"HEIC-foto's kunnen niet lokaal worden gelezen. Exporteer de foto als JPEG of PNG en probeer het opnieuw.",
                       LocalDocumentError::Code::unsupported}},
        {"foto.png", {"Deze afbeelding is beschadigd of kan niet worden geopend.", LocalDocumentError::Code::unreadable}},
    };
    for (const auto& c : unopenable)
        EXPECT_EQ(LocalDocumentExtractor::extractData("geen beeld", named(c.name)).error().document, c.error) << c.name;
}

// Each frame of a multi-page picture is a page of its own, up to the recognition limit.
TEST(ExtractionPipeline, AMultiPageTIFFIsReadFrameByFrameUpToTheLimit)
{
    Pixa* frames = pixaCreate(12);
    for (int i = 0; i < 12; ++i) {
        Pix* frame = pixCreate(60, 40, 8);
        pixSetAll(frame);
        // L_INSERT hands the frame over to the array, so it is not destroyed here; destroying the
        // array below frees all twelve.
        pixaAddPix(frames, frame, L_INSERT);
    }
    l_uint8* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(pixaWriteMemMultipageTiff(&data, &size, frames), 0);
    pixaDestroy(&frames);
    const std::string tiff(reinterpret_cast<const char*>(data), size);
    // Leptonica allocated this buffer, so its own function has to free it, and only after the
    // bytes have been copied into the string.
    lept_free(data);
    ASSERT_EQ(ImageSource::open(tiff)->frameCount, 12);

    auto engine = std::make_shared<FixedEngine>("Tekst op dit frame van de scan", 90);
    auto options = named("scan.tiff");
    // The limit on recognition also limits the frames, and 5 of 12 leaves a remainder that has to
    // be reported.
    options.maxOCRPages = 5;
    auto result = LocalDocumentExtractor::extractData(tiff, options, {}, withEngine(engine));
    ASSERT_TRUE(result) << result.error().description();
    // At a confidence of 90 a frame needs only one pass, so the calls equal the frames read.
    EXPECT_EQ(engine->calls, 5);
    // Frames past the limit give no page at all. A PDF page past the limit keeps its text layer,
    // but a frame has no other text to fall back on.
    ASSERT_EQ(result->pages.size(), 5u);
    EXPECT_EQ(result->pages.back().page, 5);
    EXPECT_TRUE(result->incomplete);
    std::string expected;
    // Pages are joined by an empty line, which the first one does not have in front of it.
    for (int k = 1; k <= 5; ++k) expected += (k > 1 ? "\n\n--- Afbeelding " : "--- Afbeelding ") + std::to_string(k) + " ---\nTekst op dit frame van de scan";
    EXPECT_EQ(result->text, expected);
    EXPECT_NE(std::ranges::find(result->warnings,
                                "Niet alle pagina's zijn gelezen (tijd- of paginalimiet); gelezen: 1-5. Vermeld dat de inhoud onvolledig is."),
              result->warnings.end());
}

// An animation is read the same way, each frame a page of its own.
TEST(ExtractionPipeline, AnAnimatedGIFIsReadFrameByFrameUpToTheLimit)
{
    std::vector<GIFImageSpec> images;
    // Each image covers the whole canvas of 4 by 2, so it needs 8 pixels, and each has a colour of
    // its own, so no two frames are alike.
    for (std::uint8_t colour : {1, 2, 3}) images.push_back({0, 0, 4, 2, std::vector<std::uint8_t>(8, colour)});
    const std::string gif = buildGIF(4, 2, images);
    ASSERT_EQ(ImageSource::open(gif)->frameCount, 3);

    auto engine = std::make_shared<FixedEngine>("Tekst op dit frame van de animatie", 90);
    auto options = named("uitleg.gif");
    // Two of the three frames fit, so the result has to be marked incomplete.
    options.maxOCRPages = 2;
    auto result = LocalDocumentExtractor::extractData(gif, options, {}, withEngine(engine));
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(engine->calls, 2);
    ASSERT_EQ(result->pages.size(), 2u);
    EXPECT_TRUE(result->incomplete);
    EXPECT_EQ(result->text, "--- Afbeelding 1 ---\nTekst op dit frame van de animatie\n\n--- Afbeelding 2 ---\nTekst op dit frame van de animatie");

    // With room for more frames than there are, the same bytes give three pages and a complete
    // result.
    options.maxOCRPages = 5;
    result = LocalDocumentExtractor::extractData(gif, options, {}, withEngine(engine));
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->pages.size(), 3u);
    EXPECT_FALSE(result->incomplete);
}

TEST(ExtractionPipeline, AWordDocumentsPicturesOfSomeSizeAreRecognized)
{
    const auto picture = [](double width, double height) {
        // At a scale of 1 a point becomes a pixel, so the page size asked for is the size of the
        // picture. A failure gives an empty string, which the assertion in the loop below catches.
        const auto pdf = PDFDocument::open(buildPDF({{"x"}}, 0, width, height));
        const auto bitmap = pdf ? pdf->get()->renderPage(0, 1.0) : nullptr;
        return bitmap ? TextRecognizer::jpegData(*bitmap, 1568, 0.85).value_or("") : std::string();
    };
    // A screenshot, a 100 by 100 logo (too small), and a picture of exactly 16000 pixels.
    std::string body = "<w:p><w:r><w:t>Verslag van de vergadering</w:t></w:r></w:p>";
    std::string rels = "<Relationships>";
    std::vector<ZipEntrySpec> parts;
    // In pixels that is 484,704, then 10,000 and then 16,000. The last lies exactly on the limit
    // and still counts, which shows that the limit itself is included.
    const std::pair<double, double> sizes[] = {{612, 792}, {100, 100}, {160, 100}};
    for (int i = 0; i < 3; ++i) {
        // The ids run from rId5 to rId7. A drawing names its id, the relationship gives the file
        // under media, and the package holds the bytes under that name; all three have to agree
        // for a picture to be found.
        const std::string id = "rId" + std::to_string(i + 5), name = "image" + std::to_string(i + 1) + ".jpg";
        body += "<w:p><w:r><w:drawing><wp:docPr xmlns:wp=\"wp\" descr=\"\"/><a:blip xmlns:a=\"a\" xmlns:r=\"r\" r:embed=\"" + id +
                "\"/></w:drawing></w:r></w:p>";
        rels += "<Relationship Id=\"" + id + "\" Target=\"media/" + name + "\"/>";
        parts.push_back({"word/media/" + name, picture(sizes[i].first, sizes[i].second)});
        ASSERT_FALSE(parts.back().data.empty());
    }
    parts.push_back({"word/_rels/document.xml.rels", rels + "</Relationships>"});
    const std::string docx = wordPackage(body, parts);

    // Long enough to become a page of its own, unlike the "Q1 Q2" used in one of the cases.
    const std::string screenshot = "Omzet per kwartaal in euro";
    const std::string notJudged = "Afbeeldingen en visuele inhoud zijn niet beoordeeld; presenteer dit document niet als volledig visueel gelezen.";
    struct Case {
        const char* name;
        LocalOCRMode ocr;
        std::string recognized;
        std::int64_t confidence;
        bool vision;
        std::vector<std::pair<std::int64_t, LocalPageSource>> pictures;
        std::string warning;
    };
    // The text is page 1, so the pictures start at page 2, and the skipped logo leaves no gap in
    // the numbers. The warning stays the same when a weak reading is described by the model. If no
    // picture gives a page, the general warning that pictures were not judged comes instead.
    const Case cases[] = {
        {"both pictures read", LocalOCRMode::automatic, screenshot, 90, false,
         {{2, LocalPageSource::ocr}, {3, LocalPageSource::ocr}},
         "Tekst in 2 afbeelding(en) in het document is lokaal met tekstherkenning (OCR) gelezen; grafieken, schema's en foto's zijn "
         "niet visueel beoordeeld."},
        {"weak readings described", LocalOCRMode::automatic, screenshot, 45, true,
         {{2, LocalPageSource::vision}, {3, LocalPageSource::vision}},
         "Tekst in 2 afbeelding(en) in het document is lokaal met tekstherkenning (OCR) gelezen; grafieken, schema's en foto's zijn "
         "niet visueel beoordeeld."},
        {"a caption too short for a page", LocalOCRMode::automatic, "Q1 Q2", 90, false, {}, notJudged},
        {"no recognition", LocalOCRMode::off, screenshot, 90, false, {}, notJudged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<FixedEngine>(c.recognized, c.confidence);
        auto options = named("verslag.docx", c.ocr);
        if (c.vision) {
            options.vision = LocalVisionOptions{"llava", LocalVisionMode::images, 6};
            options.visionReader = std::make_shared<FixedVision>("Een staafdiagram");
        }
        auto result = LocalDocumentExtractor::extractData(docx, options, {}, withEngine(engine));
        ASSERT_TRUE(result) << result.error().description();
        EXPECT_EQ(engine->calls == 0, c.ocr == LocalOCRMode::off);
        // The logo is not recognized; a reading without a page still counts.
        EXPECT_EQ(result->ocr.pages, c.ocr == LocalOCRMode::off ? 0 : 2);
        ASSERT_EQ(result->pages.size(), c.pictures.size() + 1);
        EXPECT_EQ(result->pages[0].source, LocalPageSource::office);
        for (std::size_t i = 0; i < c.pictures.size(); ++i) {
            const auto& page = result->pages[i + 1];
            EXPECT_EQ(page.page, c.pictures[i].first);
            EXPECT_EQ(page.source, c.pictures[i].second);
            // The label counts the pictures that were read, so the third picture in the document
            // is number 2 here.
            const std::string label = "[Tekst in afbeelding " + std::to_string(i + 1) + "]\n" + screenshot;
            EXPECT_EQ(page.text, c.vision ? label + "\n\n[Lokaal beeldmodel]\nEen staafdiagram" : label);
        }
        // The described pictures are named by their picture number, not by their page.
        EXPECT_EQ(result->visionPages, (c.vision ? std::vector<std::int64_t>{1, 2} : std::vector<std::int64_t>{}));
        EXPECT_NE(std::ranges::find(result->warnings, c.warning), result->warnings.end());
        // Parts are marked only when there is more than one, so a document whose pictures gave no
        // page reads as plain text.
        EXPECT_EQ(result->text.starts_with("--- Deel 1 ---\n"), !c.pictures.empty());
    }
}

TEST(TextRecognition, TheLimiterServesWaitersInOrderAndLetsCancelledOnesGo)
{
    AsyncLimiter limiter(1);
    // The test itself takes the only slot, so every thread started below has to queue.
    ASSERT_TRUE(limiter.acquire({}));
    DesktopCore::CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(limiter.acquire(cancelled)); // no free slot: refused at once, never queued
    std::vector<int> order;
    std::mutex lock;
    DesktopCore::CancellationToken second;
    std::vector<std::thread> threads;
    // The wait at the end of each turn lets a thread join the queue before the next one starts.
    // That fixes the order as 0, 1, 2, which the result depends on.
    for (int i = 0; i < 3; ++i) {
        // The middle thread gets a copy of the token that is cancelled below; cancelling the
        // original reaches that copy too. The other two have tokens that nobody cancels.
        DesktopCore::CancellationToken token = i == 1 ? second : DesktopCore::CancellationToken();
        threads.emplace_back([&, i, token] {
            // A thread that was refused holds no slot, so it must leave without releasing one.
            if (!limiter.acquire(token)) return;
            {
                std::lock_guard guard(lock);
                // Noted while the slot is still held, so the list shows the order in which slots
                // were given out.
                order.push_back(i);
            }
            limiter.release();
        });
        while (limiter.waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
    }
    second.cancel();
    while (limiter.waiting() != 2) std::this_thread::yield();
    // A waiter that gives up leaves the slot with its holder, which is still the test.
    EXPECT_EQ(limiter.active(), 1);
    // Now the slot passes to thread 0 and from there to thread 2. Once both have released it, none
    // is in use.
    limiter.release();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
    EXPECT_EQ(limiter.active(), 0);
}

TEST(TextRecognition, AScannedPageIsReadByTesseract)
{
    auto pdf = PDFDocument::open(buildPDF({{"Invoice number 4711", "Amount due: 250 euro", "Thank you for your order"}}));
    ASSERT_TRUE(pdf);
    // Twice the page size: 612 points become 1224 pixels, which gives the letters more pixels than
    // at a scale of 1.
    auto image = pdf->get()->renderPage(0, 2.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1224);
    // This is the one test here that runs real recognition, so it needs the English language data
    // to be installed.
    auto result = TextRecognizer::shared()->recognize(*image, {OCRLanguage::eng}, {});
    ASSERT_TRUE(result) << result.error().description();
    // Phrases are looked for rather than the whole text compared, so a difference in line breaks
    // does not fail the test.
    EXPECT_NE(result->text.find("Invoice number 4711"), std::string::npos) << result->text;
    EXPECT_NE(result->text.find("Amount due"), std::string::npos) << result->text;
    EXPECT_GE(result->confidence, 60);
}

// A weak first reading that found text is read again with the languages it lacked; the second
// reading counts only when it is more than five points better.
TEST(TextRecognition, AWeakReadingIsTriedOnceMoreWithEveryLanguage)
{
    class ScriptedEngine final : public RecognitionEngine {
    public:
        ScriptedEngine(std::string text, std::vector<std::int64_t> confidences) : text_(std::move(text)), confidences_(std::move(confidences)) {}
        std::expected<OCRResult, ExtractionError> perform(const Bitmap&, const std::vector<OCRLanguage>& languages,
                                                          const DesktopCore::CancellationToken&) override
        {
            // Stored before the answer is chosen, so the size less one is the index of the current
            // pass. A pass beyond the scripted ones makes at() throw, which keeps the number of
            // passes in check.
            passes.push_back(languages);
            return OCRResult{text_, confidences_.at(passes.size() - 1), languages};
        }
        std::vector<std::vector<OCRLanguage>> passes;

    private:
        std::string text_;
        std::vector<std::int64_t> confidences_;
    };
    using L = OCRLanguage;
    // The order matters: added languages follow it, and the expected passes are compared as lists.
    const std::vector<L> all{L::nld, L::eng, L::deu, L::fra};
    struct Case {
        const char* name;
        std::vector<L> languages;
        std::string text;
        std::vector<std::int64_t> confidences;
        std::vector<std::vector<L>> passes;
        std::int64_t confidence;
    };
    // From 59 to 64 is five points, so the first reading stays; 65 is six points better and
    // replaces it. The asked languages keep their place at the front and the missing ones follow
    // in the fixed order. There is no second pass when all languages were asked already, when the
    // confidence is 60 or more, or when nothing was found.
    const Case cases[] = {
        {"not five points better", {L::nld, L::eng}, "tekst", {59, 64}, {{L::nld, L::eng}, all}, 59},
        {"more than five points better", {L::nld, L::eng}, "tekst", {59, 65}, {{L::nld, L::eng}, all}, 65},
        {"the missing ones after the asked ones", {L::fra}, "tekst", {40, 90}, {{L::fra}, {L::fra, L::nld, L::eng, L::deu}}, 90},
        {"nothing asked", {}, "tekst", {40, 90}, {{}, all}, 90},
        {"every language asked", all, "tekst", {40}, {all}, 40},
        {"exactly sixty", {L::nld, L::eng}, "tekst", {60}, {{L::nld, L::eng}}, 60},
        {"nothing found", {L::nld, L::eng}, "", {0}, {{L::nld, L::eng}}, 0},
    };
    const auto rendered = PDFDocument::open(buildPDF({{"x"}}));
    ASSERT_TRUE(rendered);
    // The engine does not look at the picture, so any small one will do.
    const auto bitmap = rendered->get()->renderPage(0, 0.5);
    ASSERT_TRUE(bitmap);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<ScriptedEngine>(c.text, c.confidences);
        auto result = TextRecognizer(engine, std::make_shared<AsyncLimiter>(1)).recognize(*bitmap, c.languages, {});
        ASSERT_TRUE(result) << result.error().description();
        EXPECT_EQ(engine->passes, c.passes);
        EXPECT_EQ(result->confidence, c.confidence);
        // The languages belong to the reading that was kept: the first pass if its confidence is
        // the one returned, otherwise the last.
        EXPECT_EQ(result->languages, c.confidence == c.confidences.front() ? c.passes.front() : c.passes.back());
    }

    // Languages without installed data are left out; with nothing known installed all are asked.
    const std::vector<std::string> installed{"eng", "deu", "osd"};
    // Names keep the order in which they were asked; Dutch is left out because its data is
    // missing, and the second English is dropped.
    EXPECT_EQ(TesseractEngine::languageNames({L::nld, L::eng, L::deu, L::eng}, installed), "eng+deu");
    // Neither of the two is installed, so English, which is, takes their place. On the next line
    // nothing is known to be installed, and the names go through as asked.
    EXPECT_EQ(TesseractEngine::languageNames({L::nld, L::fra}, installed), "eng");
    EXPECT_EQ(TesseractEngine::languageNames({L::nld, L::fra}, {}), "nld+fra");
    EXPECT_EQ(TesseractEngine::languageNames({}, installed), "eng");
}

// A photo stored sideways or upside down, as a phone writes it with an orientation tag, reaches
// recognition and the model upright.
TEST(TextRecognition, APhotoIsTurnedAsItsOrientationTagSays)
{
    // 200 by 100 pixels, black in its left fifth.
    std::vector<unsigned char> pixels(200 * 100 * 4, 0xFF);
    // Only three of the four bytes of a pixel are cleared. The fourth keeps 0xFF, so the black
    // band stays opaque.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 40; ++x) std::fill_n(pixels.begin() + (y * 200 + x) * 4, 3, 0);
    const auto bitmap = bitmapFromARGB32(pixels.data(), 200, 100, 200 * 4);
    ASSERT_TRUE(bitmap);
    const auto plain = TextRecognizer::jpegData(*bitmap, 1568, 0.9);
    ASSERT_TRUE(plain);
    // An Exif segment, big-endian, whose one entry is the orientation.
    const auto tagged = [&](int orientation) {
        // The length is given because the literal holds zero bytes; without it the string would
        // end at the first one.
        std::string tiff("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19);
        tiff += static_cast<char>(orientation);
        tiff += std::string(6, '\0');
        const std::string segment = std::string("Exif\0\0", 6) + tiff;
        // The length field of a JPEG segment counts its own two bytes but not the marker before
        // it.
        const auto length = static_cast<int>(segment.size() + 2);
        // The segment goes directly behind the two bytes that open a JPEG, and the rest of the
        // picture follows unchanged.
        return plain->substr(0, 2) + "\xFF\xE1" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + segment +
               plain->substr(2);
    };
    EXPECT_EQ(imageOrientation(*plain), 1);
    EXPECT_EQ(imageOrientation("not a picture"), 1);
    // A segment cut off anywhere, or with an orientation out of range, counts as upright.
    const std::string sideways = tagged(6);
    // The added segment ends at byte 38, so lengths from 0 to 59 cover every place to cut it as
    // well as a complete one. A cut must not give any answer other than upright or the real value.
    for (std::size_t length = 0; length < 60; ++length) {
        const auto orientation = imageOrientation(sideways.substr(0, length));
        EXPECT_TRUE(orientation == 1 || orientation == 6) << length;
    }
    // Orientations run from 1 to 8, so 9 is read but not believed.
    EXPECT_EQ(imageOrientation(tagged(9)), 1);
    // The source of 200 by 100 is prepared at twice its size. Upright, the band covers the left
    // fifth, so 0.05 lies inside it. Value 3 turns the picture half round and puts the band on the
    // right; 6 and 8 swap the sides and put it at the top and at the bottom.
    const struct {
        int orientation;
        std::int64_t width, height;
        double darkX, darkY; // where the black band lies, as a fraction of the prepared picture
    } cases[] = {
        {1, 400, 200, 0.05, 0.5}, {3, 400, 200, 0.95, 0.5}, {6, 200, 400, 0.5, 0.05}, {8, 200, 400, 0.5, 0.95},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::string bytes = tagged(c.orientation);
        EXPECT_EQ(imageOrientation(bytes), c.orientation);
        const auto source = ImageSource::open(bytes);
        ASSERT_TRUE(source);
        // The second argument is the frame, counted from 0; a photo has just the one.
        const auto prepared = TextRecognizer::preparedImage(*source, 0);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->width(), c.width);
        EXPECT_EQ(prepared->height(), c.height);
        const auto brightness = [&](double fx, double fy) {
            l_int32 r = 0, g = 0, b = 0;
            // The fractions are turned into pixels of the expected size, so one table of points
            // serves wide and high pictures alike.
            pixGetRGBPixel(prepared->pix(), static_cast<l_int32>(fx * static_cast<double>(c.width)),
                           static_cast<l_int32>(fy * static_cast<double>(c.height)), &r, &g, &b);
            return (r + g + b) / 3;
        };
        // The bounds of 60 and 200 leave room for the small changes in brightness that JPEG
        // compression makes.
        EXPECT_LT(brightness(c.darkX, c.darkY), 60) << "the black band";
        EXPECT_GT(brightness(1 - c.darkX, 1 - c.darkY), 200) << "the white side opposite it";
        const auto thumbnail = TextRecognizer::jpegThumbnail(bytes, 1600, 0.82);
        ASSERT_TRUE(thumbnail);
        // The limit of 1600 is larger than the photo, and the thumbnail is not enlarged to meet
        // it: it keeps the original size, with the sides swapped where the tag asks for it.
        EXPECT_EQ(ImageSource::open(*thumbnail)->frameSize(0), (std::pair<std::int64_t, std::int64_t>{c.width / 2, c.height / 2}));
    }
}

// Fragments become lines by how much they overlap a line's first fragment, paragraphs by the gap
// between lines; the confidence weighs every fragment by its characters.
TEST(TextRecognition, FragmentsAreAssembledIntoLinesAndParagraphs)
{
    using Piece = TextRecognizer::Piece;
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::string text;
        std::int64_t confidence;
    };
    // With a height of 0.25, fragments at 0.25 and 0.375 overlap by 0.125, exactly half, and stay
    // apart; at 0.37 the overlap is 0.13 and they share a line. A gap of 0.20 between such lines
    // is a line break, one of 0.25 starts a paragraph. Ten characters at 0.9 and thirty at 0.5
    // give (9 + 15) / 40, so 60. The blank fragment does not lower the confidence.
    const Case cases[] = {
        {"overlap of exactly half: two lines", {{"boven", 1, 0.5, 0.25, 0.2, 0.25}, {"onder", 1, 0.1, 0.375, 0.2, 0.25}}, "boven\nonder", 100},
        {"a little more: one line, left to right", {{"rechts", 1, 0.5, 0.25, 0.2, 0.25}, {"links", 1, 0.1, 0.37, 0.2, 0.25}},
         "links rechts", 100},
        {"a small gap: no paragraph", {{"een", 1, 0, 0, 0.2, 0.25}, {"twee", 1, 0, 0.45, 0.2, 0.25}}, "een\ntwee", 100},
        {"a gap larger than the line: a paragraph", {{"een", 1, 0, 0, 0.2, 0.25}, {"twee", 1, 0, 0.5, 0.2, 0.25}}, "een\n\ntwee", 100},
        {"characters weigh the confidence", {{"abcdefghij", 0.9, 0, 0, 0.2, 0.1}, {std::string(30, 'k'), 0.5, 0, 0.15, 0.2, 0.1}},
         "abcdefghij\n" + std::string(30, 'k'), 60},
        {"blank fragments are dropped, inner spaces kept",
         {{"   ", 0.1, 0, 0, 0.2, 0.1}, {" abc ", 1, 0, 0.3, 0.2, 0.1}, {"def", 1, 0.5, 0.3, 0.2, 0.1}}, "abc  def", 100},
        {"line breaks inside fragments collapse", {{"a  \n\n\n\nb", 1, 0, 0, 0.2, 0.1}}, "a\n\nb", 100},
        {"nothing recognised", {}, "", 0},
    };
    for (const Case& c : cases) {
        const auto result = TextRecognizer::assembleText(c.pieces, {OCRLanguage::nld});
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(result.confidence, c.confidence) << c.name;
        // The languages are only passed through; assembling the text does not change them.
        EXPECT_EQ(result.languages, std::vector<OCRLanguage>{OCRLanguage::nld}) << c.name;
    }
}

TEST(TextRecognition, WeakResults)
{
    // 39 letters written with a combining accent are 78 scalars but 39 characters.
    std::string accented;
    // A space follows each letter, which also shows that white space does not count towards the
    // length.
    for (int i = 0; i < 39; ++i) accented += "e\u0301 ";
    struct Weak { std::string text; std::int64_t confidence; bool weak; };
    // A reading is weak below a confidence of 60 or below 40 characters. At 60, 39 letters with
    // trailing line feeds are weak and 40 letters are not. The accented text has 39 characters and
    // becomes strong with one more. An empty text is weak.
    for (const Weak& w : {Weak{std::string(100, 'a'), 59, true}, Weak{std::string(39, 'a') + "\n\n\n", 60, true},
                          Weak{std::string(40, 'a'), 60, false}, Weak{accented, 90, true}, Weak{accented + "\u00e9", 90, false},
                          Weak{"", 0, true}}) {
        EXPECT_EQ(pageNeedsVision(w.text, w.confidence), w.weak) << w.text << "/" << w.confidence;
        // The two functions must agree on every row.
        EXPECT_EQ(needsVision(w.text, w.confidence), w.weak) << w.text << "/" << w.confidence;
    }
    // The name is trimmed and loses its provider prefix, and a budget of 50 is brought down to the
    // maximum of 20.
    EXPECT_EQ(LocalVisionOptions::make("  ollama:my-vision ", LocalVisionMode::images, 50)->maxCalls, 20);
    EXPECT_EQ(LocalVisionOptions::make("ollama:my-vision", LocalVisionMode::imagesAndPages, 0)->model, "my-vision");
    // A name of 201 characters is refused, not shortened. With the mode off there are no options
    // at all, however good the name is.
    EXPECT_FALSE(LocalVisionOptions::make(std::string(201, 'm'), LocalVisionMode::images, std::nullopt));
    EXPECT_FALSE(LocalVisionOptions::make("m", LocalVisionMode::off, std::nullopt));
    // White space of any kind goes from both ends: a no-break space and a line separator too.
    EXPECT_EQ(LocalVisionOptions::make("\xC2\xA0 llava\xE2\x80\xA8\n", LocalVisionMode::images, std::nullopt)->model, "llava");
    // Only white space is left of this name, and after trimming that is the same as no name.
    EXPECT_FALSE(LocalVisionOptions::make("\xC2\xA0\xE2\x80\x83", LocalVisionMode::images, std::nullopt));
}

TEST(ExtractionPipeline, WeakScansGoToTheVisionModelWithinItsBudget)
{
    // Answers the first page, fails the second as the model server would.
    class ScriptedVision final : public VisionTranscribing {
    public:
        std::expected<std::string, ExtractionError> transcribe(const std::string& model, const std::string& jpeg,
                                                               const DesktopCore::CancellationToken&) override
        {
            models.push_back(model);
            // Checks that what arrives is a JPEG, by the two bytes every such file starts with.
            EXPECT_TRUE(jpeg.starts_with("\xFF\xD8"));
            // The call has already been noted, so a size of 2 means the second page.
            if (models.size() == 2) return std::unexpected(ExtractionError::model(DesktopAgent::AgentError::model("Ollama error: out of memory")));
            return std::string("Beeldtekst");
        }
        std::vector<std::string> models;
    };
    const auto vision = std::make_shared<ScriptedVision>();
    auto options = named("scan.pdf");
    // A budget of two calls for three pages, so that the last page shows what happens when it has
    // run out.
    options.vision = LocalVisionOptions::make("llava", LocalVisionMode::imagesAndPages, 2);
    options.visionReader = vision;
    // Clear at 90, but with fewer than 40 characters, so each page still counts as weak and asks
    // for the model.
    const auto engine = std::make_shared<FixedEngine>("Herkende tekst van de scan", 90);
    auto result = LocalDocumentExtractor::extractData(buildPDF({{"1"}, {"2"}, {"3"}}, 150), options, {}, withEngine(engine));
    ASSERT_TRUE(result) << result.error().description();

    EXPECT_EQ(vision->models, (std::vector<std::string>{"llava", "llava"})); // the third page is past the budget
    // Only the page that was described is listed. The failed call used up budget all the same,
    // otherwise the third page would have been sent.
    EXPECT_EQ(result->visionPages, std::vector<std::int64_t>{1});
    ASSERT_EQ(result->pages.size(), 3u);
    EXPECT_EQ(result->pages[0].source, LocalPageSource::vision);
    EXPECT_EQ(result->pages[0].text, "Herkende tekst van de scan\n\n[Lokaal beeldmodel]\nBeeldtekst");
    // A failure of the model does not fail the document: the page keeps its recognised text and
    // source, and the reason becomes a warning.
    EXPECT_EQ(result->pages[1].source, LocalPageSource::ocr);
    EXPECT_EQ(result->pages[2].text, "Herkende tekst van de scan");
    EXPECT_NE(std::ranges::find(result->warnings, "Het lokale beeldmodel llava kon pagina 2 niet lezen: Ollama error: out of memory"),
              result->warnings.end());

    // Pictures only: the pages are not sent.
    options.vision = LocalVisionOptions::make("llava", LocalVisionMode::images, 2);
    vision->models.clear();
    ASSERT_TRUE(LocalDocumentExtractor::extractData(buildPDF({{"1"}}, 150), options, {}, withEngine(engine)));
    EXPECT_TRUE(vision->models.empty());
}

// Vision settings without a reader of their own still describe pictures, with this computer's model
// server; each such call counts against the budget and is reported. Nothing here can answer: an
// absent server, or one without this model, both end in the failure warning.
TEST(ExtractionPipeline, VisionWithoutAReaderUsesTheLocalModelServer)
{
    Pix* white = pixCreate(40, 30, 8);
    pixSetAll(white);
    const struct {
        const char* what;
        Pix* pix;
        bool warned; // an encoded picture reaches the server and its refusal becomes a warning
    } cases[] = {
        {"a picture that cannot be encoded", nullptr, false},
        {"a picture", white, true},
    };
    for (const auto& c : cases) {
        // With a null picture the bitmap has nothing to encode, so no request can be sent for it.
        const Bitmap image(c.pix);
        std::vector<LocalDocumentProgress> reports;
        auto options = named("foto.png");
        options.vision = LocalVisionOptions::make("korvane-geen-beeldmodel", LocalVisionMode::images, 2);
        options.onProgress = [&](const LocalDocumentProgress& progress) { reports.push_back(progress); };
        // The state of a run is built directly here, without a document, so that the effect of a
        // single call on its counters, warnings and pages can be seen.
        Extraction extraction(options, nullptr, DesktopCore::SystemClock::shared(), {});
        const auto text = describeWithVision(image, 3, 4, 0.5, extraction);
        // Two layers: the call itself succeeds, since the run may go on, and inside it there is no
        // description.
        ASSERT_TRUE(text) << c.what;
        EXPECT_FALSE(*text) << c.what;
        // Counted even when the picture could not be encoded, so a picture that fails uses up
        // budget as well.
        EXPECT_EQ(extraction.visionCalls, 1) << c.what;
        // Page 3 of 4 and the 0.5 come back exactly as passed in, in a single report, whichever
        // way the call ends.
        EXPECT_EQ(reports, (std::vector<LocalDocumentProgress>{{LocalDocumentProgress::Stage::vision, 3, 4, 0.5}})) << c.what;
        EXPECT_TRUE(extraction.visionPages.empty()) << c.what;
        // Failing to encode stays silent; only a refusal by the server, or its absence, is put
        // into words.
        ASSERT_EQ(extraction.warnings.size(), c.warned ? 1u : 0u) << c.what;
        if (c.warned) {
            EXPECT_TRUE(extraction.warnings[0].starts_with("Het lokale beeldmodel korvane-geen-beeldmodel kon pagina 3 niet lezen: "))
                << extraction.warnings[0];
        }
    }
}
