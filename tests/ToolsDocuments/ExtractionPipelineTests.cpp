#include "ToolsDocuments/LocalDocumentExtractor.h"
#include "ToolsDocuments/PDFPages.h"
#include "ToolsDocuments/TextRecognition.h"

#include "DocumentFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <thread>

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
        ++calls;
        return OCRResult{text_, confidence_, languages};
    }
    std::atomic<int> calls = 0;

private:
    std::string text_;
    std::int64_t confidence_;
};

LocalDocumentExtractor::Environment withEngine(std::shared_ptr<RecognitionEngine> engine)
{
    return {std::make_shared<TextRecognizer>(std::move(engine), std::make_shared<AsyncLimiter>(1)), nullptr};
}

LocalDocumentExtractionOptions named(std::string name, LocalOCRMode ocr = LocalOCRMode::automatic)
{
    LocalDocumentExtractionOptions options;
    options.fileName = std::move(name);
    options.ocr = ocr;
    return options;
}

std::string longLine(int characters) { return std::string(static_cast<std::size_t>(characters), 'x'); }

} // namespace

TEST(ExtractionPipeline, FormatComesFromTheNameThenTheMIMEType)
{
    struct Case { const char* name; std::optional<std::string> mime; const char* extension; };
    for (const Case& c : {Case{"Rapport.PDF", "text/plain", ".pdf"}, Case{"scan", "application/pdf; charset=binary", ".pdf"},
                          Case{"file.xyz", "image/png", ".png"}, Case{"noext", std::nullopt, ""}, Case{"a.XYZ", std::nullopt, ".xyz"}})
        EXPECT_EQ(LocalDocumentExtractor::normalizedExtension(c.name, c.mime), c.extension) << c.name;
    EXPECT_EQ(LocalDocumentExtractor::extractData("x", named("noext")).error().document.message,
              "Het bestandstype zonder extensie kan niet lokaal worden gelezen.");
    auto options = named("a.txt");
    options.maxBytes = 1'572'864;
    EXPECT_EQ(LocalDocumentExtractor::extractData(std::string(1'572'865, 'a'), options).error().document,
              (LocalDocumentError{"Dit bestand is groter dan de lokale leeslimiet van 2 MB.", LocalDocumentError::Code::tooLarge}));
    EXPECT_EQ(LocalDocumentExtractor::extractData("x", named("oud.ppt")).error().document.code, LocalDocumentError::Code::unsupported);
    EXPECT_TRUE(LocalDocumentExtractor::isImage("foto.JPEG", std::nullopt));
}

TEST(ExtractionPipeline, TextAndHTMLBecomeOnePlainPage)
{
    auto html = LocalDocumentExtractor::extractData("<p>A &amp; B</p><script>x()</script><p>C&nbsp;D</p>", named("page.html"));
    ASSERT_TRUE(html);
    EXPECT_EQ(html->text, "A & B\n C D");
    EXPECT_EQ(LocalDocumentExtractor::stripHTML("a<BR/>b<br >c<td>d</td>"), "a\nb\nc d ");
    auto bom = LocalDocumentExtractor::extractData("\xEF\xBB\xBFhallo\n\n\n\n\nwereld", named("a.txt"));
    EXPECT_EQ(bom->text, "hallo\n\n\n\n\nwereld");
    EXPECT_EQ(bom->mimeType, "application/octet-stream");
    EXPECT_EQ(bom->pages.front().source, LocalPageSource::plainText);
    EXPECT_EQ(LocalDocumentExtractor::extractData("caf\xE9", named("a.txt"))->text, "caf\uFFFD");
    struct Case { LocalOCRMode mode; const char* message; };
    for (const Case& c : {Case{LocalOCRMode::off, "Geen leesbare tekst gevonden. Het document kan leeg zijn of uit scans bestaan; tekstherkenning (OCR) stond uit."},
                          Case{LocalOCRMode::automatic, "Geen leesbare tekst gevonden, ook niet met tekstherkenning (OCR). Het document kan leeg zijn of alleen afbeeldingen zonder tekst bevatten."}})
        EXPECT_EQ(LocalDocumentExtractor::extractData(" \n ", named("a.md", c.mode)).error().document,
                  (LocalDocumentError{c.message, LocalDocumentError::Code::empty}));
}

TEST(ExtractionPipeline, ComposedTextMarksPagesOnlyWhereNeeded)
{
    std::vector<LocalDocumentPage> pages{{1, LocalPageSource::ocr, " een ", {}, {}}, {2, LocalPageSource::ocr, "  ", {}, {}}, {3, LocalPageSource::ocr, "drie", {}, {}}};
    EXPECT_EQ(LocalDocumentExtractor::composeText(pages, LocalDocumentFormat::pdf), "--- Pagina 1 ---\neen\n\n--- Pagina 3 ---\ndrie");
    EXPECT_EQ(LocalDocumentExtractor::composeText(pages, LocalDocumentFormat::image), "--- Afbeelding 1 ---\neen\n\n--- Afbeelding 3 ---\ndrie");
    EXPECT_EQ(LocalDocumentExtractor::composeText({pages[0]}, LocalDocumentFormat::docx), "een");
    EXPECT_EQ(LocalDocumentExtractor::composeText({pages[0]}, LocalDocumentFormat::pdf), "--- Pagina 1 ---\neen");
    EXPECT_EQ(pageRanges({5, 1, 2, 3, 9, 10, 3}), "1-3, 5, 9-10");
    EXPECT_EQ(pageRanges({}), "geen");
}

TEST(ExtractionPipeline, PDFPagesAreClassifiedAndOnlyScansRecognizedInAutomaticMode)
{
    struct Case { std::int64_t characters, images, paths; PDFPageKind kind; };
    for (const Case& c : {Case{230, 2, 0, PDFPageKind::text}, Case{120, 1, 0, PDFPageKind::mixed}, Case{120, 0, 0, PDFPageKind::text},
                          Case{10, 0, 149, PDFPageKind::empty}, Case{10, 0, 150, PDFPageKind::scan}, Case{24, 1, 0, PDFPageKind::scan},
                          Case{199, 1, 0, PDFPageKind::mixed}, Case{25, 0, 0, PDFPageKind::text}})
        EXPECT_EQ(classifyPDFPage(c.characters, c.images, c.paths), c.kind) << c.characters << "/" << c.images << "/" << c.paths;
    struct Scale { double width, height; std::optional<double> scale; };
    for (const Scale& s : {Scale{612, 792, 4.17}, Scale{2400, 100, 2.08}, Scale{10000, 10, 0.5}, Scale{12000, 10, std::nullopt}, Scale{0, 0, 300.0 / 72.0},
                           Scale{0, 792, 4.17}, Scale{std::nan(""), -1, 300.0 / 72.0}})
        EXPECT_EQ(pdfRenderScale(s.width, s.height), s.scale) << s.width;

    // Page 1 holds a real text layer; page 2 only a page number over 150 painted paths: a scan.
    const std::string pdf = buildPDF({{longLine(80), longLine(80), longLine(80)}, {"2"}}, 0);
    auto withPaths = buildPDF({{"2"}}, 150);
    auto engine = std::make_shared<FixedEngine>("Herkende tekst van de scan", 55);
    auto result = LocalDocumentExtractor::extractData(withPaths, named("scan.pdf"), {}, withEngine(engine));
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(engine->calls, 2); // weak first pass: a second pass with all four languages
    EXPECT_EQ(result->pages.front().kind, PDFPageKind::scan);
    EXPECT_EQ(result->pages.front().source, LocalPageSource::ocr);
    EXPECT_EQ(result->text, "--- Pagina 1 ---\nHerkende tekst van de scan");
    EXPECT_EQ(result->ocr.lowConfidencePages, std::vector<std::int64_t>{1});
    EXPECT_EQ(result->ocr.averageConfidence, 55);
    EXPECT_EQ(result->warnings,
              (std::vector<std::string>{"Pagina 1 is lokaal met tekstherkenning (OCR) gelezen; opmaak, handschrift en afbeeldingen zijn mogelijk niet volledig gelezen.",
                                        "De tekstherkenning is onzeker op pagina 1 (betrouwbaarheid onder 60%): namen, cijfers en bedragen kunnen verkeerd gelezen zijn. Controleer ze in het origineel."}));

    auto textOnly = std::make_shared<FixedEngine>("x", 90);
    auto plain = LocalDocumentExtractor::extractData(pdf, named("tekst.pdf"), {}, withEngine(textOnly));
    ASSERT_TRUE(plain);
    EXPECT_EQ(textOnly->calls, 0);
    EXPECT_EQ(plain->pages[0].kind, PDFPageKind::text);
    EXPECT_EQ(plain->pages[1].kind, PDFPageKind::empty);
    EXPECT_EQ(plain->mimeType, "application/pdf");

    auto off = LocalDocumentExtractor::extractData(withPaths, named("scan.pdf", LocalOCRMode::off));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->text, "--- Pagina 1 ---\n2");
    EXPECT_EQ(off->warnings, std::vector<std::string>{"Pagina 1 bevat scans of afbeeldingen; tekstherkenning (OCR) stond uit, dus die inhoud is niet gelezen."});

    EXPECT_EQ(LocalDocumentExtractor::extractData("%PDF-1.4 nothing", named("kapot.pdf")).error().document.message,
              "Deze PDF kan niet worden geopend: het bestand is geen geldige PDF of is beschadigd.");
}

// One page whose content is `content`; its resources name the image Im1 and the forms Fx1..FxN.
// Each form k draws the text of forms[k - 1]; a form with `own` resources names only the next form.
std::string pdfWithForms(const std::string& content, const std::vector<std::string>& forms, bool ownResources = true)
{
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    std::string xobjects = "/Im1 5 0 R";
    for (std::size_t k = 0; k < forms.size(); ++k) xobjects += " /Fx" + std::to_string(k + 1) + " " + std::to_string(6 + k) + " 0 R";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " + xobjects + " >> >> /Contents 4 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\nA\nendstream");
    for (std::size_t k = 0; k < forms.size(); ++k) {
        const std::string next = k + 1 < forms.size() ? "/Fx" + std::to_string(k + 2) + " " + std::to_string(7 + k) + " 0 R" : std::string();
        const std::string resources = ownResources ? " /Resources << /XObject << " + next + " >> >>" : std::string();
        objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10]" + resources + " /Length " + std::to_string(forms[k].size()) +
                          " >>\nstream\n" + forms[k] + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

TEST(ExtractionPipeline, PDFContentCountsImagesPathsAndFormsWithinTheirLimits)
{
    std::string many;
    for (int i = 0; i < 201; ++i) many += "/Fx1 Do\n";
    struct Case {
        const char* name;
        std::string pdf;
        std::int64_t images, paths;
    };
    const std::vector<Case> cases{
        {"one image drawn three times", pdfWithForms("/Im1 Do /Im1 Do /Im1 Do", {}), 3, 0},
        {"painting operators; the no-op end and clipping do not count", pdfWithForms("0 0 5 5 re f 0 0 m 5 5 l S 0 0 5 5 re W n 0 0 5 5 re B*", {}), 0, 3},
        {"an unknown name and a missing operand", pdfWithForms("/Nope Do Do", {}), 0, 0},
        {"a form three levels down is scanned", pdfWithForms("/Fx1 Do", {"/Fx2 Do", "/Fx3 Do", "/Im1 Do"}), 1, 0},
        {"a form four levels down is not", pdfWithForms("/Fx1 Do", {"/Fx2 Do", "/Fx3 Do", "/Fx4 Do", "/Im1 Do"}), 0, 0},
        {"a form finds the image among the resources of the stream that drew it",
         pdfWithForms("/Fx1 Do", {"/Fx2 Do", "/Im1 Do 0 0 1 1 re f"}), 1, 1},
        {"a form without resources of its own", pdfWithForms("/Fx1 Do", {"/Im1 Do"}, false), 1, 0},
        {"at most 200 forms a page", pdfWithForms(many, {"/Im1 Do"}), 200, 0},
    };
    for (const auto& c : cases) {
        auto pdf = PDFDocument::open(c.pdf);
        ASSERT_TRUE(pdf) << c.name;
        const ContentCounter counter = (*pdf)->pageContent(0);
        EXPECT_EQ(counter.images, c.images) << c.name;
        EXPECT_EQ(counter.paths, c.paths) << c.name;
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
    EXPECT_EQ(*size, (std::pair<double, double>{792, 612}));
    const auto scale = pdfRenderScale(size->first, size->second);
    ASSERT_EQ(scale, 4.17);
    const auto bitmap = (*opened)->renderPage(0, *scale);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), std::llround(792 * 4.17));
    EXPECT_EQ(bitmap->height(), std::llround(612 * 4.17));
}

TEST(ExtractionPipeline, OCRPageLimitLeavesTheRestUnreadAndSaysSo)
{
    auto engine = std::make_shared<FixedEngine>("Tekst op een gescande pagina", 90);
    std::vector<std::vector<std::string>> pages(7, std::vector<std::string>{"1"});
    auto options = named("scans.pdf");
    options.maxOCRPages = 4;
    auto result = LocalDocumentExtractor::extractData(buildPDF(pages, 150), options, {}, withEngine(engine));
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_TRUE(result->incomplete);
    EXPECT_EQ(result->ocr.pages, 4);
    EXPECT_NE(std::find(result->warnings.begin(), result->warnings.end(),
                        "Tekstherkenning is beperkt tot 4 pagina's; pagina 5-7 zijn niet met OCR gelezen."),
              result->warnings.end());
    EXPECT_NE(std::find(result->warnings.begin(), result->warnings.end(),
                        "Niet alle pagina's zijn gelezen (tijd- of paginalimiet); gelezen: 1-7. Vermeld dat de inhoud onvolledig is."),
              result->warnings.end());
}

TEST(ExtractionPipeline, ProgressStartsAndEndsWithReading)
{
    std::vector<LocalDocumentProgress> reports;
    auto options = named("a.txt");
    options.onProgress = [&](const LocalDocumentProgress& progress) { reports.push_back(progress); };
    ASSERT_TRUE(LocalDocumentExtractor::extractData("tekst", options));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (LocalDocumentProgress{LocalDocumentProgress::Stage::reading, std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(reports[1], (LocalDocumentProgress{LocalDocumentProgress::Stage::reading, std::nullopt, 1, 1.0}));
}

TEST(ExtractionPipeline, CancelledRunsStopWithoutAResult)
{
    DesktopCore::CancellationToken token;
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
    EXPECT_EQ(broken.error().document.message, "Dit document kan niet worden geopend: Het bestand is geen geldig ZIP-pakket.");
    auto sheet = LocalDocumentExtractor::extractData("not a workbook", named("cijfers.xlsx"));
    EXPECT_EQ(sheet.error().document.message, "Deze Excel-werkmap kan niet worden geopend: onbekend bestandsformaat.");
    auto rtf = LocalDocumentExtractor::extractData("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}Caf\\'e9\\par\r\n{\\*\\x skip}tweede \\u8364?}", named("a.rtf"));
    ASSERT_TRUE(rtf) << rtf.error().description();
    EXPECT_EQ(rtf->text, "Café\ntweede €");
    auto oldWord = LocalDocumentExtractor::extractData(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'), named("oud.doc"));
    ASSERT_FALSE(oldWord);
    EXPECT_EQ(oldWord.error().document.code, LocalDocumentError::Code::unreadable);
    EXPECT_TRUE(oldWord.error().document.message.starts_with("Dit document kan niet worden geopend: ")) << oldWord.error().document.message;
}

TEST(ContextBudget, CharactersForDocumentsAreClamped)
{
    struct Case { std::int64_t context, used, reserve, expected; };
    for (const Case& c : {Case{32768, 0, 8192, 78643}, Case{32768, 10000, 8192, 68643}, Case{16384, 20000, 4096, 19321},
                          Case{4096, 0, 1024, 9830}, Case{131072, 0, 8192, 100000}, Case{8192, 0, 8192, 2000}, Case{32768, 100000, 8192, 2000}})
        EXPECT_EQ(LocalContextBudget::documentCharacters(c.context, c.used, c.reserve), c.expected) << c.context << "/" << c.used;
    EXPECT_EQ(LocalContextBudget::estimatedTokens(1000), 313);
    EXPECT_EQ(LocalContextBudget::usedCharacters("ab", "", "é", "", {"abc", "😀"}), 8);
}

TEST(TextRecognition, TheLimiterServesWaitersInOrderAndLetsCancelledOnesGo)
{
    AsyncLimiter limiter(1);
    ASSERT_TRUE(limiter.acquire({}));
    DesktopCore::CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(limiter.acquire(cancelled)); // no free slot: refused at once, never queued
    std::vector<int> order;
    std::mutex lock;
    DesktopCore::CancellationToken second;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        DesktopCore::CancellationToken token = i == 1 ? second : DesktopCore::CancellationToken();
        threads.emplace_back([&, i, token] {
            if (!limiter.acquire(token)) return;
            {
                std::lock_guard guard(lock);
                order.push_back(i);
            }
            limiter.release();
        });
        while (limiter.waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
    }
    second.cancel();
    while (limiter.waiting() != 2) std::this_thread::yield();
    EXPECT_EQ(limiter.active(), 1);
    limiter.release();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
    EXPECT_EQ(limiter.active(), 0);
}

TEST(TextRecognition, AScannedPageIsReadByTesseract)
{
    auto pdf = PDFDocument::open(buildPDF({{"Invoice number 4711", "Amount due: 250 euro", "Thank you for your order"}}));
    ASSERT_TRUE(pdf);
    auto image = pdf->get()->renderPage(0, 2.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1224);
    auto result = TextRecognizer::shared()->recognize(*image, {OCRLanguage::eng}, {});
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_NE(result->text.find("Invoice number 4711"), std::string::npos) << result->text;
    EXPECT_NE(result->text.find("Amount due"), std::string::npos) << result->text;
    EXPECT_GE(result->confidence, 60);
}

TEST(TextRecognition, LanguagesAndWeakResults)
{
    EXPECT_EQ(parseOCRLanguages(std::optional<std::string>("NLD + eng,xyz")), (std::vector<OCRLanguage>{OCRLanguage::nld, OCRLanguage::eng}));
    EXPECT_EQ(parseOCRLanguages(std::optional<std::string>()), defaultOCRLanguages);
    EXPECT_EQ(parseOCRLanguages(std::optional<std::string>("deu+deu")), std::vector<OCRLanguage>{OCRLanguage::deu});
    EXPECT_TRUE(needsVision(std::string(100, 'a'), 59));
    EXPECT_TRUE(needsVision(std::string(39, 'a') + "\n\n\n", 60));
    EXPECT_FALSE(needsVision(std::string(40, 'a'), 60));
    EXPECT_EQ(LocalVisionOptions::make("  ollama:my-vision ", LocalVisionMode::images, 50)->maxCalls, 20);
    EXPECT_EQ(LocalVisionOptions::make("ollama:my-vision", LocalVisionMode::imagesAndPages, 0)->model, "my-vision");
    EXPECT_FALSE(LocalVisionOptions::make(std::string(201, 'm'), LocalVisionMode::images, std::nullopt));
    EXPECT_FALSE(LocalVisionOptions::make("m", LocalVisionMode::off, std::nullopt));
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
            EXPECT_TRUE(jpeg.starts_with("\xFF\xD8"));
            if (models.size() == 2) return std::unexpected(ExtractionError::model(DesktopAgent::AgentError::model("Ollama error: out of memory")));
            return std::string("Beeldtekst");
        }
        std::vector<std::string> models;
    };
    const auto vision = std::make_shared<ScriptedVision>();
    auto options = named("scan.pdf");
    options.vision = LocalVisionOptions::make("llava", LocalVisionMode::imagesAndPages, 2);
    options.visionReader = vision;
    const auto engine = std::make_shared<FixedEngine>("Herkende tekst van de scan", 90);
    auto result = LocalDocumentExtractor::extractData(buildPDF({{"1"}, {"2"}, {"3"}}, 150), options, {}, withEngine(engine));
    ASSERT_TRUE(result) << result.error().description();

    EXPECT_EQ(vision->models, (std::vector<std::string>{"llava", "llava"})); // the third page is past the budget
    EXPECT_EQ(result->visionPages, std::vector<std::int64_t>{1});
    ASSERT_EQ(result->pages.size(), 3u);
    EXPECT_EQ(result->pages[0].source, LocalPageSource::vision);
    EXPECT_EQ(result->pages[0].text, "Herkende tekst van de scan\n\n[Lokaal beeldmodel]\nBeeldtekst");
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
