/*
 * Checks the render tool on real files in temporary workspaces: which paths it refuses, which
 * lines and images it returns, and what it leaves on disk. Most tests write a small document, pass
 * JSON arguments to renderLocalDocument or to the tool object from makeRenderTool, and compare the
 * Dutch result text literally. LibreOffice is switched off, or replaced by a script that fails, so
 * the outcome does not depend on what the machine has installed. Several tests render repeatedly
 * in one workspace, and there the order counts, because later steps rely on files left by earlier
 * ones.
 */
#include "ToolsOffice/RenderTool.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/Digest.h"
#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/PptxWriter.h"
#include "ToolsOffice/WorkbookWriter.h"
#include "ToolsOffice/RenderOutput.h"
#include "TestImages.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

using namespace ToolsOffice;
using DesktopCore::JSONValue;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The temporary stream is destroyed at the end of the statement, so the bytes are on disk before
// the next line runs. An existing file is emptied first. A failed open is not reported here and
// only shows up in the test that reads the file.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Builds a document whose page count is known beforehand: one short paragraph per page, with a
// break marker between them. pagesDocx(12) gives twelve paragraphs and eleven markers.
std::string pagesDocx(int pages)
{
    std::string markdown;
    for (int page = 1; page <= pages; ++page) {
        // The marker goes before each page except the first, so the document neither starts nor
        // ends with an empty page.
        if (page > 1) markdown += "\n<!-- DOCUMENT_BREAK -->\n\n";
        markdown += "Pagina nummer " + std::to_string(page) + "\n";
    }
    // A failed write becomes an empty string, so the test fails later, when the empty file is
    // rendered, and not at this call.
    return DocxWriter(DocumentStyle{}).write(markdown).value_or("");
}

// The soffice lookup answers that there is no LibreOffice, which forces the built-in renderer even
// on a machine that has it. With describe set, the result is plain text with the words of the
// pages; otherwise it is a list of blocks with page images.
RenderToolOptions builtInOnly(bool describe = false)
{
    RenderToolOptions options;
    options.soffice = [] { return std::optional<std::string>(); };
    options.describePages = describe;
    return options;
}

// Accepts both result shapes: a plain string for described pages, or an array whose first block
// carries the text. Other shapes give an empty string, so the caller's expectation fails with a
// readable message and no null pointer is followed.
std::string textOf(const JSONValue& content)
{
    if (const auto* text = content.stringValue()) return *text;
    if (const auto* array = content.arrayValue(); array && !array->empty())
        if (const auto* text = (*array)[0]["text"]) return text->stringValue() ? *text->stringValue() : "";
    return {};
}

// Splits on line feeds and keeps empty lines: "a\n" gives "a" and "", and an empty text gives one
// empty line. The result therefore has at least one element, and back() can be called on it.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    // The comparison includes the end of the text, so a final line feed still yields its empty
    // last line. For "a\nb" the first round stores "a" and moves to 2; the second finds no line
    // feed, stores "b" and stops.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        result.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}

} // namespace

// A name that needs no change is kept as it is. Once characters are replaced or the extension is
// lower-cased, a digest of the original name is added, so that "Map A_verslag.docx" and
// "Map_A_verslag.docx" do not end up in the same output folder. A stem without usable characters
// becomes "document".
TEST(RenderOutputTests, OutputNames)
{
    // The first eight hex digits of the hash over the whole original name, extension and capitals
    // included. Hashing the altered name instead would give equal suffixes to names that had
    // become equal.
    auto digest = [](std::string_view s) { return DesktopCore::sha256Hex(s).substr(0, 8); };
    const std::pair<std::string, std::string> cases[] = {
        {"Rapport.docx", "Rapport.docx"},
        {"Map A_verslag.docx", "Map_A_verslag-" + digest("Map A_verslag.docx") + ".docx"},
        {"Verslag.DOCX", "Verslag-" + digest("Verslag.DOCX") + ".docx"},
        {"___.pdf", "document-" + digest("___.pdf") + ".pdf"},
        {"notities", "notities"},
        {"Plan 2.1 concept.pptx", "Plan_2.1_concept-" + digest("Plan 2.1 concept.pptx") + ".pptx"},
        {"Rapport_Jaarverslag 2024.docx", "Rapport_Jaarverslag_2024-" + digest("Rapport_Jaarverslag 2024.docx") + ".docx"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(renderOutputName(input), expected) << input;
}

// Page text is reduced to one line: runs of white space become one space, the ends are trimmed,
// and anything past 400 characters is replaced by an ellipsis. The count is in characters as a
// reader sees them, not in bytes.
TEST(RenderOutputTests, PageTextLines)
{
    EXPECT_EQ(renderPageTextLine(4, std::nullopt), "Pagina 4: (geen tekst: alleen afbeeldingen, of leeg)");
    EXPECT_EQ(renderPageTextLine(2, "  een\n\ttwee  \r\n drie "), "Pagina 2: een twee drie");
    // 399 letters, then "é" as the 400th character and "b" as the 401st. The "é" takes two bytes
    // in UTF-8, so a limit counted in bytes would cut through it.
    const std::string long401 = std::string(399, 'a') + "é" + "b";
    EXPECT_EQ(renderPageTextLine(1, long401), "Pagina 1: " + std::string(399, 'a') + "é…");
    // Exactly 400 characters is still within the limit, so no ellipsis is added.
    EXPECT_EQ(renderPageTextLine(1, std::string(400, 'x')), "Pagina 1: " + std::string(400, 'x'));
    // Spaces of every script fold like ASCII ones; a letter with its combining accent is one character.
    EXPECT_EQ(renderPageTextLine(3, "\u00A0een\u00A0\u00A0twee\u2003drie\u2028\v"), "Pagina 3: een twee drie");
    // The "e" and its combining accent count together as character 400, so they stay together and
    // only the "b" is dropped.
    EXPECT_EQ(renderPageTextLine(1, std::string(399, 'a') + "e\u0301b"), "Pagina 1: " + std::string(399, 'a') + "e\u0301…");
}

// The block must hold a re-encoded JPEG, not the PNG that was on disk, and each way of failing
// must give no block at all.
TEST(RenderOutputTests, ImageBlocksAreJPEGOnWhite)
{
    TestSupport::TemporaryFolder folder("render-block");
    writeFile(folder / "page-1.png", TestImages::png(30, 20));
    auto block = renderImageBlock(folder / "page-1.png");
    ASSERT_TRUE(block);
    EXPECT_EQ(*(*block)["type"]->stringValue(), "image_url");
    // "/9j/" is the base64 form of the bytes FF D8 FF with which a JPEG begins, so the prefix
    // proves the content and not just the declared media type.
    EXPECT_THAT(*(*(*block)["image_url"])["url"]->stringValue(), StartsWith("data:image/jpeg;base64,/9j/"));
    // A picture that cannot be put on white is not sent as it was decoded.
    EXPECT_FALSE(renderImageBlock(folder / "page-1.png", [](Pix*) -> Pix* { return nullptr; }));
    // Undecodable bytes and an absent file are treated alike: the function returns nothing and
    // leaves it to the caller to go on without the image.
    writeFile(folder / "kapot.png", "geen beeld");
    EXPECT_FALSE(renderImageBlock(folder / "kapot.png"));
    EXPECT_FALSE(renderImageBlock(folder / "ontbreekt.png"));
}

// Pairs each refusal with its exact message. Several of the named files do not exist, such as
// /a.txt, so these cases also show that the form of the path and its extension are judged before
// the disk is consulted. The two files that do exist are needed for the refusals that come later
// in the checks.
TEST(RenderToolTests, RefusalsHaveTheirMessages)
{
    TestSupport::TemporaryFolder workspace("render-workspace");
    writeFile(workspace / "a.docx", pagesDocx(1));
    writeFile(workspace / "b.odt", "odt");
    // The link leads to a valid document inside the same workspace, so the refusal can only come
    // from the last part of the path being a link, not from where it points.
    std::filesystem::create_symlink(workspace / "a.docx", workspace / "koppeling.docx");
    const std::string inside = "Het pad moet een bestand binnen de actieve werkmap zijn.";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"path":"verslag.docx"})", "Gebruik een werkmappad, bijvoorbeeld /presentatie.pptx."},
        {R"({"path":3})", "Gebruik een werkmappad, bijvoorbeeld /presentatie.pptx."},
        {R"({"path":"/a//b.docx"})", inside},
        {R"({"path":"/a/../b.docx"})", inside},
        {R"({"path":"/~/b.docx"})", inside},
        {R"({"path":"/.render/x/x.pdf"})", inside},
        {R"({"path":"/a.txt"})", "Alleen .docx, .pptx, .xlsx, .odt, .odp, .ods, .doc, .ppt, .xls, .pdf kunnen worden gerenderd."},
        {R"({"path":"/koppeling.docx"})", "Het bestand is een symbolische koppeling; die wordt niet gerenderd."},
        {R"({"path":"/b.odt"})", "Zonder LibreOffice kan de app alleen .docx, .pptx en .xlsx zelf weergeven, geen .odt. De gebruiker kan "
                                 "LibreOffice installeren via libreoffice.org."},
        {R"({"path":"/a.docx","savePdfAs":"/Toetsen/toets.docx"})",
         "savePdfAs moet een nieuw .pdf-pad in de werkmap zijn, bijvoorbeeld /Toetsen/toets krachten.pdf."},
        {R"({"path":"/a.docx","savePdfAs":"toets.pdf"})",
         "savePdfAs moet een nieuw .pdf-pad in de werkmap zijn, bijvoorbeeld /Toetsen/toets krachten.pdf."},
        {R"({"path":"/a.docx","savePdfAs":"/../toets.pdf"})",
         "savePdfAs moet een nieuw .pdf-pad in de werkmap zijn, bijvoorbeeld /Toetsen/toets krachten.pdf."},
    };
    // The last argument, the hook that runs before anything is written, is left empty here; the
    // refusals have to come without it.
    for (const auto& [arguments, message] : cases) {
        auto result = renderLocalDocument(JSONValue::parse(arguments).value(), workspace.path().string(), builtInOnly(), {});
        ASSERT_FALSE(result) << arguments;
        EXPECT_EQ(result.error().message, message) << arguments;
    }
    // The path is valid this time, which leaves the empty workspace string as the only reason to
    // refuse.
    auto noWorkspace = renderLocalDocument(JSONValue::parse(R"({"path":"/a.docx"})").value(), "", builtInOnly(), {});
    ASSERT_FALSE(noWorkspace);
    EXPECT_EQ(noWorkspace.error().message, "Er is geen actieve werkmap; kies eerst een map voor dit gesprek.");
}

// For failures of the file system the tool adds no wording of its own: the message must equal the
// system's text for the error number.
TEST(RenderToolTests, FileSystemFailuresPassOnTheSystemsError)
{
    TestSupport::TemporaryFolder workspace("render-workspace");
    writeFile(workspace / "a.docx", pagesDocx(1));
    // ENOENT stands for a name that is absent, ENOTDIR for a path that runs through a.docx as if
    // that file were a folder.
    const std::pair<std::string, int> cases[] = {
        {R"({"path":"/ontbreekt.docx"})", ENOENT},
        {R"({"path":"/a.docx/b.docx"})", ENOTDIR},
        // The folder of the saved PDF cannot be made beneath a file.
        {R"({"path":"/a.docx","savePdfAs":"/a.docx/map/toets.pdf"})", ENOTDIR},
    };
    for (const auto& [arguments, number] : cases) {
        auto result = renderLocalDocument(JSONValue::parse(arguments).value(), workspace.path().string(), builtInOnly(), {});
        ASSERT_FALSE(result) << arguments;
        EXPECT_EQ(result.error().message, std::strerror(number)) << arguments;
    }
    // Nor can the output folder beneath a render folder that is a file.
    writeFile(workspace / ".render", "geen map");
    auto result = renderLocalDocument(JSONValue::parse(R"({"path":"/a.docx"})").value(), workspace.path().string(), builtInOnly(), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, std::strerror(ENOTDIR));
}

// Renders one document of twelve pages several times with different ranges. Without a range ten
// pages are drawn, from firstPage on, and the closing line names the page to continue from as long
// as pages remain.
TEST(RenderToolTests, PageRangesAndResultLines)
{
    TestSupport::TemporaryFolder workspace("render-workspace");
    std::filesystem::create_directories(workspace.path() / "Rapport");
    writeFile(workspace / "Rapport/Lang.docx", pagesDocx(12));
    // images holds the first and last page number expected, not a list of all of them. third is
    // the beginning of the third line, and last is the closing line, or nothing when no next page
    // may be offered.
    struct Case {
        std::string arguments;
        std::vector<std::string> images;
        std::string third;
        std::optional<std::string> last;
    };
    // The folders of the source path are joined into one name with underscores, so
    // /Rapport/Lang.docx gets a single folder directly under .render.
    const std::string folder = "/.render/Rapport_Lang.docx/";
    // A firstPage of 0 counts as page 1. Starting at 30 gives the empty range 30–39 and no hint to
    // continue. The range 5–2 is empty too, but the hint follows lastPage: 2 + 1 = 3. The final
    // case passes the arguments as a JSON string that itself contains JSON, with a backslash as
    // folder separator, and both are accepted.
    const Case cases[] = {
        {R"({"path":"/Rapport/Lang.docx"})", {"1", "10"}, "Paginabeelden: " + folder + "page-1.png", "Bekijk de volgende pagina's met firstPage=11."},
        {R"({"path":"/Rapport/Lang.docx","firstPage":11})", {"11", "12"}, "Paginabeelden: " + folder + "page-11.png, " + folder + "page-12.png", std::nullopt},
        {R"({"path":"/Rapport/Lang.docx","firstPage":0,"lastPage":2})", {"1", "2"}, "Paginabeelden: " + folder + "page-1.png, " + folder + "page-2.png", "Bekijk de volgende pagina's met firstPage=3."},
        {R"({"path":"/Rapport/Lang.docx","firstPage":30})", {}, "Geen pagina's in het bereik 30–39.", std::nullopt},
        {R"({"path":"/Rapport/Lang.docx","firstPage":5,"lastPage":2})", {}, "Geen pagina's in het bereik 5–2.", "Bekijk de volgende pagina's met firstPage=3."},
        {R"("{\"path\":\"/Rapport\\\\Lang.docx\",\"lastPage\":1}")", {"1"}, "Paginabeelden: " + folder + "page-1.png", "Bekijk de volgende pagina's met firstPage=2."},
    };
    // Counts the calls of the hook, which has to run once per accepted request, including requests
    // whose range turns out empty.
    int sideEffects = 0;
    for (const auto& c : cases) {
        auto result = renderLocalDocument(JSONValue::parse(c.arguments).value(), workspace.path().string(), builtInOnly(),
                                          [&]() -> std::expected<void, ToolsOfficeError> {
                                              ++sideEffects;
                                              return {};
                                          });
        ASSERT_TRUE(result) << c.arguments << ": " << result.error().message;
        const auto text = lines(textOf(*result));
        // Stops the test before text[2] is read from a result that is too short.
        ASSERT_GE(text.size(), 3u);
        EXPECT_THAT(text[0], StartsWith("Gerenderd: ")) << c.arguments;
        EXPECT_THAT(text[0], HasSubstr(" → 12 pagina's (met de ingebouwde weergave van de app")) << c.arguments;
        EXPECT_EQ(text[1], "PDF: " + folder + "Rapport_Lang.pdf");
        // Only the start is compared, because for ten pages the line goes on with the other image
        // paths.
        EXPECT_THAT(text[2], StartsWith(c.third)) << c.arguments;
        if (c.last) EXPECT_EQ(text.back(), *c.last) << c.arguments;
        else EXPECT_THAT(text.back(), ::testing::Not(StartsWith("Bekijk"))) << c.arguments;
        const auto* blocks = result->arrayValue();
        // The first block is the text and the rest are images, hence the minus one. For "1" and
        // "10" the expectation is 10 - 1 + 1 = 10; for an empty range it is 0, whether the result
        // is an array with only text or a plain string.
        EXPECT_EQ(blocks ? blocks->size() - 1 : 0, c.images.empty() ? 0 : std::stoul(c.images.back()) - std::stoul(c.images.front()) + 1)
            << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(workspace.path() / ".render/Rapport_Lang.docx/Rapport_Lang.docx")) << "the working copy is removed";
    }
    EXPECT_EQ(sideEffects, static_cast<int>(std::size(cases)));
    // Page 3 was drawn by the first case, which covered pages 1 to 10. The later cases drew other
    // pages into the same folder, so the image can only be gone if they cleared it.
    EXPECT_FALSE(std::filesystem::exists(workspace.path() / ".render/Rapport_Lang.docx/page-3.png"))
        << "a new render removes the images of the previous one";
}

// Three runs share one workspace. The first saves the PDF, the second meets that saved file, and
// the third is stopped by its hook.
TEST(RenderToolTests, DescribedPagesAndSavedPDF)
{
    TestSupport::TemporaryFolder workspace("render-workspace");
    writeFile(workspace / "Een.docx", pagesDocx(1));
    auto result = renderLocalDocument(JSONValue::parse(R"({"path":"/Een.docx","savePdfAs":"/Toetsen/toets.PDF"})").value(),
                                      workspace.path().string(), builtInOnly(true), {});
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(result->stringValue()) << "described pages come as plain text";
    const auto text = lines(*result->stringValue());
    EXPECT_THAT(text[0], StartsWith("Gerenderd: /Een.docx → 1 pagina (met de ingebouwde"));
    // With savePdfAs, the second line names the chosen path in place of the copy under .render.
    // The capitals in .PDF are accepted and kept as given.
    EXPECT_EQ(text[1], "PDF opgeslagen als /Toetsen/toets.PDF; geef de gebruiker dit pad, niet de kopie in /.render/.");
    EXPECT_THAT(*result->stringValue(), HasSubstr("\nPagina 1: Pagina nummer 1"));
    EXPECT_THAT(*result->stringValue(), ::testing::Not(HasSubstr("De beelden van pagina")));
    EXPECT_TRUE(std::filesystem::exists(workspace.path() / "Toetsen/toets.PDF"));

    // The arguments are the same as before; the only difference that matters is that the target
    // now exists.
    auto again = renderLocalDocument(JSONValue::parse(R"({"path":"/Een.docx","savePdfAs":"/Toetsen/toets.PDF"})").value(),
                                     workspace.path().string(), builtInOnly(), {});
    ASSERT_FALSE(again) << "an existing file is never overwritten";

    // A savePdfAs that is not a string is ignored and not refused: the run gets as far as the
    // hook, whose error is returned unchanged.
    auto ignored = renderLocalDocument(JSONValue::parse(R"({"path":"/Een.docx","savePdfAs":5})").value(), workspace.path().string(),
                                       builtInOnly(), [] { return std::expected<void, ToolsOfficeError>(std::unexpected(ToolsOfficeError{"gestopt"})); });
    ASSERT_FALSE(ignored);
    EXPECT_EQ(ignored.error().message, "gestopt") << "a cancelled run changes nothing";
}

// A PDF needs no conversion, so it is copied to the output folder and its pages are drawn from
// there.
TEST(RenderToolTests, PDFSourcesStayAsTheyAre)
{
    TestSupport::TemporaryFolder workspace("render-workspace");
    writeFile(workspace / "Een.docx", pagesDocx(2));
    // The source PDF is made by the tool itself, which gives a valid two-page file without a
    // stored sample.
    ASSERT_TRUE(renderLocalDocument(JSONValue::parse(R"({"path":"/Een.docx","savePdfAs":"/Een.pdf"})").value(),
                                    workspace.path().string(), builtInOnly(), {}));
    auto result = renderLocalDocument(JSONValue::parse(R"({"path":"/Een.pdf"})").value(), workspace.path().string(), builtInOnly(), {});
    ASSERT_TRUE(result) << result.error().message;
    const auto text = lines(textOf(*result));
    // The line ends after the page count, without naming a renderer, because nothing was
    // converted.
    EXPECT_EQ(text[0], "Gerenderd: /Een.pdf → 2 pagina's.");
    EXPECT_EQ(text[1], "PDF: /.render/Een.pdf/Een.pdf");
    // For a converted document the copied source is removed afterwards. Here the copy is itself
    // the PDF named in the result, so it has to remain.
    EXPECT_TRUE(std::filesystem::exists(workspace.path() / ".render/Een.pdf/Een.pdf"));
}

// A shell script takes the place of LibreOffice and fails on purpose. The render must still
// succeed with the built-in renderer and report the failure as a warning.
TEST(RenderToolTests, LibreOfficeFailureFallsBackToTheBuiltInRenderer)
{
    TestSupport::TemporaryFolder workspace("render-workspace");
    // Laid out as an installation is (".../program/soffice"): the sandbox grants the folder above
    // the program's own, never a bare /tmp.
    TestSupport::TemporaryFolder programs("render-programs");
    std::filesystem::create_directories(programs.path() / "program");
    const std::string soffice = programs / "program/soffice";
    writeFile(workspace / "Een.docx", pagesDocx(1));
    writeFile(soffice, "#!/bin/sh\necho 'Error: source file could not be converted' >&2\nexit 1\n");
    // Makes the script executable. The later write replaces the contents of the same file, so the
    // permission stays and need not be set again.
    std::filesystem::permissions(soffice, std::filesystem::perms::owner_all);
    RenderToolOptions options;
    options.soffice = [&] { return std::optional<std::string>(soffice); };
    const char* path = std::getenv("PATH");
    // The environment is spelled out in full: PATH lets the script find its commands, with a
    // fallback when the variable is unset, and HOME points to the temporary folder and not to the
    // user's own.
    options.environment = {{"PATH", path ? path : "/usr/bin:/bin"}, {"HOME", programs.path().string()}, {"LANG", "C.UTF-8"}};
    auto result = renderLocalDocument(JSONValue::parse(R"({"path":"/Een.docx"})").value(), workspace.path().string(), options, {});
    ASSERT_TRUE(result) << result.error().message;
    const std::string text = textOf(*result);
    EXPECT_THAT(text, HasSubstr("(met de ingebouwde weergave van de app"));
    EXPECT_THAT(text, HasSubstr("Waarschuwingen bij het renderen:\n- LibreOffice gaf een fout ("));
    EXPECT_THAT(text, HasSubstr("); de ingebouwde weergave is gebruikt."));

    // The warning keeps the first 160 characters of the first line; an accent stays with its letter.
    const std::string line = "Fout " + std::string(154, 'x') + "e\u0301" + "yyy";
    // The line is 5 + 154 + 1 + 3 characters long, with "e" and its accent as number 160. The
    // single quotes keep the shell from changing it, and the second printed line must not reach
    // the warning.
    writeFile(soffice, "#!/bin/sh\nprintf '%s\\nvolgende regel\\n' '" + line + "' >&2\nexit 1\n");
    auto cut = renderLocalDocument(JSONValue::parse(R"({"path":"/Een.docx"})").value(), workspace.path().string(), options, {});
    ASSERT_TRUE(cut) << cut.error().message;
    // The parenthesis directly after the accent shows that both "yyy" and the second line were
    // dropped.
    EXPECT_THAT(textOf(*cut), HasSubstr("LibreOffice gaf een fout (Fout " + std::string(154, 'x') + "e\u0301); de ingebouwde"));

    // A workbook is laid out for printing first; after LibreOffice fails the sheet is still drawn.
    InputSheet sheet{"Blad1", {{InputCell::value(CellValue::text("Regio"))}, {InputCell::value(CellValue::number(3))}}};
    // The options still point to the failing script, so the workbook takes the same route: an
    // attempt with LibreOffice, a warning, then the built-in drawing.
    writeFile(workspace / "Blad.xlsx", createWorkbook({sheet}, "1565C0").value_or(""));
    auto workbook = renderLocalDocument(JSONValue::parse(R"({"path":"/Blad.xlsx"})").value(), workspace.path().string(), options, {});
    ASSERT_TRUE(workbook) << workbook.error().message;
    EXPECT_THAT(textOf(*workbook), StartsWith("Gerenderd: /Blad.xlsx \u2192 1 pagina (met de ingebouwde weergave"));
    EXPECT_THAT(textOf(*workbook), HasSubstr("- LibreOffice gaf een fout ("));
}

// Goes through the tool object the agent uses, where the workspace comes from the context and not
// from an argument.
TEST(RenderToolTests, AgentToolUsesTheChatWorkspace)
{
    auto tool = makeRenderTool(builtInOnly());
    EXPECT_EQ(tool->name(), "render_local_document");
    EXPECT_EQ(tool->kind(), DesktopAgent::ToolKind::repeatable);
    // Pins the description by its length in bytes, so a change of wording has to be matched here.
    // Accented letters count for more than one.
    EXPECT_EQ(tool->definition().description.size(), 1120u);
    EXPECT_EQ(*tool->definition().parameters["required"]->arrayValue(), (JSONValue::Array{JSONValue("path")}));
    EXPECT_EQ(tool->definition().parameters["additionalProperties"]->boolValue(), false);

    TestSupport::TemporaryFolder workspace("render-workspace");
    writeFile(workspace / "Een.docx", pagesDocx(1));
    // Only a workspace is set. Rendering without savePdfAs needs neither a chat scope nor a store.
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{
        .workspace = std::make_shared<const DesktopAgent::Workspace>(workspace.path().string())});
    DesktopCore::CancellationToken token;
    auto result = tool->call(JSONValue::parse(R"({"path":"/Een.docx"})").value(), context, token);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_THAT(textOf(result->content), StartsWith("Gerenderd: /Een.docx → 1 pagina"));

    // A context without a workspace leads to the same message as an empty workspace string does in
    // renderLocalDocument.
    DesktopAgent::ToolContext noFolder(DesktopAgent::ToolContext::Setup{});
    auto refused = tool->call(JSONValue::parse(R"({"path":"/Een.docx"})").value(), noFolder, token);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "Er is geen actieve werkmap; kies eerst een map voor dit gesprek.");
    // The path is checked before the workspace.
    auto badPath = tool->call(JSONValue::parse(R"({"path":"Een.docx"})").value(), noFolder, token);
    ASSERT_FALSE(badPath);
    EXPECT_EQ(badPath.error().description(), "Gebruik een werkmappad, bijvoorbeeld /presentatie.pptx.");
}

TEST(RenderToolTests, LinksIntoApprovedFoldersStayInside)
{
    // A file reached through a link is inside when it lands in the root or a mounted project
    // folder, and outside anywhere else.
    TestSupport::TemporaryFolder workspace("render-workspace");
    TestSupport::TemporaryFolder project("render-project");
    TestSupport::TemporaryFolder elsewhere("render-elsewhere");
    // Both folders hold an identical document, so the different outcomes can only come from where
    // the folders are.
    writeFile(project / "Plan.docx", pagesDocx(1));
    writeFile(elsewhere / "Plan.docx", pagesDocx(1));
    // Both links are made in the same way inside the workspace; only the target of this one is
    // also handed to the Workspace below as a project folder.
    std::filesystem::create_directory_symlink(project.path(), workspace.path() / "project");
    std::filesystem::create_directory_symlink(elsewhere.path(), workspace.path() / "elsewhere");
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{
        .workspace = std::make_shared<const DesktopAgent::Workspace>(
            workspace.path().string(), std::map<std::string, std::string>{{"Project", project.path().string()}})});
    DesktopCore::CancellationToken token;
    auto tool = makeRenderTool(builtInOnly());
    auto mounted = tool->call(JSONValue::parse(R"({"path":"/project/Plan.docx"})").value(), context, token);
    ASSERT_TRUE(mounted) << mounted.error().description();
    EXPECT_THAT(textOf(mounted->content), StartsWith("Gerenderd: /project/Plan.docx \xE2\x86\x92 1 pagina"));
    // The output name follows the path that was asked for, link name included, and not the place
    // the link leads to.
    EXPECT_THAT(textOf(mounted->content), HasSubstr("\nPDF: /.render/project_Plan.docx/project_Plan.pdf\n"));
    auto outside = tool->call(JSONValue::parse(R"({"path":"/elsewhere/Plan.docx"})").value(), context, token);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().description(), "Het bestand verwijst buiten de werkmap.");
}

// Saving a PDF must also record it as created in this chat, which needs a scope and a store in the
// context besides the workspace.
TEST(RenderToolTests, ASavedPDFIsANewFileOfTheChat)
{
    TestSupport::TemporaryFolder workspace("render-workspace");
    writeFile(workspace / "Een.docx", pagesDocx(1));
    auto store = *DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{
        .scope = DesktopAgent::ChatScope{DesktopAgent::AccountScope{"u1", "nl", "production"}, "c1"},
        .workspace = std::make_shared<const DesktopAgent::Workspace>(std::filesystem::canonical(workspace.path()).string()),
        .store = store});
    DesktopCore::CancellationToken token;
    auto tool = makeRenderTool(builtInOnly());
    const auto arguments = JSONValue::parse(R"({"path":"/Een.docx","savePdfAs":"/Toetsen/toets.pdf"})").value();
    auto saved = tool->call(arguments, context, token);
    ASSERT_TRUE(saved) << saved.error().description();
    // This view is built from the context after the save, without the tool object, so the record
    // has to be reachable through the context.
    const auto office = OfficeWorkspace::make(context);
    ASSERT_TRUE(office);
    // Uses the same canonical root as the workspace above. If the temporary folder is itself
    // reached through a link, the plain path would differ from the recorded one.
    const std::string target = std::filesystem::canonical(workspace.path()).string() + "/Toetsen/toets.pdf";
    EXPECT_TRUE(office->wasCreatedInChat(target)) << "the chat may replace the PDF it saved";

    // Being created in the chat does not lift this refusal: the render tool itself still wants a
    // new name.
    auto again = tool->call(arguments, context, token);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().description(),
              "Er bestaat al een bestand /Toetsen/toets.pdf; de app overschrijft geen bestanden. Kies een nieuwe naam.");
}

// Presentations and workbooks go through the built-in renderer from package to page text, and a
// damaged package must report its error.
TEST(RenderToolTests, SlidesAndSheetsAreDrawnWithoutLibreOffice)
{
    TestSupport::TemporaryFolder workspace("render-workspace");
    // The markdown gives three slides: the title, "Doelen" as page 2, and the closing statement.
    auto deck = PptxWriter::init(DocumentStyle{}, std::nullopt);
    deck.render("# Plan\n\n## Doelen\n\n- Omzet verhogen\n\n## Slot {statement}\n\nTot ziens.");
    writeFile(workspace / "Plan.pptx", deck.makePackage("Plan").value_or(""));
    // The total is a formula over B2 alone, so the drawn page must show its value, 1200, next to
    // "Totaal" and not the formula text.
    InputSheet sheet{"Cijfers", {{InputCell::value(CellValue::text("Regio")), InputCell::value(CellValue::text("Omzet"))},
                                 {InputCell::value(CellValue::text("Noord")), InputCell::value(CellValue::number(1200))},
                                 {InputCell::value(CellValue::text("Totaal")), InputCell::formula("SUM(B2:B2)")}}};
    writeFile(workspace / "Cijfers.xlsx", createWorkbook({sheet}, "1F4E79").value_or(""));
    // The extension passes the path checks, so the refusal has to come from opening the contents.
    writeFile(workspace / "Kapot.pptx", "geen zip");

    // When failure is set the render must fail with that message and expected is not looked at;
    // otherwise each listed piece must occur in the text.
    struct Case {
        const char* path;
        std::vector<std::string> expected; // substrings of the result text
        const char* failure = nullptr;
    };
    const std::vector<Case> cases{
        {"/Plan.pptx",
         {"Gerenderd: /Plan.pptx \xE2\x86\x92 3 pagina's (met de ingebouwde weergave van de app", "Pagina 2: Doelen",
          "\nLay-outs (python-pptx prs.slide_layouts[index]): 0: "}},
        {"/Cijfers.xlsx", {"Gerenderd: /Cijfers.xlsx \xE2\x86\x92 1 pagina (met de ingebouwde weergave", "Noord 1200", "Totaal 1200"}},
        {"/Kapot.pptx", {}, "Geen geldig ZIP-bestand."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Described pages are requested, because the words on the pages appear in the result text
        // only in that form.
        auto result = renderLocalDocument(JSONValue::object({{"path", JSONValue(c.path)}}), workspace.path().string(), builtInOnly(true), {});
        if (c.failure) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.failure);
            // A failed result holds no value, so the checks on its text have to be skipped.
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        const std::string text = textOf(*result);
        for (const auto& expected : c.expected) EXPECT_THAT(text, HasSubstr(expected));
    }
}
