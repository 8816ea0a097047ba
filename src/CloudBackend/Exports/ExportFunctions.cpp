#include "CloudBackend/Exports/ExportFunctions.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Bytes.h"
#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/PDFTextWriter.h"
#include "ToolsOffice/PptxWriter.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <random>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

std::string newFileID()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    return fmt::format("export-{:016x}", random());
}

struct Format {
    std::string_view extension;
    std::string_view contentType;
};

std::optional<Format> formatNamed(std::string_view name)
{
    if (name == "word") return Format{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
    if (name == "powerpoint")
        return Format{"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"};
    if (name == "pdf") return Format{"pdf", "application/pdf"};
    return std::nullopt;
}

// The object's name: the document's title with only letters, digits, spaces, "-" and "_" kept, so
// the name is safe in a storage path and on any file system.
std::string objectName(std::string_view markdown, std::string_view extension)
{
    std::string name;
    for (const char c : ToolsOffice::documentTitle(markdown)) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          c == ' ' || c == '-' || c == '_';
        if (name.size() >= 60) break;
        if (kept) name += c;
        else if (!name.empty() && name.back() != '-') name += '-';
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '-')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '-')) name.erase(name.begin());
    if (name.empty()) name = "Export";
    return name + "." + std::string(extension);
}

// The answer under the headers' title: without its opening heading when that heading is the
// title, which would otherwise show twice.
std::string bodyUnderTitle(const std::string& markdown, std::string_view title)
{
    const auto trimmed = [](std::string_view text) {
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) return std::string_view();
        return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    };
    const auto start = markdown.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || markdown[start] != '#') return markdown;
    const auto end = markdown.find('\n', start);
    const std::string_view line = std::string_view(markdown).substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto marks = line.find_first_not_of('#');
    if (marks == std::string_view::npos || marks > 6 || (line[marks] != ' ' && line[marks] != '\t')) return markdown;
    if (trimmed(line.substr(marks)) != trimmed(title)) return markdown;
    return end == std::string::npos ? std::string() : markdown.substr(end + 1);
}

std::expected<std::string, BackendError> documentBytes(std::string_view format, const std::string& answer,
                                                       bool includeHeaders)
{
    const std::string title = ToolsOffice::documentTitle(answer);
    const std::string markdown = includeHeaders ? bodyUnderTitle(answer, title) : answer;
    const std::string date = fmt::format("{:%d-%m-%Y}", std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    const auto failed = [](const auto&) {
        return BackendError(Service::functions, StatusCode::internal, "Het document kon niet worden gemaakt.");
    };
    if (format == "word") {
        ToolsOffice::DocumentStyle style;
        if (includeHeaders) style.cover = ToolsOffice::DocumentStyle::Cover{title, std::nullopt, {date}, std::nullopt};
        auto bytes = ToolsOffice::DocxWriter(std::move(style)).write(markdown);
        if (!bytes) return std::unexpected(failed(bytes.error()));
        return std::move(*bytes);
    }
    if (format == "powerpoint") {
        ToolsOffice::DocumentStyle style;
        auto writer = ToolsOffice::PptxWriter::init(style, ToolsOffice::PptxWriter::lightTint(style));
        writer.render(includeHeaders ? "# " + title + "\n\n" + date + "\n\n" + markdown : markdown);
        auto bytes = writer.makePackage(title);
        if (!bytes) return std::unexpected(failed(bytes.error()));
        return std::move(*bytes);
    }
    auto blocks = ToolsOffice::parseMarkdown(includeHeaders ? "# " + title + "\n\n" + date + "\n\n" + markdown : markdown);
    auto bytes = ToolsOffice::PDFTextWriter().write(blocks);
    if (!bytes) return std::unexpected(failed(bytes.error()));
    return std::move(*bytes);
}

} // namespace

void registerExportFunctions(LocalBackend& backend)
{
    auto db = backend.firestore();
    auto storage = backend.storage();
    backend.functionRegistry().registerFunction(
        "exporteerResponse",
        [db, storage](const AnyValue& request, const CallContext& context,
                      const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid)
                return std::unexpected(functionsError(StatusCode::unauthenticated, "Log eerst in."));
            const AnyValue& payload = callPayload(request);
            const AnyValue* response = payload["response"];
            const AnyValue* target = payload["exportNaar"];
            const AnyValue* locale = payload["locale"];
            if (!response || !response->stringValue() || response->stringValue()->find_first_not_of(" \t\r\n") == std::string::npos)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "response ontbreekt of is leeg."));
            const auto format = target && target->stringValue() ? formatNamed(*target->stringValue()) : std::nullopt;
            if (!format)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "exportNaar moet word, powerpoint of pdf zijn."));
            if (!locale || !locale->stringValue() || !isValidPathSegmentID(*locale->stringValue()) ||
                !isValidPathSegmentID(*context.uid))
                return std::unexpected(functionsError(StatusCode::invalidArgument, "locale ontbreekt of is ongeldig."));
            const AnyValue* headers = payload["includeHeaders"];
            const bool includeHeaders = !headers || headers->boolValue() != false;

            auto bytes = documentBytes(*target->stringValue(), *response->stringValue(), includeHeaders);
            if (!bytes) return std::unexpected(bytes.error());
            const std::string fileID = newFileID();
            const std::string folder =
                "tenantDocs/" + *locale->stringValue() + "/userDocs/" + *context.uid + "/exports/" + fileID + "/";
            const std::string file = objectName(*response->stringValue(), format->extension);
            auto stored = storage->upload(folder + file, DesktopCore::bytesOf(*bytes), format->contentType, {}, context.cancellation);
            if (!stored) return std::unexpected(stored.error());
            auto recorded = db->collection("bestanden").document(fileID).set({
                {"file", file},
                {"storagePath", folder},
                {"ownerUid", *context.uid},
                {"mimeType", std::string(format->contentType)},
                {"naam", file},
                {"size", static_cast<std::int64_t>(bytes->size())},
                {"gegenereerd", true},
            });
            if (!recorded) return std::unexpected(recorded.error());
            return AnyValue::map({{"success", true}, {"fileId", fileID}});
        });
}

} // namespace CloudBackend
