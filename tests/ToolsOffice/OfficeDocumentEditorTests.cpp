/*
 * Runs the Office editing code on small documents built in memory and inspects the XML, archive
 * entries, counts and Dutch messages that come back. The first tests call the paragraph functions
 * directly: replaceInParagraph puts the new text in, line feeds included, and
 * splitParagraphAtLineBreaks then turns those line feeds into paragraphs. Later tests go through
 * Editor::edit and checkDocument with whole archives, some made by the project's own writers. The
 * image tests change a ZipPackage in place, so earlier insertions affect the names, ids and
 * positions that later ones get.
 */
#include "ToolsOffice/OfficeDocumentEditor.h"
#include "ToolsOffice/OfficeDocumentImages.h"
#include "ToolsOffice/SlideTextBoxes.h"

#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/PDFTextWriter.h"
#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/PptxWriter.h"
#include "ToolsOffice/ZipPackage.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ToolsOffice;
namespace Editor = ToolsOffice::OfficeDocumentEditor;

namespace {

// The prefix is bound to the real WordprocessingML namespace because the editor functions look
// elements up by namespace.
constexpr const char* wordOpen = R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"><w:body>)";
constexpr const char* wordClose = "</w:body></w:document>";

std::string serialized(pugi::xml_node node)
{
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, so the result can be compared with an exact
    // string.
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// The runs of a Word body, each as "format:text" ('-' without run properties), paragraphs split by "|".
std::string runs(pugi::xml_node body)
{
    std::string out;
    for (auto paragraph : body.children("w:p")) {
        if (!out.empty()) out += "|";
        // Takes runs that are direct children of the paragraph. Runs inside a hyperlink or a
        // deletion do not appear in the result, which is why some expected strings below seem to
        // lack text.
        for (auto run : paragraph.children("w:r")) {
            const auto format = run.child("w:rPr").first_child();
            // Skips the two characters of the w: prefix, so w:b prints as b. Only the first text
            // element of a run is read: a run with Naam:, a tab and Jan prints as [-:Naam:].
            out += std::string("[") + (format ? format.name() + 2 : "-") + ":" + run.child("w:t").text().get() + "]";
        }
    }
    return out;
}

// Builds a minimal Word archive around the given body. Its header also contains "oude tekst", so
// counts over the whole document come out one higher than the body suggests.
std::string docx(std::string_view body)
{
    ZipPackage package;
    package.setEntry("[Content_Types].xml", "<Types/>");
    package.setEntry("word/document.xml", std::string(wordOpen) + std::string(body) + wordClose);
    package.setEntry("word/header1.xml", std::string(R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:r><w:t>Kop oude tekst</w:t></w:r></w:p></w:hdr>)"));
    return *package.archive();
}

} // namespace

TEST(OfficeDocumentEditor, ReplacementsKeepTheFormatOfTheRunTheyStartIn)
{
    // One paragraph, one replacement, the number of matches it should report and the runs that
    // should be left.
    struct Case {
        const char* paragraph;
        const char* oldText;
        const char* newText;
        std::int64_t matches;
        const char* runs;
    };
    // The new text lands in the run where the match starts, and the other runs lose their matched
    // part but stay, even when empty: Hel, lo Wor and ld become [b:Goedemorgen][i:][u:]. Matches
    // do not overlap, so aaa holds aa once and becomes ba. Tabs and line breaks inside a run stop
    // a match, and case counts. An accented letter matches its decomposed spelling, but a no-break
    // space does not match an ordinary one.
    const std::vector<Case> cases = {
        {"<w:r><w:rPr><w:b/></w:rPr><w:t>Hel</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>lo Wor</w:t></w:r><w:r><w:rPr><w:u/></w:rPr><w:t>ld</w:t></w:r>",
         "Hello World", "Goedemorgen", 1, "[b:Goedemorgen][i:][u:]"},
        {"<w:r><w:t>De </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>oude</w:t></w:r><w:r><w:t> tekst</w:t></w:r>", "oude tekst", "nieuwe", 1,
         "[-:De ][b:nieuwe][-:]"},
        {"<w:r><w:t>Dit is oud</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>e tekst.</w:t></w:r>", "oude", "X", 1, "[-:Dit is X][i: tekst.]"},
        {"<w:r><w:t>aaaa</w:t></w:r>", "aa", "b", 2, "[-:bb]"},
        {"<w:r><w:t>aaa</w:t></w:r>", "aa", "b", 1, "[-:ba]"},
        {"<w:r><w:t>Naam:</w:t><w:tab/><w:t>Jan</w:t></w:r>", "Naam: Jan", "x", 0, "[-:Naam:]"},
        {"<w:r><w:t>Naam:</w:t><w:tab/><w:t>Jan</w:t></w:r>", "Jan", "Piet", 1, "[-:Naam:]"},
        {"<w:r><w:t>een</w:t><w:br/><w:t>twee</w:t></w:r>", "eentwee", "x", 0, "[-:een]"},
        {"<w:r><w:t>Oude tekst</w:t></w:r>", "oude tekst", "x", 0, "[-:Oude tekst]"},
        {"<w:r><w:t>caf\u00E9 open</w:t></w:r>", "cafe\u0301", "bar", 1, "[-:bar open]"},
        {"<w:r><w:t>a\u00A0b</w:t></w:r>", "a b", "x", 0, "[-:a\u00A0b]"},
        {"<w:r><w:t>weg hier</w:t></w:r>", "weg ", "", 1, "[-:hier]"},
        // A match may start before a link and end inside it; deleted text is invisible.
        {"<w:r><w:t>zie de </w:t></w:r><w:hyperlink><w:r><w:rPr><w:u/></w:rPr><w:t>site nu</w:t></w:r></w:hyperlink>"
         "<w:del><w:r><w:delText>weg</w:delText></w:r></w:del><w:r><w:t>!</w:t></w:r>",
         "de site", "het web", 1, "[-:zie het web][-:!]"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.paragraph);
        // Parses afresh for each case, because the replacement changes the tree in place.
        auto root = parseXMLRootElement(std::string(wordOpen) + "<w:p>" + entry.paragraph + "</w:p>" + wordClose);
        ASSERT_TRUE(root);
        auto body = root->element().child("w:body");
        EXPECT_EQ(Editor::replaceInParagraph(body.child("w:p"), Editor::wordNamespace, OfficeFileKind::docx, entry.oldText, entry.newText),
                  entry.matches);
        EXPECT_EQ(runs(body), entry.runs);
    }
    // The link keeps its run with the rest of its text.
    auto root = parseXMLRootElement(std::string(wordOpen) + "<w:p><w:r><w:t>zie de </w:t></w:r><w:hyperlink><w:r><w:t>site nu</w:t></w:r></w:hyperlink></w:p>" + wordClose);
    Editor::replaceInParagraph(root->element().child("w:body").child("w:p"), Editor::wordNamespace, OfficeFileKind::docx, "de site", "X");
    // Both edited texts are marked as space-preserving; without that mark Word may drop the space
    // in front of nu.
    EXPECT_EQ(serialized(root->element().child("w:body").child("w:p")),
              R"(<w:p><w:r><w:t xml:space="preserve">zie X</w:t></w:r><w:hyperlink><w:r><w:t xml:space="preserve"> nu</w:t></w:r></w:hyperlink></w:p>)");
}

TEST(OfficeDocumentEditor, LineBreaksInTheNewTextStartParagraphsOfTheSameFormat)
{
    // The sample carries the things that must not simply be copied to a new paragraph: a paragraph
    // id, a revision attribute and a section end. The style and numbering beside them do have to
    // come along.
    auto root = parseXMLRootElement(std::string(wordOpen) +
                                    R"(<w:p w14:paraId="1A" w:rsidR="00AB"><w:pPr><w:pStyle w:val="Lijst"/><w:numPr><w:numId w:val="3"/></w:numPr><w:sectPr/></w:pPr>)"
                                    R"(<w:r w:rsidR="00CD"><w:rPr><w:b/></w:rPr><w:t>Vraag 3</w:t></w:r><w:r><w:t> (2 punten)</w:t></w:r></w:p>)" +
                                    wordClose);
    auto body = root->element().child("w:body");
    auto paragraph = body.child("w:p");
    // The replacement leaves the line feeds inside the run's text; the split below has to follow,
    // or they stay there as plain characters.
    ASSERT_EQ(Editor::replaceInParagraph(paragraph, Editor::wordNamespace, OfficeFileKind::docx, "Vraag 3", "Vraag 3\n\nVraag 4\nVraag 5"), 1);
    Editor::splitParagraphAtLineBreaks(paragraph, Editor::wordNamespace);
    // The empty line between Vraag 3 and Vraag 4 makes no paragraph of its own. Text behind the
    // replaced part moves along to the last new paragraph, still in its own run.
    EXPECT_EQ(runs(body), "[b:Vraag 3]|[b:Vraag 4]|[b:Vraag 5][-: (2 punten)]");
    const auto second = paragraph.next_sibling();
    // A paragraph id has to be unique within a document, so the copy must not carry it.
    EXPECT_EQ(serialized(second).find("paraId"), std::string::npos);
    EXPECT_EQ(serialized(second).find("rsidR=\"00AB\""), std::string::npos);
    EXPECT_NE(serialized(second).find("<w:r w:rsidR=\"00CD\">"), std::string::npos) << "runs keep their attributes";
    EXPECT_NE(serialized(second).find("<w:numId w:val=\"3\"/>"), std::string::npos);
    // Section properties inside a paragraph end a section, so a copy of them would add a section
    // to the document.
    EXPECT_EQ(serialized(second).find("sectPr"), std::string::npos);
    EXPECT_NE(serialized(paragraph).find("sectPr"), std::string::npos) << "the section still ends after the split paragraph";

    // A line feed that is no direct run text becomes a space; one at the very end leaves an empty paragraph.
    auto linked = parseXMLRootElement(std::string(wordOpen) +
                                      "<w:p><w:hyperlink><w:r><w:t>a \n\n b</w:t></w:r></w:hyperlink><w:r><w:t>c\n</w:t></w:r></w:p>" + wordClose);
    auto linkedBody = linked->element().child("w:body");
    Editor::splitParagraphAtLineBreaks(linkedBody.child("w:p"), Editor::wordNamespace);
    EXPECT_EQ(serialized(linkedBody), "<w:body><w:p><w:hyperlink><w:r><w:t>a b</w:t></w:r></w:hyperlink><w:r><w:t>c</w:t></w:r></w:p>"
                                      "<w:p><w:r><w:t/></w:r></w:p></w:body>");
    // No-break and ideographic spaces around such a line feed are white space too: one space remains.
    auto spaced = parseXMLRootElement(std::string(wordOpen) +
                                      "<w:p><w:hyperlink><w:r><w:t>a\u00A0\n\u3000b</w:t></w:r></w:hyperlink></w:p>" + wordClose);
    auto spacedBody = spaced->element().child("w:body");
    Editor::splitParagraphAtLineBreaks(spacedBody.child("w:p"), Editor::wordNamespace);
    EXPECT_EQ(serialized(spacedBody), "<w:body><w:p><w:hyperlink><w:r><w:t>a b</w:t></w:r></w:hyperlink></w:p></w:body>");
}

TEST(OfficeDocumentEditor, EditsCountEveryPartAndSaveNothingOnAMismatch)
{
    // Holds "oude tekst" twice, in a paragraph and in a table cell. Together with the header from
    // docx() that makes the three matches expected below.
    const auto bytes = docx("<w:p><w:r><w:t>De oude tekst.</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>oude tekst</w:t></w:r></w:p></w:tc></w:tr></w:tbl>");
    struct Case {
        std::vector<DocumentReplacement> replacements;
        std::string failure; // empty: succeeds
    };
    // Replacements run in order and each sees the result of the one before: the third case finds
    // "nieuwe tekst" three times because the first replacement has just written it. A count that
    // differs, an empty search text, an expected count of zero or a slide number in a Word file
    // refuses the edit with a message.
    const std::vector<Case> cases = {
        {{{"oude tekst", "nieuwe tekst", 3, {}}}, ""},
        {{{"oude tekst", "nieuwe tekst", 2, {}}}, "Zoektekst gevonden 3 keer; verwacht 2. Er is geen bestand opgeslagen."},
        {{{"oude tekst", "nieuwe tekst", 3, {}}, {"nieuwe tekst", "x", 3, {}}}, ""},
        {{{"", "x", 1, {}}}, "Een bewerking vereist zoektekst en het verwachte aantal treffers."},
        {{{"a", "x", 0, {}}}, "Een bewerking vereist zoektekst en het verwachte aantal treffers."},
        {{{"oude", "x", 3, 2}}, "Een dianummer geldt alleen voor PowerPoint."},
        {{}, "Geef minstens één tekstwijziging of afbeelding."},
    };
    for (const auto& [replacements, failure] : cases) {
        auto edited = Editor::edit(bytes, OfficeFileKind::docx, replacements, {});
        if (failure.empty()) {
            ASSERT_TRUE(edited) << edited.error().message;
            auto package = *ZipPackage::init(*edited);
            // The successful cases all replace every "oude tekst", so one check on the document
            // part serves them both.
            EXPECT_EQ(package.entries().at("word/document.xml").find("oude tekst"), std::string::npos);
            EXPECT_TRUE(package.entries().at("word/document.xml").starts_with(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"));
        } else {
            ASSERT_FALSE(edited);
            EXPECT_EQ(edited.error().message, failure);
        }
    }
    // A part without matches keeps its bytes exactly.
    auto edited = Editor::edit(bytes, OfficeFileKind::docx, {{"De oude", "Het", 1, {}}}, {});
    // "De oude" occurs in the body alone, so the header is a part without matches and must come
    // back byte for byte.
    ASSERT_TRUE(edited);
    EXPECT_EQ(ZipPackage::init(*edited)->entries().at("word/header1.xml"),
              ZipPackage::init(bytes)->entries().at("word/header1.xml"));
    // The rule about slide numbers holds for images as well as for replacements.
    EXPECT_EQ(Editor::edit(bytes, OfficeFileKind::docx, {}, {DocumentImageInsertion{OfficeImage{}, 2, {}, {}}}).error().message,
              "Een dianummer geldt alleen voor PowerPoint.");
}

TEST(OfficeDocumentEditor, SlidesAreSearchedByPartNumber)
{
    DocumentStyle style;
    auto writer = PptxWriter::init(style, std::nullopt);
    // Gives a title slide and two content slides. "eerste punt" stands on slides 2 and 3, which
    // lets the same search give two matches or one.
    writer.render("# Les\n## Welkom\n- eerste punt\n## Tweede\n- eerste punt");
    const auto deck = *writer.makePackage("Les");
    const auto parts = Editor::contentParts(*ZipPackage::init(deck), OfficeFileKind::pptx);
    ASSERT_GE(parts.size(), 3u);
    // Without a slide number the matches of the whole deck are counted together.
    EXPECT_EQ(Editor::edit(deck, OfficeFileKind::pptx, {{"eerste punt", "x", 2, {}}}, {}).has_value(), true);
    // With slide 2 named, one match is expected instead of two. The line feed in the new text
    // splits the paragraph, so "moment" gets a text element of its own.
    const auto one = Editor::edit(deck, OfficeFileKind::pptx, {{"eerste punt", "eerste\nmoment", 1, 2}}, {});
    ASSERT_TRUE(one) << one.error().message;
    EXPECT_NE(ZipPackage::init(*one)->entries().at("ppt/slides/slide2.xml").find("<a:t>moment</a:t>"),
              std::string::npos);
    // A slide number that does not exist is not reported as such here: no part is searched, so the
    // count is 0. Images below do get a message about the slide itself.
    EXPECT_EQ(Editor::edit(deck, OfficeFileKind::pptx, {{"eerste punt", "x", 1, 99}}, {}).error().message,
              "Zoektekst gevonden 0 keer; verwacht 1. Er is geen bestand opgeslagen.");
    EXPECT_EQ(Editor::edit(deck, OfficeFileKind::pptx, {}, {DocumentImageInsertion{}}).error().message,
              "Geef bij PowerPoint het dianummer voor de afbeelding.");
    const auto summary = Editor::checkDocument(deck, OfficeFileKind::pptx);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_TRUE(summary->starts_with("Office-structuur gecontroleerd: 3 dia\u2019s (1. Les; 2. Welkom; 3. Tweede).")) << *summary;
}

TEST(OfficeDocumentEditor, TheCheckFindsWhatIsWrong)
{
    // Zips the given parts as they are, so a case can leave out a required part or supply broken
    // XML.
    auto package = [](std::vector<std::pair<std::string, std::string>> parts) {
        ZipPackage zip;
        for (auto& [name, bytes] : parts) zip.setEntry(name, bytes);
        return *zip.archive();
    };
    // Leaves the text element open after two spaces; each case adds the title and the closing
    // tags. The leading spaces show that titles are trimmed.
    const std::string slide = R"(<p:sld xmlns:p="p" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:t>  )";
    // Slides are numbered by their place after sorting, so slide10.xml is listed third, and a
    // slide without text shows a dash. A broken layout is no content part and does not fail the
    // check, while a broken header does. The large slide numbers catch truncation: cut to 32 bits,
    // 20000000000 becomes 2820130816 and would sort before 3000000000. In the long title, 79
    // letters and one accented e make 80 characters, so the z drops off.
    const std::vector<std::tuple<std::string, OfficeFileKind, std::string>> cases = {
        {"geen zip", OfficeFileKind::docx, "Error: Ongeldige Office-documentstructuur."},
        {package({{"word/document.xml", "<a/>"}}), OfficeFileKind::docx, "Error: Ongeldige Office-documentstructuur."},
        {package({{"[Content_Types].xml", "<T/>"}, {"ppt/presentation.xml", "<p/>"}}), OfficeFileKind::pptx, "Error: Document bevat geen inhoud."},
        {package({{"[Content_Types].xml", "<T/>"}, {"word/document.xml", "<w/>"}, {"word/header1.xml", "<w:hdr>"}}), OfficeFileKind::docx,
         "Error: Ongeldige XML in word/header1.xml."},
        {package({{"[Content_Types].xml", "<T/>"}, {"word/document.xml", "<w/>"}}), OfficeFileKind::docx, "Word-structuur en XML gecontroleerd."},
        {package({{"[Content_Types].xml", "<T/>"}, {"ppt/presentation.xml", "<p/>"}, {"ppt/slides/slide10.xml", slide + "Tien</a:t></p:sld>"},
                  {"ppt/slides/slide2.xml", slide + "Welkom  </a:t></p:sld>"}, {"ppt/slides/slide1.xml", "<p:sld xmlns:p=\"p\"/>"},
                  {"ppt/slideLayouts/slideLayout1.xml", "<broken"}}),
         OfficeFileKind::pptx, "Office-structuur gecontroleerd: 3 dia\u2019s (1. \u2013; 2. Welkom; 3. Tien)."},
        // Titles lose white space of every script at their ends and keep 80 user-perceived
        // characters; a slide number past 32 bits still sorts by its value.
        {package({{"[Content_Types].xml", "<T/>"}, {"ppt/presentation.xml", "<p/>"},
                  {"ppt/slides/slide20000000000.xml", slide + "Laatste</a:t></p:sld>"},
                  {"ppt/slides/slide3000000000.xml", slide + "\u00A0\u3000Welkom\u00A0</a:t></p:sld>"},
                  {"ppt/slides/slide5.xml", slide + std::string(79, 'a') + "e\u0301z</a:t></p:sld>"}}),
         OfficeFileKind::pptx,
         "Office-structuur gecontroleerd: 3 dia\u2019s (1. " + std::string(79, 'a') + "e\u0301; 2. Welkom; 3. Laatste)."},
        {"%PDF-1.4 kapot", OfficeFileKind::pdf, "Error: PDF kan niet worden geopend."},
        // What the document tool hands on when its built-in layout could make no PDF.
        {"", OfficeFileKind::pdf, "Error: PDF kan niet worden geopend."},
        {*PDFTextWriter().write(parseMarkdown("# Een")), OfficeFileKind::pdf, "PDF geopend en gecontroleerd: 1 pagina."},
        {*PDFTextWriter().write(parseMarkdown("Een\n\n<!-- DOCUMENT_BREAK -->\n\nTwee\n\n<!-- DOCUMENT_BREAK -->\n\nDrie")),
         OfficeFileKind::pdf, "PDF geopend en gecontroleerd: 3 pagina\u2019s."},
    };
    for (const auto& [bytes, kind, expected] : cases) {
        SCOPED_TRACE(expected);
        const auto checked = Editor::checkDocument(bytes, kind);
        // Folds success and failure into one string, so a case that fails when it should succeed
        // shows its message in the comparison.
        EXPECT_EQ(checked ? *checked : "Error: " + checked.error().message, expected);
    }
    // One byte over 50 times 1024 times 1024. The bytes are no PDF either, so getting the size
    // message shows that the size is checked before the file is opened.
    EXPECT_EQ(Editor::checkDocument(std::string(52'428'801, 'x'), OfficeFileKind::pdf).error().message, "Document is groter dan 50 MB.");
}

TEST(OfficeDocumentEditor, WordPicturesGoAfterTheirParagraphSizedToThePage)
{
    // The 16 bytes are not a real picture, so the width and height have to come from the fields
    // and not from decoding.
    const auto picture = [](std::int64_t width, std::int64_t height, std::string extension, std::string description = "Zon") {
        return OfficeImage{std::string(16, 'x'), std::move(extension), width, height, std::move(description)};
    };
    const std::string body = "<w:p><w:r><w:t>Inleiding</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>In de cel</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                             "<w:p><w:r><w:t>Slot</w:t></w:r></w:p><w:sectPr/>";
    auto package = *ZipPackage::init(docx(body));
    package.setEntry("[Content_Types].xml", R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="PNG" ContentType="image/png"/></Types>)");
    namespace Images = ToolsOffice::OfficeDocumentImages;
    // No anchor text is given, so the picture goes to the end of the body, yet before the section
    // properties, which must stay the last child.
    ASSERT_TRUE(Images::insertDocumentImage(package, picture(1600, 1200, "png"), std::nullopt, "medium"));
    // The anchor text stands in a table cell, so the picture has to go into that cell. The
    // description is longer than allowed and full of characters that need escaping.
    ASSERT_TRUE(Images::insertDocumentImage(package, picture(600, 2400, "jpg", std::string(600, '<')), std::string("de cel"), "large"));
    ASSERT_TRUE(Images::insertDocumentImage(package, picture(100, 100, "png"), std::string("Inleiding"), "Small"));

    const auto& entries = package.entries();
    // File numbers count per extension: the jpg starts at 1 again, and the third picture, the
    // second png, gets 2. The relationship ids checked below run on over all three.
    EXPECT_TRUE(entries.contains("word/media/velmora-image-1.png"));
    EXPECT_TRUE(entries.contains("word/media/velmora-image-1.jpg"));
    EXPECT_TRUE(entries.contains("word/media/velmora-image-2.png"));
    const auto& types = entries.at("[Content_Types].xml");
    // The extension jpg has to be registered under the type name image/jpeg.
    EXPECT_NE(types.find(R"(<Default Extension="jpg" ContentType="image/jpeg"/><Default Extension="PNG")"), std::string::npos) << types;
    // Extensions are compared without regard to case, so the existing PNG entry covers png and no
    // second one may be added.
    EXPECT_EQ(types.find(R"(Extension="png")"), std::string::npos) << "PNG is known already";
    const auto& relationships = entries.at("word/_rels/document.xml.rels");
    for (const char* expected : {R"(Id="rIdAiImage1")", R"(Id="rIdAiImage3")", R"(Target="media/velmora-image-1.jpg")"})
        EXPECT_NE(relationships.find(expected), std::string::npos) << relationships;

    auto root = parseXMLRootElement(entries.at("word/document.xml"));
    ASSERT_TRUE(root);
    auto wordBody = root->element().child("w:body");
    std::vector<std::string> order;
    // Lists the direct children of the body, so the picture inside the table cell does not show up
    // in this order.
    for (auto child : wordBody.children()) order.push_back(child.name() + std::string(child.child("w:r").child("w:drawing") ? "+picture" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"w:p", "w:p+picture", "w:tbl", "w:p", "w:p+picture", "w:sectPr"}));
    // A4 with one-inch margins, "medium": 65 % of 9,026 twips; the ratio kept.
    const auto first = wordBody.find_child([](pugi::xml_node node) { return node.child("w:r").child("w:drawing"); });
    const auto extents = [](pugi::xml_node paragraph) {
        const auto extent = paragraph.child("w:r").child("w:drawing").child("wp:inline").child("wp:extent");
        return std::pair<std::string, std::string>{extent.attribute("cx").value(), extent.attribute("cy").value()};
    };
    // 65 % of 9,026 is 5,866.9 twips; at 635 EMU each that is 3,725,481.5, rounded to 3,725,482.
    // Three quarters of the rounded width is 2,794,111.5, rounded to 2,794,112.
    EXPECT_EQ(extents(wordBody.last_child().previous_sibling()), (std::pair<std::string, std::string>{"3725482", "2794112"}));
    // "Small" with a capital is no size name: the medium share.
    EXPECT_EQ(extents(first), (std::pair<std::string, std::string>{"3725482", "3725482"}));
    // The tall picture in the cell is held to half the text height.
    const auto cell = wordBody.child("w:tbl").child("w:tr").child("w:tc");
    const auto tall = cell.last_child();
    // An A4 page is 16,838 twips high; less two margins of 1,440 that leaves 13,958, and half of
    // it, 6,979 twips, is 4,431,665 EMU. The picture is four times as high as it is wide, which
    // gives a width of 1,107,916.
    EXPECT_EQ(extents(tall), (std::pair<std::string, std::string>{"1107916", "4431665"}));
    const auto docPr = tall.child("w:r").child("w:drawing").child("wp:inline").child("wp:docPr");
    // Drawing ids follow the order of insertion, not the place in the document.
    EXPECT_EQ(std::string(docPr.attribute("id").value()), "2");
    EXPECT_EQ(std::string(docPr.attribute("name").value()), "Afbeelding 2");
    // The cut to 500 counts characters of the description itself, before escaping; the parser has
    // turned the entities back here.
    EXPECT_EQ(std::string(docPr.attribute("descr").value()), std::string(500, '<'));

    EXPECT_EQ(Images::insertDocumentImage(package, picture(1, 1, "png"), std::string("bestaat niet"), "small").error().message,
              "Tekst \"bestaat niet\" niet gevonden; de afbeelding is niet geplaatst. Er is geen bestand opgeslagen.");
    // Relationship ids already taken are passed over; slide ids take the largest number.
    auto ids = parseXMLRootElement(R"(<p:sp xmlns:p="urn:p"><p:cNvPr id="12"/><p:cNvPr id="x"/><p:cNvPr id="-3"/></p:sp>)");
    // The id that is no number and the negative one are passed over, leaving 12 as the largest.
    EXPECT_EQ(Images::nextDrawingID(ids->element(), "cNvPr", "urn:p"), 13);
    // One sign at most; negative ids leave 1 next; the largest possible id gives no number beyond it.
    const std::vector<std::pair<std::string, std::int64_t>> next = {{"+-3", 1}, {"-3", 1}, {"+7", 8}, {"9223372036854775807", 9223372036854775807}};
    for (const auto& [id, expected] : next) {
        SCOPED_TRACE(id);
        auto one = parseXMLRootElement(R"(<p:sp xmlns:p="urn:p"><p:cNvPr id=")" + id + R"("/></p:sp>)");
        EXPECT_EQ(Images::nextDrawingID(one->element(), "cNvPr", "urn:p"), expected);
    }
}

namespace {

constexpr const char* slideOpen =
    R"(<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree>)";

// Builds one text box with position and size in EMU and one run per paragraph. The font size is in
// hundredths of a point, so the default 1800 is 18 points. Name and text go into the XML
// unescaped, so callers must pass text without markup characters.
std::string textBox(const std::string& name, std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy, std::vector<std::string> paragraphs,
                     int size = 1800)
{
    std::string shape = R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name=")" + name + R"("/></p:nvSpPr><p:spPr><a:xfrm><a:off x=")" + std::to_string(x) +
                        R"(" y=")" + std::to_string(y) + R"("/><a:ext cx=")" + std::to_string(cx) + R"(" cy=")" + std::to_string(cy) +
                        R"("/></a:xfrm></p:spPr><p:txBody>)";
    for (const auto& text : paragraphs)
        shape += R"(<a:p><a:r><a:rPr sz=")" + std::to_string(size) + R"("/><a:t>)" + text + R"(</a:t></a:r><a:endParaRPr/></a:p>)";
    return shape + "</p:txBody></p:sp>";
}

// A deck whose slide list names slide2.xml first and slide1.xml second.
ZipPackage deck(const std::string& firstShapes, bool withSize = true)
{
    // The order in the slide list differs from the file numbers on purpose, so a lookup by file
    // name would hit the wrong slide. The third entry, rId99, has no relationship and therefore
    // does not count as a slide.
    ZipPackage package;
    package.setEntry("[Content_Types].xml", R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)");
    package.setEntry("ppt/presentation.xml",
                     std::string(R"(<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:sldIdLst><p:sldId id="256" r:id="rId7"/><p:sldId id="257" r:id="rId8"/><p:sldId id="258" r:id="rId99"/></p:sldIdLst>)") +
                         (withSize ? R"(<p:sldSz cx="12192000" cy="6858000"/>)" : "") + "</p:presentation>");
    package.setEntry("ppt/_rels/presentation.xml.rels",
                     R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId7" Type="t" Target="slides/slide2.xml"/><Relationship Id="rId8" Type="t" Target="slides/slide1.xml"/></Relationships>)");
    package.setEntry("ppt/slides/slide2.xml", std::string(slideOpen) + firstShapes + "</p:spTree></p:cSld></p:sld>");
    package.setEntry("ppt/slides/slide1.xml", std::string(slideOpen) + "</p:spTree></p:cSld></p:sld>");
    return package;
}

// Finds a shape by name and returns an attribute of the first matching drawing element in it, or a
// question mark when no shape has that name.
std::string attributeOf(const std::string& xml, const std::string& shapeName, const char* element, const char* name)
{
    auto root = parseXMLRootElement(xml);
    for (auto shape : descendants(root->element(), "cNvPr", "http://schemas.openxmlformats.org/presentationml/2006/main"))
        if (shape.attribute("name").value() == shapeName) {
            // Two levels up from the name element: first the non-visual properties, then the shape
            // itself.
            auto container = shape.parent().parent();
            // Takes the first match without checking, so the shape must contain the element asked
            // for.
            return descendants(container, element, "http://schemas.openxmlformats.org/drawingml/2006/main").front().attribute(name).value();
        }
    return "?";
}

} // namespace

TEST(OfficeDocumentEditor, SlidePicturesFillTheRightColumnAndTextMakesRoom)
{
    namespace Images = ToolsOffice::OfficeDocumentImages;
    const std::string body(200, 'x');
    // Each box stands for one rule: a title above the picture, a body that must be narrowed, a box
    // below it, two slide numbers that reach into the picture's column, and a footer underneath.
    auto package = deck(textBox("Titel", 457200, 300000, 11277600, 900000, {"Welkom"}) +
                        textBox("Tekst", 457200, 1700000, 11277600, 1200000, {body}) +
                        textBox("Onder", 457200, 3200000, 3000000, 600000, {"kort"}) +
                        textBox("Nummer", 6000000, 2000000, 3000000, 400000, {"12"}) +
                        textBox("Arabisch", 6000000, 2500000, 3000000, 400000, {"\u0661\u0662"}) +
                        textBox("Voet", 457200, 6200000, 11277600, 300000, {"voet"}));
    // Slide 1 is the first entry of the slide list, which is slide2.xml.
    ASSERT_TRUE(Images::insertSlideImage(package, OfficeImage{"x", "png", 500, 500, "Zon & maan"}, 1));
    const auto& slide = package.entries().at("ppt/slides/slide2.xml");
    // The right edge lies at 7,297,674 + 4,437,126 = 11,734,800, which leaves 457,200 of the slide
    // width of 12,192,000, the same margin the text boxes have on the left.
    EXPECT_NE(slide.find(R"(<a:off x="7297674" y="1597914"/><a:ext cx="4437126" cy="4437126"/>)"), std::string::npos) << slide;
    // The boxes all have id 2, so the picture gets 3, in its name too.
    EXPECT_NE(slide.find(R"(name="Afbeelding 3" descr="Zon &amp; maan")"), std::string::npos) << slide;
    // The title above the band stays; the body is narrowed to the text limit and grows from 3 to 4 lines.
    EXPECT_EQ(attributeOf(slide, "Titel", "ext", "cx"), "11277600");
    // The body now ends at 457,200 + 6,566,154 = 7,023,354, which keeps 274,320 free before the
    // picture.
    EXPECT_EQ(attributeOf(slide, "Tekst", "ext", "cx"), "6566154");
    // The height grows in proportion to the lines: 1,200,000 for three becomes 1,600,000 for four.
    EXPECT_EQ(attributeOf(slide, "Tekst", "ext", "cy"), "1600000");
    // Later boxes move down by the growth; the slide number is left alone; the footer low on the slide stays.
    EXPECT_EQ(attributeOf(slide, "Onder", "off", "y"), "3600000");
    EXPECT_EQ(attributeOf(slide, "Nummer", "ext", "cx"), "3000000");
    EXPECT_EQ(attributeOf(slide, "Arabisch", "ext", "cx"), "3000000") << "a slide number in Arabic-Indic digits is one too";
    // The footer starts at 6,200,000, below the picture's lower edge at 6,035,040.
    EXPECT_EQ(attributeOf(slide, "Voet", "off", "y"), "6200000");
    // The slide had no relationships part, so the insertion has to create one.
    EXPECT_TRUE(package.entries().contains("ppt/slides/_rels/slide2.xml.rels"));
    EXPECT_NE(package.entries().at("ppt/slides/_rels/slide2.xml.rels").find(R"(Target="../media/velmora-image-1.png")"), std::string::npos);

    // Numbers start at 1. Number 3 fails as well, although the list has a third entry, because
    // that entry leads to no part.
    for (std::int64_t number : {0, -1, 3, 4}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(Images::insertSlideImage(package, OfficeImage{"x", "png", 1, 1, ""}, number).error().message,
                  "Dia " + std::to_string(number) + " bestaat niet (de presentatie heeft 2 dia\u2019s). Er is geen bestand opgeslagen.");
    }
    // Without a slide size the 16:9 defaults apply; slide 2 is the second entry of the list.
    auto plain = deck("", false);
    // The alternative text keeps 500 user-perceived characters: the last letter keeps its accent.
    ASSERT_TRUE(Images::insertSlideImage(plain, OfficeImage{"x", "png", 500, 500, std::string(499, 'x') + "e\u0301z"}, 2));
    // The same position as with an explicit size, so the defaults equal 12,192,000 by 6,858,000.
    EXPECT_NE(plain.entries().at("ppt/slides/slide1.xml").find(R"(<a:off x="7297674" y="1597914"/>)"), std::string::npos);
    EXPECT_NE(plain.entries().at("ppt/slides/slide1.xml").find("descr=\"" + std::string(499, 'x') + "e\u0301\"/>"), std::string::npos);
}

TEST(OfficeDocumentEditor, GeneratedBodyParagraphsMergeBeforeReflowing)
{
    namespace Images = ToolsOffice::OfficeDocumentImages;
    auto root = parseXMLRootElement(std::string(slideOpen) + textBox("Velmora paragraph", 0, 0, 100, 100, {"Punt één", "Punt twee", "Punt drie"}) +
                                    "</p:spTree></p:cSld></p:sld>");
    auto shape = descendants(root->element(), "sp", "http://schemas.openxmlformats.org/presentationml/2006/main").front();
    // Returns the number of paragraphs that were joined, not the number left.
    EXPECT_EQ(Images::mergeGeneratedParagraphs(shape), 3);
    std::vector<std::string> texts;
    const auto paragraphs = descendants(shape, "p", "http://schemas.openxmlformats.org/drawingml/2006/main");
    ASSERT_EQ(paragraphs.size(), 1u);
    for (auto child : paragraphs.front().children()) texts.push_back(std::string(child.name()) + ":" + child.child("a:t").text().get());
    // A run with a single space goes between the joined texts, so words do not stick together. Of
    // the three end-of-paragraph elements one remains, at the end, where the format requires it.
    EXPECT_EQ(texts, (std::vector<std::string>{"a:r:Punt één", "a:r: ", "a:r:Punt twee", "a:r: ", "a:r:Punt drie", "a:endParaRPr:"}));
    EXPECT_EQ(Images::estimatedLineCount(std::string(200, 'x'), 11'277'600, 18), 3);
    // Empty text still takes up one line, so a box never counts as having no lines.
    EXPECT_EQ(Images::estimatedLineCount("", 100, 18), 1);
    EXPECT_EQ(Images::estimatedLineCount(std::string(9, 'x'), 100, 18), 2) << "at least 8 characters a line";
}

TEST(OfficeDocumentEditor, PicturesReachSlidesThroughTheEditor)
{
    DocumentStyle style;
    auto writer = PptxWriter::init(style, std::nullopt);
    writer.render("# Les\n## Welkom\n- punt");
    const auto bytes = *writer.makePackage("Les");
    // With no replacements at all, an image alone is enough for an edit. The slide number 2 points
    // at Welkom, behind the title slide.
    auto edited = Editor::edit(bytes, OfficeFileKind::pptx, {}, {DocumentImageInsertion{OfficeImage{"x", "png", 4, 3, "foto"}, 2, {}, {}}});
    ASSERT_TRUE(edited) << edited.error().message;
    const auto package = *ZipPackage::init(*edited);
    EXPECT_TRUE(package.entries().contains("ppt/media/velmora-image-1.png"));
}
