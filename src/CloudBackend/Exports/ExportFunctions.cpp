// The local export callables: an answer or a whole chat made into a Word, PowerPoint, PDF or spreadsheet file.

#include "CloudBackend/Exports/ExportFunctions.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Bytes.h"
#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/PDFTextWriter.h"
#include "ToolsOffice/PptxWriter.h"
#include "ToolsOffice/WorkbookWriter.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

// Turns Markdown, a list of chat messages or rows of values into a file and answers with the
// identifier it is kept under. Each callable checks the request, has documentBytes or
// workbookBytes build the whole file in memory, picks a file name and hands both to storeExport.
// Errors travel as std::expected from the builders, the database and storage up to the callable,
// which passes them on. One random identifier names both the storage folder and the record, which
// ties the two together. The helpers lean on the callables' checks: storeExport needs a signed-in
// caller, workbookBytes needs rows that are maps.
std::string newFileID()
{
    // One generator per thread, seeded once from the system's random device, so calls on different
    // threads share no state and need no lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Sixteen hex digits padded with zeros keep the length fixed: the number 255 gives
    // "export-00000000000000ff". Uniqueness rests on the 64 random bits, not on a lookup.
    return fmt::format("export-{:016x}", random());
}

// Both views point at string literals, which live as long as the program, so a Format can be
// copied and kept freely.
struct Format {
    std::string_view extension;
    std::string_view contentType;
};

// The match is exact and case-sensitive: "pdf" is known, "PDF" gives nullopt, which the callables
// answer with invalidArgument.
std::optional<Format> formatNamed(std::string_view name)
{
    if (name == "word") return Format{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
    if (name == "powerpoint")
        return Format{"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"};
    if (name == "pdf") return Format{"pdf", "application/pdf"};
    if (name == "excel") return Format{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"};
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
        // Tested before a character is added, so the name holds at most 60 characters, the
        // extension not counted.
        if (name.size() >= 60) break;
        // A run of dropped bytes leaves one dash, and none at the start. "Plan: één" becomes
        // "Plan- -n": the colon gives a dash, the space is kept, and the four bytes of the two
        // accented letters share the second dash.
        if (kept) name += c;
        else if (!name.empty() && name.back() != '-') name += '-';
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '-')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '-')) name.erase(name.begin());
    // A title of nothing but dropped characters, dashes or spaces ends up empty here; the fallback
    // keeps the file from being named by its extension alone.
    if (name.empty()) name = "Export";
    return name + "." + std::string(extension);
}

// A name given by the caller ("baseName") with the same characters kept as a title's.
std::string safeBaseName(std::string_view wanted, std::string_view extension)
{
    // Unlike objectName, this leaves unwanted characters out without putting a dash in their
    // place: "verslag.v2" becomes "verslagv2". Since dots go too, the only dot in the result is
    // the one before the extension.
    std::string name;
    for (const char c : wanted) {
        const auto byte = static_cast<unsigned char>(c);
        if (name.size() >= 60) break;
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || c == ' ' || c == '-' ||
            c == '_')
            name += c;
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    if (name.empty()) name = "Export";
    return name + "." + std::string(extension);
}

// The header cells of a Markdown table's first line, their escapes undone: the column order of
// the rows sent beside it (a map keeps no order of its own).
std::vector<std::string> tableHeaders(std::string_view markdown)
{
    const auto start = markdown.find_first_not_of(" \t\r\n");
    // Text that does not open with a pipe has no table first. The empty list makes workbookBytes
    // fall back on the rows' own keys.
    if (start == std::string_view::npos || markdown[start] != '|') return {};
    // Without a newline the computed length is larger than the text, and substr cuts it to what is
    // there, so a table of one line works as well.
    auto line = markdown.substr(start, markdown.find('\n', start) - start);
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
        // A backslash makes the next character literal, so an escaped pipe does not end its cell:
        // "| a\|b | c |" gives "a|b" and "c". A backslash at the very end of the line is kept as
        // it is.
        if (line[i] == '\\' && i + 1 < line.size()) {
            cell += line[++i];
        } else if (line[i] == '|') {
            // A cell counts once its closing pipe is reached. Whatever follows the last pipe, such
            // as the carriage return of a CRLF line, therefore makes no extra column.
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    for (auto& text : cells) {
        const auto first = text.find_first_not_of(' ');
        text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
        // The ampersand must come last: "&amp;lt;" stands for the text "&lt;" and ends as that,
        // while undoing the ampersand first would go on to make it "<". Searching from at + 1
        // steps over the character just put in.
        for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}})
            for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
                text.replace(at, std::string_view(entity).size(), character);
    }
    return cells;
}

// A workbook of the rows: one header row, then a row per map with its values as constants (a text
// that looks like a formula stays text). Columns follow the Markdown table's headers when they name
// every key, else the keys in order.
std::expected<std::string, BackendError> workbookBytes(const AnyValue::Array& items, std::string_view markdown)
{
    std::vector<std::string> columns = tableHeaders(markdown);
    // Collects the keys of all rows, since a row may lack some of them. The set also sorts them,
    // which std::ranges::includes needs below and which gives the fallback its order.
    std::set<std::string> keys;
    for (const auto& item : items)
        for (const auto& [key, value] : *item.mapValue()) keys.insert(key);
    const std::set<std::string> named(columns.begin(), columns.end());
    // The headers are used only if they are free of duplicates and cover every key. Headers "Naam,
    // Score" with keys "Naam, Score" keep the table's order; a further key "Datum", or "Naam"
    // twice in the header, switches to the sorted keys. A header without a matching key is allowed
    // and gives an empty column.
    if (named.size() != columns.size() || !std::ranges::includes(named, keys)) columns.assign(keys.begin(), keys.end());
    ToolsOffice::InputSheet sheet{"Export", {}};
    auto& header = sheet.rows.emplace_back();
    for (const auto& column : columns) header.push_back(ToolsOffice::InputCell::value(ToolsOffice::CellValue::text(column)));
    for (const auto& item : items) {
        auto& row = sheet.rows.emplace_back();
        for (const auto& column : columns) {
            const auto* value = item[column];
            using ToolsOffice::CellValue;
            // A key missing from this row leaves the cell null but still in place, so the cells
            // after it stay under their own headers. Text, booleans and numbers keep their type;
            // other values that are not null, such as lists, are written as their description.
            CellValue cell = CellValue::null();
            if (value && value->stringValue()) cell = CellValue::text(*value->stringValue());
            else if (value && value->kind() == AnyValue::Kind::Bool) cell = CellValue::boolean(value->boolValue() == true);
            else if (value && (value->kind() == AnyValue::Kind::Integer || value->kind() == AnyValue::Kind::Double))
                cell = CellValue::number(value->numberValue().value_or(0));
            else if (value && value->kind() != AnyValue::Kind::Null) cell = CellValue::text(value->describe());
            row.push_back(ToolsOffice::InputCell::value(std::move(cell)));
        }
    }
    auto bytes = ToolsOffice::createWorkbook({sheet}, "D9E2F3");
    if (!bytes) return std::unexpected(BackendError(Service::functions, StatusCode::internal, "Het document kon niet worden gemaakt."));
    return std::move(*bytes);
}

// The answer under the headers' title: without its opening heading when that heading is the
// title, which would otherwise show twice.
std::string bodyUnderTitle(const std::string& markdown, std::string_view title)
{
    // Drops the carriage return as well, so a heading in a text with CRLF line ends still compares
    // equal to the title.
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
    // A heading is one to six "#" followed by a space or tab. "#tag" and a line of seven marks are
    // ordinary text, so the answer is returned whole.
    if (marks == std::string_view::npos || marks > 6 || (line[marks] != ' ' && line[marks] != '\t')) return markdown;
    if (trimmed(line.substr(marks)) != trimmed(title)) return markdown;
    // With the title "Plan", the answer "## Plan\nTekst" becomes "Tekst". An answer that is just
    // its heading leaves an empty body.
    return end == std::string::npos ? std::string() : markdown.substr(end + 1);
}

// Builds the file's bytes from Markdown. With headers on, the title and date are placed on top and
// the body goes through bodyUnderTitle first; with headers off, the answer is rendered as it came.
std::expected<std::string, BackendError> documentBytes(std::string_view format, const std::string& answer,
                                                       bool includeHeaders)
{
    const std::string title = ToolsOffice::documentTitle(answer);
    const std::string markdown = includeHeaders ? bodyUnderTitle(answer, title) : answer;
    // The system clock is cut to whole days in UTC, so the printed date is the UTC day, written
    // like 31-12-2030.
    const std::string date = fmt::format("{:%d-%m-%Y}", std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    // Takes any error type, so the different writers can share it. The detail is dropped and the
    // caller gets one general message.
    const auto failed = [](const auto&) {
        return BackendError(Service::functions, StatusCode::internal, "Het document kon niet worden gemaakt.");
    };
    if (format == "word") {
        ToolsOffice::DocumentStyle style;
        // Word gets its title and date as a cover in the style, so nothing is put into the
        // Markdown itself; the other formats prepend them as a heading and a line of text.
        if (includeHeaders) style.cover = ToolsOffice::DocumentStyle::Cover{title, std::nullopt, {date}, std::nullopt};
        auto bytes = ToolsOffice::DocxWriter::init(std::move(style)).write(markdown);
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

// One message's text sent for export: a String, or the String elements of an array joined.
std::string entryText(const AnyValue* value)
{
    // A missing field or one of another type gives an empty string, which chatMarkdown takes as
    // nothing to print. In a list, elements that are not text are skipped: "a", 3, "b" gives "a"
    // and "b" with a blank line between.
    if (!value) return {};
    if (const auto* text = value->stringValue()) return *text;
    std::string joined;
    if (const auto* parts = value->arrayValue())
        for (const auto& part : *parts)
            if (const auto* text = part.stringValue()) joined += (joined.empty() ? "" : "\n\n") + *text;
    return joined;
}

// The chat as one Markdown document: its first question as the title, then each question in bold
// followed by its answer.
std::string chatMarkdown(const AnyValue::Array& entries)
{
    std::string title;
    std::string body;
    for (const auto& entry : entries) {
        const auto prompt = entryText(entry["prompt"]);
        const auto response = entryText(entry["response"]);
        // The first prompt that is not empty gives the title: its first line, cut at 80 bytes.
        // When there is no newline, find returns npos and the minimum is 80.
        if (title.empty() && !prompt.empty()) title = prompt.substr(0, std::min(prompt.find('\n'), std::size_t(80)));
        if (!prompt.empty()) body += "**" + prompt + "**\n\n";
        if (!response.empty()) body += response + "\n\n";
    }
    // The opening heading is there for documentTitle and bodyUnderTitle, so a chat passes through
    // documentBytes in the same way as a single answer. A chat without prompts is titled "Chat".
    return "# " + (title.empty() ? std::string("Chat") : title) + "\n\n" + body;
}

// The caller's tenant key and the schools of the caller's person record in that tenant.
struct CallerPlace {
    std::string tenant;
    std::vector<std::string> schools;
};

std::expected<CallerPlace, BackendError> callerPlace(LocalBackend& backend, const CallContext& context)
{
    const AnyValue claims(context.claims);
    const auto* firebase = claims["firebase"];
    const auto* identityTenant = firebase ? (*firebase)["tenant"] : nullptr;
    // A caller whose claims name no tenant belongs to "default" and has no schools, so a request
    // that names a school is then refused.
    CallerPlace place{"default", {}};
    if (!identityTenant || !identityTenant->stringValue()) return place;
    auto tenants = backend.firestore()->collection("tenants").where("tenantId", FilterOperator::equal, *identityTenant->stringValue()).limit(1).get();
    if (!tenants) return std::unexpected(tenants.error());
    if (tenants->empty()) return std::unexpected(functionsError(StatusCode::permissionDenied, "Onbekende organisatie."));
    const auto* key = tenants->documents.front().get("tenant");
    // The tenant's key comes from the record's "tenant" field, or from the record's identifier if
    // that field is missing or not text.
    place.tenant = key && key->stringValue() ? *key->stringValue() : std::string(tenants->documents.front().id());
    // The key goes on to choose a database and to form a segment of the storage path, so it must
    // be valid as one.
    if (!isValidPathSegmentID(place.tenant)) return std::unexpected(functionsError(StatusCode::permissionDenied, "Onbekende organisatie."));
    const auto* email = claims["email"];
    if (!email || !email->stringValue()) return place;
    const auto database = backend.firestore(place.tenant);
    auto lastSegment = [](const AnyValue& value) -> std::optional<std::string> {
        const auto* reference = value.referenceValue();
        if (!reference) return std::nullopt;
        const auto& path = reference->path;
        // Without a slash, find_last_of gives npos, and adding one wraps to 0, so the whole path
        // is taken as the identifier. Otherwise "scholen/abc" gives "abc".
        return path.substr(path.find_last_of('/') + 1);
    };
    for (const auto* collection : {"medewerkers", "leerlingen"}) {
        auto people = database->collection(collection).where("email", FilterOperator::equal, *email->stringValue()).get();
        // A failed lookup counts as no schools found rather than ending the call. The result can
        // then only be narrower: a school that was not read is refused later.
        if (!people) continue;
        // Each field may hold one reference or a list of them, and values that are not references
        // are skipped. The same school may be added more than once, which does no harm because the
        // list is only searched.
        for (const auto& person : people->documents)
            for (const auto* field : {"hoofdvestiging", "school", "alleVestigingen"}) {
                const auto* value = person.get(field);
                if (!value) continue;
                if (const auto* list = value->arrayValue()) {
                    for (const auto& element : *list)
                        if (auto id = lastSegment(element)) place.schools.push_back(std::move(*id));
                } else if (auto id = lastSegment(*value)) {
                    place.schools.push_back(std::move(*id));
                }
            }
    }
    return place;
}

// Stores the export in a new folder under the caller's exports in the tenant's documents and lists
// it in the caller's files, with `fields` added to the listing; the new file's identifier.
std::expected<std::string, BackendError> storeExport(Firestore& db, Storage& storage, const std::string& tenant,
                                                     const CallContext& context, const std::string& file,
                                                     const std::string& bytes, const Format& format, DocumentData fields)
{
    const std::string fileID = newFileID();
    const std::string folder = "tenantDocs/" + tenant + "/userDocs/" + *context.uid + "/exports/" + fileID + "/";
    // The upload comes before the record, so if it fails, the listing does not name a file that
    // was not stored. The uid is dereferenced unchecked; both callables have tested it by now.
    auto stored = storage.upload(folder + file, DesktopCore::bytesOf(bytes), format.contentType, {}, context.cancellation);
    if (!stored) return std::unexpected(stored.error());
    // The folder is stored with its closing slash and without the file name, so "storagePath"
    // followed directly by "file" gives the full object path.
    fields.insert({
        {"file", file},
        {"storagePath", folder},
        {"ownerUid", *context.uid},
        {"mimeType", std::string(format.contentType)},
        {"naam", file},
        {"size", static_cast<std::int64_t>(bytes.size())},
        {"gegenereerd", true},
    });
    auto recorded = db.collection("bestanden").document(fileID).set(fields);
    if (!recorded) return std::unexpected(recorded.error());
    return fileID;
}

} // namespace

void registerExportFunctions(LocalBackend& backend)
{
    // These handles are of the default database and storage, captured once for both callables. The
    // tenant shows in the storage path, not in the database that the record is written to.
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
            // Text of only spaces or line ends counts as empty. The order of the tests matters, as
            // each one guards the dereference in the next.
            if (!response || !response->stringValue() || response->stringValue()->find_first_not_of(" \t\r\n") == std::string::npos)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "response ontbreekt of is leeg."));
            const auto format = target && target->stringValue() ? formatNamed(*target->stringValue()) : std::nullopt;
            if (!format)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "exportNaar moet word, powerpoint, pdf of excel zijn."));
            // Both values become segments of the storage folder, so each must be a valid one
            // before a path is built from it.
            if (!locale || !locale->stringValue() || !isValidPathSegmentID(*locale->stringValue()) ||
                !isValidPathSegmentID(*context.uid))
                return std::unexpected(functionsError(StatusCode::invalidArgument, "locale ontbreekt of is ongeldig."));
            const AnyValue* headers = payload["includeHeaders"];
            // Headers are on unless the field reads as false, so a request that leaves it out gets
            // them.
            const bool includeHeaders = !headers || headers->boolValue() != false;
            // A spreadsheet is made of the rows; the other documents of the Markdown.
            const AnyValue* items = payload["items"];
            const bool spreadsheet = *target->stringValue() == "excel";
            // Rows are checked for every target, even one that does not use them. workbookBytes
            // dereferences each row's map without a test of its own and relies on this check.
            if (items && (!items->arrayValue() || items->arrayValue()->size() > 1000 ||
                          std::ranges::any_of(*items->arrayValue(), [](const AnyValue& item) { return !item.mapValue(); })))
                return std::unexpected(functionsError(StatusCode::invalidArgument, "items moet een lijst van rijen zijn."));
            if (spreadsheet && (!items || items->arrayValue()->empty()))
                return std::unexpected(functionsError(StatusCode::invalidArgument, "items ontbreekt of is leeg."));
            const AnyValue* baseName = payload["baseName"];

            auto bytes = spreadsheet ? workbookBytes(*items->arrayValue(), *response->stringValue())
                                     : documentBytes(*target->stringValue(), *response->stringValue(), includeHeaders);
            if (!bytes) return std::unexpected(bytes.error());
            // A base name that is given but has no usable characters becomes "Export"; it does not
            // fall back on the title.
            const std::string file = baseName && baseName->stringValue() ? safeBaseName(*baseName->stringValue(), format->extension)
                                                                         : objectName(*response->stringValue(), format->extension);
            const auto fileID = storeExport(*db, *storage, *locale->stringValue(), context, file, *bytes, *format,
                                            {
                                                {"contentType", std::string(format->contentType)},
                                                // The library's own marks, so the document can be opened from the
                                                // user's files.
                                                {"_fl_meta_", AnyValue::map({{"createdBy", *context.uid},
                                                                             {"locale", *locale->stringValue()}})},
                                            });
            if (!fileID) return std::unexpected(fileID.error());
            return AnyValue::map({{"success", true}, {"fileId", *fileID}});
        });
    backend.functionRegistry().registerFunction(
        "exporteerChatBerichten",
        [db, storage, engine = &backend](const AnyValue& request, const CallContext& context,
                                         const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            // The uid is checked for use in a path here, at the start, because storeExport places
            // it in the folder name.
            if (!context.uid || !isValidPathSegmentID(*context.uid))
                return std::unexpected(functionsError(StatusCode::unauthenticated, "Log eerst in."));
            const AnyValue& payload = callPayload(request);
            const AnyValue* messages = payload["chatberichten"];
            const AnyValue* target = payload["exportNaar"];
            const AnyValue* locale = payload["locale"];
            const AnyValue* school = payload["schoolId"];
            if (!messages || !messages->arrayValue() || messages->arrayValue()->empty())
                return std::unexpected(functionsError(StatusCode::invalidArgument, "chatberichten ontbreekt of is leeg."));
            const auto format = target && target->stringValue() ? formatNamed(*target->stringValue()) : std::nullopt;
            if (!format)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "exportNaar moet word, powerpoint of pdf zijn."));
            // Documents are made for the caller's own organisation and schools only.
            const auto place = callerPlace(*engine, context);
            if (!place) return std::unexpected(place.error());
            // Equality with the looked-up tenant also settles the value's form: callerPlace
            // returns either "default" or a key that it has validated.
            if (!locale || !locale->stringValue() || *locale->stringValue() != place->tenant)
                return std::unexpected(functionsError(StatusCode::permissionDenied, "locale is niet de organisatie van de gebruiker."));
            const std::string schoolID = school && school->stringValue() ? *school->stringValue() : std::string();
            // An empty or missing school passes. The school is used for this check alone and is
            // not stored with the export.
            if (!schoolID.empty() && std::ranges::find(place->schools, schoolID) == place->schools.end())
                return std::unexpected(functionsError(StatusCode::permissionDenied, "schoolId is geen school van de gebruiker."));
            const AnyValue* headers = payload["includeHeaders"];
            const bool includeHeaders = !headers || headers->boolValue() != false;

            const auto markdown = chatMarkdown(*messages->arrayValue());
            auto bytes = documentBytes(*target->stringValue(), markdown, includeHeaders);
            if (!bytes) return std::unexpected(bytes.error());
            // The name comes from the same Markdown as the document, so the file is called after
            // the chat's first question.
            const auto fileID = storeExport(*db, *storage, place->tenant, context, objectName(markdown, format->extension),
                                            *bytes, *format, {});
            if (!fileID) return std::unexpected(fileID.error());
            return AnyValue::map({{"fileId", *fileID}});
        });
}

} // namespace CloudBackend
