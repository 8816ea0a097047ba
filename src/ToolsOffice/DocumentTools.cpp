// The tools that create and edit Word documents, presentations and PDFs.

#include "ToolsOffice/DocumentTools.h"

#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/DocumentStyle.h"
#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/HTMLDocumentWriter.h"
#include "ToolsOffice/OfficeDocumentEditor.h"
#include "ToolsOffice/OfficeOutput.h"
#include "ToolsOffice/OfficeToolArguments.h"
#include "ToolsOffice/OfficeToolCalls.h"
#include "ToolsOffice/PDFTextWriter.h"
#include "ToolsOffice/PptxWriter.h"
#include "ToolsOffice/WorkspaceImages.h"

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Tools/ToolArguments.h"
#include "DesktopCore/NaturalText.h"
#include "DesktopCore/TextMeasures.h"
#include "DesktopAgent/Tools/AgentHost.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace ToolsOffice::DocumentTools {

using DesktopCore::JSONValue;
using DesktopAgent::ToolError;
using DesktopAgent::ToolOutput;

namespace {

// Carries out two tool calls: making a Word document, presentation or PDF from Markdown, and
// changing text or adding pictures in an existing Word document or presentation. Both check their
// arguments, open the workspace, take the file kind from the path's extension, build the result in
// memory and hand it to saveOfficeOutput as the last step. A refused argument or a noticed
// cancellation returns before that step. Workspace, options and token are passed along per call,
// so the two share no changing state.
constexpr std::string_view toolName = "create_local_document";
constexpr std::size_t longestContent = 2'000'000;

// A null object gives null, so the style lookups need no check of their own. The result points
// into the JSON value, which must therefore outlive it.
const std::string* text(const JSONValue* object, std::string_view key)
{
    const auto* value = object ? (*object)[key] : nullptr;
    return value ? value->stringValue() : nullptr;
}

// Spaces, tabs and the other Unicode space separators at both ends; line breaks stay.
std::string trimmedSpaces(std::string_view text) { return OfficeToolArguments::trimmedHorizontal(text); }

// Style texts are cut by user-perceived characters: a letter with its accent mark is one.
std::string styleText(std::string_view text, std::size_t count) { return std::string(DesktopCore::prefixGraphemes(text, count)); }

// Fills the cover and may also remove the opening heading from `markdown`, so the caller must
// render the text after this call. A logo that cannot be loaded is the one thing that makes it
// fail; other parts of the wrong type are passed over.
std::expected<DocumentStyle::Cover, ToolError> readCover(const JSONValue& cover, std::string& markdown, const OfficeWorkspace& office)
{
    DocumentStyle::Cover result;
    const auto* title = text(&cover, "title");
    // Taken before the heading is removed below, because without a title of its own the cover gets
    // the one found in the Markdown.
    result.title = title && !title->empty() ? styleText(*title, 200) : documentTitle(markdown);
    // An absent or empty logo, or the word "placeholder", leaves the cover without one. With
    // another path, a failed load ends the whole call.
    if (const auto* logo = text(&cover, "logo"); logo && !logo->empty() && *logo != "placeholder") {
        auto image = WorkspaceImages::loadWorkspaceImage(*logo, "Logo", office);
        if (!image) return std::unexpected(officeFailure(image.error().message));
        result.logo = std::move(*image);
    }
    if (const auto* subtitle = text(&cover, "subtitle")) result.subtitle = styleText(*subtitle, 300);
    // The limit of six counts accepted strings, so an entry of another type does not use up a
    // place.
    if (const auto* lines = cover["lines"]; lines && lines->arrayValue())
        for (const auto& line : *lines->arrayValue())
            if (const auto* string = line.stringValue(); string && result.lines.size() < 6) result.lines.push_back(styleText(*string, 200));
    // A body that opens with the cover's own title would show it twice.
    // As in the pattern's own syntax, "\s" is white space of every script (a no-break space too) and
    // "." stops at every line terminator, a carriage return included.
    static const RE2 opening(R"(^[\t\n\x0B\f\r\x{85}\p{Z}]*#[\t\n\x0B\f\r\x{85}\p{Z}]+([^\n\x0B\f\r\x{85}\x{2028}\x{2029}]+)\n)");
    re2::StringPiece match;
    // One submatch is asked for, which is the whole match with its leading white space and closing
    // line feed. With the title "Jaarplan", the body "\n# Jaarplan\nTekst" therefore keeps just
    // "Tekst". A "##" heading does not match, because white space must follow the first "#".
    if (opening.Match(markdown, 0, markdown.size(), RE2::ANCHOR_START, &match, 1)) {
        // The heading is copied into its own string, since match is a view into markdown and the
        // erase below changes that buffer.
        auto heading = std::string(DesktopCore::trimmedWhiteSpace(std::string_view(match.data(), match.size())));
        heading = trimmedSpaces(std::string_view(heading).substr(1));
        if (heading == trimmedSpaces(result.title)) markdown.erase(0, match.size());
    }
    return result;
}

// None means no table of contents. True and a blank text both give the default title, a filled
// text becomes the title, and false or a value of another type gives none.
std::optional<std::string> readTOC(const JSONValue* toc)
{
    if (!toc) return std::nullopt;
    if (toc->kind() == JSONValue::Kind::Bool) return *toc->boolValue() ? std::optional<std::string>("Inhoudsopgave") : std::nullopt;
    if (const auto* title = toc->stringValue()) {
        const auto trimmed = trimmedSpaces(*title);
        return trimmed.empty() ? std::string("Inhoudsopgave") : styleText(trimmed, 80);
    }
    return std::nullopt;
}

} // namespace

} // namespace ToolsOffice::DocumentTools

namespace ToolsOffice::OfficeTools {

using namespace DocumentTools;

std::expected<OfficeFileKind, ToolsOfficeError> documentKind(std::string_view path)
{
    const auto extension = pathExtension(path);
    // Handled apart from the other extensions so that the answer names the tools that do take
    // workbooks.
    if (extension == "xlsx") return std::unexpected(ToolsOfficeError{"Gebruik voor Excel create_local_spreadsheet of edit_local_spreadsheet."});
    // The workbook test is repeated here so that xlsx is never returned, whatever spellings the
    // lookup accepts.
    if (const auto kind = officeFileKindFromText(extension); kind && *kind != OfficeFileKind::xlsx) return *kind;
    return std::unexpected(ToolsOfficeError{"Kies .docx, .pptx of .pdf."});
}

// The order matters: the arguments, the target path and the pictures are accepted first, then the
// bytes are made, and saving comes last. A refusal on the way returns before anything is handed
// over to be saved.
DesktopAgent::ToolResult createDocument(const JSONValue& input, DesktopAgent::ToolContext& context, const OfficeToolOptions& options,
                                        const DesktopCore::CancellationToken& token)
{
    // Parsed once, by the repair: a JSON text that holds another JSON text stays a string and is refused.
    const JSONValue arguments = OfficeToolArguments::normalize(toolName, input);
    const auto* path = text(&arguments, "path");
    const auto* content = text(&arguments, "content");
    if (!path || !content || content->empty())
        return std::unexpected(officeFailure(OfficeToolArguments::shapeError(toolName, {"path and content (Markdown) are required strings"})));
    // Counted as user-perceived characters: a letter with its accent mark is one.
    if (DesktopCore::graphemeCount(*content) > longestContent)
        return std::unexpected(officeFailure(OfficeToolArguments::shapeError(toolName, {"content: at most 2,000,000 characters"})));
    auto office = OfficeWorkspace::make(context, options.trash);
    if (!office) return std::unexpected(officeFailure(office.error().message));
    auto kind = documentKind(*path);
    if (!kind) return std::unexpected(officeFailure(kind.error().message));
    // Settled before the costly rendering. The outcome goes to saveOfficeOutput unchanged and
    // tells it which file, if any, is to be replaced.
    auto replaced = office->replaceableFileURL(*path);
    if (!replaced) return std::unexpected(officeFailure(replaced.error().message));
    // Done before the choice of writer, so that each kind starts from the same text. From here on
    // markdown counts and not *content. The length limit above was measured without the inlined
    // pictures.
    auto inlined = WorkspaceImages::inlineWorkspaceImages(*content, *office);
    if (!inlined) return std::unexpected(officeFailure(inlined.error().message));
    std::string markdown = std::move(*inlined);

    const auto* style = arguments["style"];
    // A style that is not an object counts as no style: the lookups below then find nothing and
    // the defaults stay.
    if (style && !style->objectValue()) style = nullptr;
    DocumentStyle documentStyle;
    // An unknown colour name gives none, which is the same as giving no colour.
    if (const auto* primary = text(style, "primaryColor")) documentStyle.primaryColor = normalizedColor(*primary);
    if (const auto* accent = text(style, "accentColor")) documentStyle.accentColor = normalizedColor(*accent);
    if (const auto* font = text(style, "font")) documentStyle.font = styleText(*font, 60);
    if (const auto* theme = text(style, "theme")) documentStyle.dark = *theme == "dark";
    if (const auto* size = text(style, "textSize")) documentStyle.largeText = *size == "large";

    std::string bytes;
    switch (*kind) {
    case OfficeFileKind::pptx: {
        std::optional<std::string> light;
        if (documentStyle.primaryColor) {
            // Mixes 15% of the primary colour with 85% white, as 255 * 0.85 is 216.75. For 1565C0
            // the channels 21, 101 and 192 become 220, 232 and 246, so light is "DCE8F6".
            const auto channels = hexColorValue(*documentStyle.primaryColor);
            light = hexColorString(std::round(channels[0] * 0.15 + 216.75), std::round(channels[1] * 0.15 + 216.75),
                                   std::round(channels[2] * 0.15 + 216.75));
        }
        auto writer = PptxWriter::init(documentStyle, light);
        // Rendering must come before makePackage, which receives only the title and takes the
        // content from the writer itself.
        writer.render(markdown);
        // A writer that cannot make its bytes leaves them empty: the check below refuses them.
        if (auto package = writer.makePackage(documentTitle(markdown))) bytes = std::move(*package);
        break;
    }
    case OfficeFileKind::pdf: {
        // The host prints the page when asked to; when it cannot, the built-in layout makes the PDF.
        if (options.pdfViaHost && context.host()) {
            auto printed = context.host()->renderPDF(htmlDocument(markdown), token);
            // Tested before the result is looked at. A cancelled print would otherwise pass for a
            // failed one and start the built-in layout.
            if (token.isCancelled()) return std::unexpected(DesktopAgent::AgentError::cancelled());
            // An error and an empty result are treated alike: both go on to the built-in layout
            // below. The break inside leaves the whole switch, so a printed page skips that
            // layout.
            if (printed && !printed->empty()) {
                bytes.assign(printed->begin(), printed->end());
                break;
            }
        }
        if (auto pdf = PDFTextWriter().write(parseMarkdown(cleanMarkdown(markdown)))) bytes = std::move(*pdf);
        break;
    }
    default: {
        // The cover is read before the writer runs, for two reasons: the writer takes its style at
        // construction, and readCover may still shorten markdown.
        if (const auto* cover = style ? (*style)["cover"] : nullptr; cover && cover->objectValue()) {
            auto read = readCover(*cover, markdown, *office);
            if (!read) return std::unexpected(read.error());
            documentStyle.cover = std::move(*read);
        }
        documentStyle.toc = readTOC(style ? (*style)["toc"] : nullptr);
        if (auto document = DocxWriter::init(documentStyle).write(markdown)) bytes = std::move(*document);
        break;
    }
    }
    // The built-in writers do not receive the token, so a cancellation during their work is first
    // noticed here, before the save.
    if (token.isCancelled()) return std::unexpected(ToolError(DesktopAgent::AgentError::cancelled()));
    auto saved = saveOfficeOutput(*office, *path, *replaced, bytes, *kind, token);
    if (!saved) return std::unexpected(saved.error());
    return ToolOutput::text(std::move(*saved));
}

} // namespace ToolsOffice::OfficeTools

namespace ToolsOffice::DocumentTools {

using OfficeTools::documentKind;

namespace {

// A lone object is treated as a list of one, so {...} and [{...}] mean the same. A missing value
// or one of another type gives an empty list, which the caller reads as nothing to do.
JSONValue::Array listOf(const JSONValue* value)
{
    if (!value) return {};
    if (const auto* list = value->arrayValue()) return *list;
    if (value->objectValue()) return {*value};
    return {};
}

std::expected<std::string, ToolError> readWhole(const std::string& url)
{
    // Binary mode keeps the bytes exactly as stored. Text mode on Windows would change line
    // endings and so damage a zipped Office file.
    std::ifstream stream(url, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    // A file that does not open has its fail state set without end-of-file, and so ends up here.
    if (!stream && !stream.eof()) return std::unexpected(officeFailure("Bestand kon niet worden gelezen."));
    return std::move(bytes).str();
}

} // namespace

// Only the path is required, and its picture is loaded at once. A missing description becomes an
// empty text; a slide that is not a number, or an anchor or size that is not a string, counts as
// not given.
std::expected<DocumentImageInsertion, ToolError> parseImageInsertion(const JSONValue& item, const OfficeWorkspace& office)
{
    auto path = DesktopAgent::requiredStringArgument("path", item);
    if (!path) return std::unexpected(ToolError(path.error()));
    const auto* description = text(&item, "description");
    auto image = WorkspaceImages::loadWorkspaceImage(*path, description ? *description : "", office);
    if (!image) return std::unexpected(officeFailure(image.error().message));
    const auto* slide = item["slide"];
    const auto* after = text(&item, "after");
    const auto* size = text(&item, "size");
    return DocumentImageInsertion{std::move(*image), slide && slide->kind() == JSONValue::Kind::Number ? slide->intValue() : std::nullopt,
                                  after ? std::optional<std::string>(*after) : std::nullopt,
                                  size ? std::optional<std::string>(*size) : std::nullopt};
}

// First settles whether the result replaces the source or becomes a copy, then reads the requested
// changes, and only then loads and edits the document. One bad replacement or picture among those
// read refuses the whole call, so a document is not saved with half of its changes.
DesktopAgent::ToolResult editDocument(const JSONValue& input, DesktopAgent::ToolContext& context, const OfficeToolOptions& options,
                                      const DesktopCore::CancellationToken& token)
{
    constexpr std::string_view tool = "edit_local_document";
    // No repair for this tool: paths are used exactly as given.
    const JSONValue arguments = parsedArguments(input);
    const auto* source = text(&arguments, "source");
    if (!source) return std::unexpected(officeFailure(OfficeToolArguments::shapeError(tool, {"source: Required"})));
    const auto* path = text(&arguments, "path");
    auto office = OfficeWorkspace::make(context, options.trash);
    if (!office) return std::unexpected(officeFailure(office.error().message));
    auto kind = documentKind(*source);
    if (!kind) return std::unexpected(officeFailure(kind.error().message));
    if (*kind == OfficeFileKind::pdf)
        return std::unexpected(officeFailure("Bestaande PDF-layout kan niet gericht worden bewerkt. Bewerk de bron en maak een nieuwe PDF."));
    bool inPlace = true;
    if (path) {
        auto target = office->resolvedURL(*path);
        if (!target) return std::unexpected(officeFailure(target.error().message));
        auto origin = office->resolvedURL(*source);
        if (!origin) return std::unexpected(officeFailure(origin.error().message));
        // The resolved paths are compared, not the texts as given, so two spellings that resolve
        // alike still mean an edit in place. The checks inside matter for a copy only.
        if (*target != *origin) {
            auto copyKind = documentKind(*path);
            if (!copyKind) return std::unexpected(officeFailure(copyKind.error().message));
            if (*copyKind != *kind) return std::unexpected(officeFailure("Bron en bestemming moeten hetzelfde Office-formaat hebben."));
            // Only the verdict is used here; saveOfficeOutput later gets the path as it was given.
            if (auto fresh = office->newFileURL(*path); !fresh) return std::unexpected(officeFailure(fresh.error().message));
            inPlace = false;
        }
    }
    auto url = office->existingFileURL(*source);
    if (!url) return std::unexpected(officeFailure(url.error().message));
    // The limit is 50 * 1024 * 1024 bytes, and exactly that size is still accepted. It is tested
    // before readWhole brings the file into memory.
    if (auto size = fileSize(*url); size && *size > 52'428'800) return std::unexpected(officeFailure("Document is groter dan 50 MB."));
    if (token.isCancelled()) return std::unexpected(ToolError(DesktopAgent::AgentError::cancelled()));

    std::vector<DocumentReplacement> replacements;
    const auto givenReplacements = listOf(arguments["replacements"]);
    // The first 100 elements are taken and later ones are left out.
    for (std::size_t i = 0; i < givenReplacements.size() && i < 100; ++i) {
        const auto& item = givenReplacements[i];
        // An element that is not an object yields null for each part and so meets the same refusal
        // as an incomplete one.
        const auto* oldText = item.objectValue() ? text(&item, "oldText") : nullptr;
        const auto* newText = item.objectValue() ? text(&item, "newText") : nullptr;
        const auto* expected = item.objectValue() ? item["expectedCount"] : nullptr;
        if (!oldText || !newText || !expected || expected->kind() != JSONValue::Kind::Number)
            return std::unexpected(
                officeFailure(OfficeToolArguments::shapeError(tool, {"replacements[n]: oldText, newText and expectedCount are required"})));
        const auto* slide = item["slide"];
        // Clamped before the cast, because converting a double outside the 64-bit range is
        // undefined. The cast drops a fraction, so 2.7 becomes 2.
        replacements.push_back({*oldText, *newText, static_cast<std::int64_t>(std::clamp(*expected->doubleValue(), -1e15, 1e15)),
                                slide && slide->kind() == JSONValue::Kind::Number ? slide->intValue() : std::nullopt});
    }
    std::vector<DocumentImageInsertion> images;
    const auto givenImages = listOf(arguments["images"]);
    // At most ten pictures are taken. They are loaded before the document is read, so an
    // unreadable one stops the call early.
    for (std::size_t i = 0; i < givenImages.size() && i < 10; ++i) {
        auto image = parseImageInsertion(givenImages[i], *office);
        if (!image) return std::unexpected(image.error());
        images.push_back(std::move(*image));
    }
    auto bytes = readWhole(*url);
    if (!bytes) return std::unexpected(bytes.error());
    // The editor receives the bytes and returns new ones; the source on disk stays as it is until
    // saveOfficeOutput runs.
    auto edited = OfficeDocumentEditor::edit(*bytes, *kind, replacements, images);
    if (!edited) return std::unexpected(officeFailure(edited.error().message));
    // An edit in place passes the source path and the existing file to replace; a copy passes its
    // own path and no file. Dereferencing path is valid here, because inPlace turns false only
    // where path is present.
    auto saved = saveOfficeOutput(*office, inPlace ? *source : *path, inPlace ? std::optional<std::string>(*url) : std::nullopt, *edited,
                                  *kind, token);
    if (!saved) return std::unexpected(saved.error());
    return ToolOutput::text(std::move(*saved));
}

} // namespace ToolsOffice::DocumentTools
