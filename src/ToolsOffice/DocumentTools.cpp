#include "ToolsOffice/DocumentTools.h"

#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/DocumentStyle.h"
#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/OfficeOutput.h"
#include "ToolsOffice/OfficeToolArguments.h"
#include "ToolsOffice/PDFTextWriter.h"
#include "ToolsOffice/PptxWriter.h"
#include "ToolsOffice/WorkspaceImages.h"

#include "DesktopAgent/Model/AgentError.h"

#include <re2/re2.h>

#include <cmath>

namespace ToolsOffice::DocumentTools {

using DesktopCore::JSONValue;
using DesktopAgent::ToolError;
using DesktopAgent::ToolOutput;

namespace {

constexpr std::string_view toolName = "create_local_document";
constexpr std::size_t longestContent = 2'000'000;

std::size_t characterCount(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string firstCharacters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

const std::string* text(const JSONValue* object, std::string_view key)
{
    const auto* value = object ? (*object)[key] : nullptr;
    return value ? value->stringValue() : nullptr;
}

std::string trimmedSpaces(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    return std::string(text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1));
}

std::expected<DocumentStyle::Cover, ToolError> readCover(const JSONValue& cover, std::string& markdown, const OfficeWorkspace& office)
{
    DocumentStyle::Cover result;
    const auto* title = text(&cover, "title");
    result.title = title && !title->empty() ? firstCharacters(*title, 200) : documentTitle(markdown);
    if (const auto* logo = text(&cover, "logo"); logo && !logo->empty() && *logo != "placeholder") {
        auto image = WorkspaceImages::loadWorkspaceImage(*logo, "Logo", office);
        if (!image) return std::unexpected(officeFailure(image.error().message));
        result.logo = std::move(*image);
    }
    if (const auto* subtitle = text(&cover, "subtitle")) result.subtitle = firstCharacters(*subtitle, 300);
    if (const auto* lines = cover["lines"]; lines && lines->arrayValue())
        for (const auto& line : *lines->arrayValue())
            if (const auto* string = line.stringValue(); string && result.lines.size() < 6) result.lines.push_back(firstCharacters(*string, 200));
    // A body that opens with the cover's own title would show it twice.
    static const RE2 opening(R"(^\s*#\s+(.+)\n)");
    re2::StringPiece match;
    if (opening.Match(markdown, 0, markdown.size(), RE2::ANCHOR_START, &match, 1)) {
        auto heading = trimmedSpaces(std::string_view(match.data(), match.size()));
        heading = trimmedSpaces(std::string_view(heading).substr(1));
        if (heading == trimmedSpaces(result.title)) markdown.erase(0, match.size());
    }
    return result;
}

std::optional<std::string> readTOC(const JSONValue* toc)
{
    if (!toc) return std::nullopt;
    if (toc->kind() == JSONValue::Kind::Bool) return *toc->boolValue() ? std::optional<std::string>("Inhoudsopgave") : std::nullopt;
    if (const auto* title = toc->stringValue()) {
        const auto trimmed = trimmedSpaces(*title);
        return trimmed.empty() ? std::string("Inhoudsopgave") : firstCharacters(trimmed, 80);
    }
    return std::nullopt;
}

} // namespace

std::expected<OfficeFileKind, ToolsOfficeError> documentKind(std::string_view path)
{
    const auto extension = pathExtension(path);
    if (extension == "xlsx") return std::unexpected(ToolsOfficeError{"Gebruik voor Excel create_local_spreadsheet of edit_local_spreadsheet."});
    if (extension == "docx") return OfficeFileKind::docx;
    if (extension == "pptx") return OfficeFileKind::pptx;
    if (extension == "pdf") return OfficeFileKind::pdf;
    return std::unexpected(ToolsOfficeError{"Kies .docx, .pptx of .pdf."});
}

DesktopAgent::ToolResult createDocument(const JSONValue& input, DesktopAgent::ToolContext& context, const OfficeToolOptions& options,
                                        const DesktopCore::CancellationToken& token)
{
    const JSONValue arguments = OfficeToolArguments::normalize(toolName, parsedArguments(input));
    const auto* path = text(&arguments, "path");
    const auto* content = text(&arguments, "content");
    if (!path || !content || content->empty())
        return std::unexpected(officeFailure(OfficeToolArguments::shapeError(toolName, {"path and content (Markdown) are required strings"})));
    if (characterCount(*content) > longestContent)
        return std::unexpected(officeFailure(OfficeToolArguments::shapeError(toolName, {"content: at most 2,000,000 characters"})));
    auto office = OfficeWorkspace::make(context, options.trash);
    if (!office) return std::unexpected(officeFailure(office.error().message));
    auto kind = documentKind(*path);
    if (!kind) return std::unexpected(officeFailure(kind.error().message));
    auto replaced = office->replaceableFileURL(*path);
    if (!replaced) return std::unexpected(officeFailure(replaced.error().message));
    auto inlined = WorkspaceImages::inlineWorkspaceImages(*content, *office);
    if (!inlined) return std::unexpected(officeFailure(inlined.error().message));
    std::string markdown = std::move(*inlined);

    const auto* style = arguments["style"];
    if (style && !style->objectValue()) style = nullptr;
    DocumentStyle documentStyle;
    if (const auto* primary = text(style, "primaryColor")) documentStyle.primaryColor = normalizedColor(*primary);
    if (const auto* accent = text(style, "accentColor")) documentStyle.accentColor = normalizedColor(*accent);
    if (const auto* font = text(style, "font")) documentStyle.font = firstCharacters(*font, 60);
    if (const auto* theme = text(style, "theme")) documentStyle.dark = *theme == "dark";
    if (const auto* size = text(style, "textSize")) documentStyle.largeText = *size == "large";

    std::string bytes;
    switch (*kind) {
    case OfficeFileKind::pptx: {
        std::optional<std::string> light;
        if (documentStyle.primaryColor) {
            const auto channels = hexColorValue(*documentStyle.primaryColor);
            light = hexColorString(std::round(channels[0] * 0.15 + 216.75), std::round(channels[1] * 0.15 + 216.75),
                                   std::round(channels[2] * 0.15 + 216.75));
        }
        auto writer = PptxWriter::init(documentStyle, light);
        writer.render(markdown);
        auto package = writer.makePackage(documentTitle(markdown));
        if (!package) return std::unexpected(officeFailure("De presentatie kon niet worden gemaakt."));
        bytes = std::move(*package);
        break;
    }
    case OfficeFileKind::pdf: {
        // No host prints HTML on this platform: the built-in layout makes every PDF.
        auto pdf = PDFTextWriter().write(parseMarkdown(cleanMarkdown(markdown)));
        if (!pdf) return std::unexpected(officeFailure(pdf.error().message));
        bytes = std::move(*pdf);
        break;
    }
    default: {
        if (const auto* cover = style ? (*style)["cover"] : nullptr; cover && cover->objectValue()) {
            auto read = readCover(*cover, markdown, *office);
            if (!read) return std::unexpected(read.error());
            documentStyle.cover = std::move(*read);
        }
        documentStyle.toc = readTOC(style ? (*style)["toc"] : nullptr);
        auto document = DocxWriter(documentStyle).write(markdown);
        if (!document) return std::unexpected(officeFailure("Het document kon niet worden gemaakt."));
        bytes = std::move(*document);
        break;
    }
    }
    if (token.isCancelled()) return std::unexpected(ToolError(DesktopAgent::AgentError::cancelled()));
    auto saved = saveOfficeOutput(*office, *path, *replaced, bytes, *kind, token);
    if (!saved) return std::unexpected(saved.error());
    return ToolOutput::text(std::move(*saved));
}

} // namespace ToolsOffice::DocumentTools
