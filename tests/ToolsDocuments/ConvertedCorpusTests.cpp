// The readers on files written by another office suite: LibreOffice converts one source document,
// sheet and presentation into every format the readers take, so the corpus does not share the
// readers' own assumptions about those formats.
#include "ToolsDocuments/LocalDocumentExtractor.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace ToolsDocuments;

namespace {

// Covers a title, two heading levels, a numbered list, a table and a letter outside ASCII. The
// expected pieces below quote this text, so a change here has to be made there too.
const char* const sourceDocument = R"(<html><head><meta charset="utf-8"><title>Jaarverslag</title></head><body>
<h1>Jaarverslag</h1>
<h2>Inleiding</h2>
<p>Dit verslag beschrijft het schooljaar van Zoë.</p>
<ol><li>Eerste punt</li><li>Tweede punt</li><li>Derde punt</li></ol>
<table border="1"><tr><td>Vak</td><td>Cijfer</td></tr><tr><td>Rekenen</td><td>8</td></tr><tr><td>Taal</td><td>7</td></tr></table>
</body></html>
)";

// Mixes text, whole numbers and decimals, so the tests can see whether numbers stay numbers.
const char* const sourceSheet = "Naam,Aantal,Prijs\nJan,3,1.5\nPiet,4,2.25\n";

// A presentation as one flat XML file. Each slide has a text of its own, which lets the test check
// their order.
const char* const sourcePresentation = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation>
<draw:page draw:name="een"><draw:frame svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Dia een titel</text:p></draw:text-box></draw:frame></draw:page>
<draw:page draw:name="twee"><draw:frame svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Tweede dia tekst</text:p></draw:text-box></draw:frame></draw:page>
</office:presentation></office:body></office:document>
)";

// The corpus belongs to the suite, not to one test: it is made once in static members, and `ready`
// tells SetUp() whether it is complete.
class ConvertedCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Leaving early keeps `ready` false, which turns into a skip in SetUp() and not into a
        // failure.
        if (std::system("command -v soffice >/dev/null 2>&1") != 0) return;
        folder = new TestSupport::TemporaryFolder("korvane-corpus");
        const std::filesystem::path root = folder->path();
        std::ofstream(root / "bron.html") << sourceDocument;
        std::ofstream(root / "cijfers.csv") << sourceSheet;
        std::ofstream(root / "dia.fodp") << sourcePresentation;
        // A private profile, so parallel tests and the user's own LibreOffice never meet.
        const std::string office = "cd '" + root.string() + "' && soffice -env:UserInstallation=file://" + (root / "profiel").string() +
                                   " --headless --norestore --convert-to ";
        // Each step is a run of its own. The word before the colon is the new extension and the
        // rest names the export filter; the quotes keep names with spaces together. The output
        // keeps the base name of its source, so bron.html becomes bron.docx, the name the tests
        // ask for.
        for (const std::string& step : {std::string("'docx:MS Word 2007 XML' bron.html"), std::string("odt bron.html"),
                                        std::string("'doc:MS Word 97' bron.html"), std::string("'pdf:writer_web_pdf_Export' bron.html"),
                                        std::string("xlsx cijfers.csv"), std::string("'xls:MS Excel 97' cijfers.csv"),
                                        std::string("ods cijfers.csv"), std::string("pptx dia.fodp"), std::string("odp dia.fodp")})
            if (std::system((office + step + " >/dev/null 2>&1").c_str()) != 0) return;
        // Reached only when every conversion reported success, so a partly made corpus is never
        // tested.
        ready = true;
    }
    static void TearDownTestSuite()
    {
        // Null when soffice was not found, and deleting null does nothing.
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        if (!ready) GTEST_SKIP() << "LibreOffice (soffice) is not installed or could not convert the corpus";
    }
    // Needs the folder to exist, which holds in a test body because SetUp() skips the test unless
    // the corpus is ready.
    static std::expected<LocalDocumentResult, ExtractionError> extract(const std::string& name)
    {
        LocalDocumentExtractionOptions options;
        // With OCR off, the result has to come from the text in the file itself.
        options.ocr = LocalOCRMode::off;
        return LocalDocumentExtractor::extractFile((folder->path() / name).string(), options);
    }

    void documents();
    void legacyWord();
    void sheets();
    void presentations();

    static inline TestSupport::TemporaryFolder* folder = nullptr;
    static inline bool ready = false;
};

} // namespace

// One test, so the corpus is converted once per run (each test runs in a process of its own).
TEST_F(ConvertedCorpus, ReadersTakeWhatAnotherSuiteWrote)
{
    // An ASSERT that fails inside one of these returns from that method only, so the groups after
    // it still run.
    documents();
    legacyWord();
    sheets();
    presentations();
}

void ConvertedCorpus::documents()
{
    SCOPED_TRACE("documents keep their headings, lists and tables");
    struct Case {
        std::string file;
        std::vector<std::string> expected;
    };
    // The expected pieces follow what each format yields: the list is numbered from DOCX and PDF
    // but has dashes from ODT, and a table row has bars from DOCX and ODT but is the plain line
    // `Rekenen 8` from PDF.
    const std::vector<Case> cases{
        {"bron.docx", {"# Jaarverslag", "## Inleiding", "schooljaar van Zoë", "1. Eerste punt", "3. Derde punt", "| Rekenen | 8 |"}},
        // LibreOffice's HTML import keeps the first heading only as a plain paragraph in ODT, and its
        // web PDF export leaves it out; the rest of the document is there.
        {"bron.odt", {"Jaarverslag", "## Inleiding", "schooljaar van Zoë", "- Tweede punt", "| Rekenen | 8 |"}},
        {"bron.pdf", {"Inleiding", "schooljaar van Zoë", "2. Tweede punt", "Rekenen 8"}},
    };
    for (const Case& c : cases) {
        auto result = extract(c.file);
        ASSERT_TRUE(result.has_value()) << c.file << ": " << result.error().description();
        for (const std::string& piece : c.expected) EXPECT_NE(result->text.find(piece), std::string::npos) << c.file << " lacks " << piece << "\n" << result->text;
    }
}

void ConvertedCorpus::legacyWord()
{
    SCOPED_TRACE("Word 97 documents are read as text with plain line ends");
    auto result = extract("bron.doc");
    ASSERT_TRUE(result.has_value()) << result.error().description();
    EXPECT_EQ(result->format, LocalDocumentFormat::legacyOffice);
    for (const char* piece : {"Jaarverslag", "Inleiding", "Dit verslag beschrijft het schooljaar van Zoë.", "Tweede punt", "Rekenen", "Taal"})
        EXPECT_NE(result->text.find(piece), std::string::npos) << "lacks " << piece << "\n" << result->text;
    // The title has to come before the list, so the text keeps the order of the document.
    EXPECT_LT(result->text.find("Jaarverslag"), result->text.find("Derde punt")) << result->text;
    // Word 97 ends its paragraphs with a carriage return, which must not reach the result.
    EXPECT_EQ(result->text.find('\r'), std::string::npos);
    // U+FFFC is the placeholder character for an embedded object.
    EXPECT_EQ(result->text.find("\uFFFC"), std::string::npos);
    // The whole document comes back as a single page. Fatal, because front() on an empty list
    // would be undefined.
    ASSERT_EQ(result->pages.size(), 1u);
    EXPECT_EQ(result->pages.front().source, LocalPageSource::office);
    // The list has to match exactly: this one warning and no other, even though the source has no
    // pictures.
    EXPECT_EQ(result->warnings, std::vector<std::string>{"Afbeeldingen en visuele inhoud zijn niet beoordeeld; presenteer dit document niet als volledig visueel gelezen."});
}

void ConvertedCorpus::sheets()
{
    SCOPED_TRACE("sheets become rows keyed by their headers");
    for (const std::string file : {"cijfers.xlsx", "cijfers.xls"}) {
        auto result = extract(file);
        ASSERT_TRUE(result.has_value()) << file << ": " << result.error().description();
        // Names are quoted and numbers are not: the cells keep their type, and the first row
        // supplies the keys.
        EXPECT_NE(result->text.find(R"({"Naam":"Jan","Aantal":3,"Prijs":1.5})"), std::string::npos) << file << "\n" << result->text;
        EXPECT_NE(result->text.find(R"({"Naam":"Piet","Aantal":4,"Prijs":2.25})"), std::string::npos) << file << "\n" << result->text;
    }
    // The whole text of the workbook LibreOffice wrote, as the reader has always given it.
    auto workbook = extract("cijfers.xlsx");
    ASSERT_TRUE(workbook.has_value());
    // An exact comparison, so key order, spacing and the sheet name, here the base name of the
    // CSV, are all fixed.
    EXPECT_EQ(workbook->text, R"({"sheet":"cijfers","headers":["Naam","Aantal","Prijs"],"rows":[{"Naam":"Jan","Aantal":3,"Prijs":1.5},)"
                              R"({"Naam":"Piet","Aantal":4,"Prijs":2.25}]})");
    auto ods = extract("cijfers.ods");
    ASSERT_TRUE(ods.has_value()) << ods.error().description();
    // Looser than for the Excel formats: only a header, a name and a decimal have to appear, in
    // whatever layout.
    for (const char* piece : {"Naam", "Piet", "2.25"}) EXPECT_NE(ods->text.find(piece), std::string::npos) << ods->text;
}

void ConvertedCorpus::presentations()
{
    SCOPED_TRACE("presentations keep every slide, in order");
    for (const std::string file : {"dia.pptx", "dia.odp"}) {
        auto result = extract(file);
        ASSERT_TRUE(result.has_value()) << file << ": " << result.error().description();
        const auto first = result->text.find("Dia een titel");
        const auto second = result->text.find("Tweede dia tekst");
        // Both checks are needed beside the order check: npos is the largest value, so a missing
        // second slide would still compare as later.
        EXPECT_NE(first, std::string::npos) << file << "\n" << result->text;
        EXPECT_NE(second, std::string::npos) << file << "\n" << result->text;
        EXPECT_LT(first, second) << file;
    }
}
