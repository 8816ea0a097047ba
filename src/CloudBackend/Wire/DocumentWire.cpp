// How documents and batch reads of the document database are written and read in their JSON form.

#include "CloudBackend/Wire/DocumentWire.h"

#include "CloudBackend/Wire/ResourceNameWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "CloudBackend/Wire/ValueWire.h"
#include "CloudBackend/Wire/WireSupport.h"
#include "DesktopCore/Expected.h"

#include <fmt/format.h>

#include <utility>

namespace CloudBackend::RestWire {

using DesktopCore::Timestamp;
using Member = JSONValue::Member;

JSONValue encodeDocument(const DocumentSnapshot& document, std::string_view project, std::string_view database)
{
    std::vector<Member> members;
    members.reserve(8);
    members.emplace_back("name", documentName(project, database, document.path));
    members.emplace_back("fields", encodeFields(document.data(), project));
    if (document.createTime) members.emplace_back("createTime", formatTimestamp(*document.createTime));
    if (document.updateTime) members.emplace_back("updateTime", formatTimestamp(*document.updateTime));
    return makeObject(std::move(members));
}

std::expected<DocumentSnapshot, BackendError> decodeDocument(const JSONValue& json, std::string_view project,
                                                             std::string_view database)
{
    if (!json.objectValue()) return std::unexpected(invalid("document: expected an object"));
    auto name = requireString(json, "name");
    if (!name) return std::unexpected(name.error());
    auto path = documentPathFromName(*name, project, database);
    if (!path) return std::unexpected(within("name", path.error()));
    DocumentSnapshot document = DocumentSnapshot::missing(std::move(*path));
    if (const auto* fields = json["fields"]) {
        auto decoded = decodeFields(*fields, project);
        if (!decoded) return std::unexpected(within("fields", decoded.error()));
        document.fields = std::move(*decoded);
    } else {
        document.fields = DocumentData();
    }
    for (const auto& [key, target] :
         {std::pair{"createTime", &document.createTime}, std::pair{"updateTime", &document.updateTime}}) {
        const auto* time = json[key];
        if (!time) continue;
        const auto moment = time->stringValue() ? parseTimestamp(*time->stringValue()) : std::nullopt;
        if (!moment) return std::unexpected(invalid(fmt::format("{}: expected an RFC 3339 time", key)));
        *target = *moment;
    }
    return document;
}

std::expected<DocumentSnapshot, BackendError> decodeDocumentRequest(const JSONValue& json, std::string_view project,
                                                                    std::string_view database)
{
    if (!json.objectValue()) return std::unexpected(invalid("document: expected an object"));
    TRY(refuseUnknownMembers(json, {"name", "fields", "createTime", "updateTime"}));
    return decodeDocument(json, project, database);
}

std::expected<BatchGetRequest, BackendError> decodeBatchGetRequest(const JSONValue& body, std::string_view project,
                                                                   std::string_view database)
{
    const auto* names = body["documents"];
    if (!names || !names->arrayValue()) return std::unexpected(invalid("documents: expected an array"));
    BatchGetRequest request;
    for (std::size_t index = 0; index < names->arrayValue()->size(); ++index) {
        const auto& name = (*names->arrayValue())[index];
        if (!name.stringValue())
            return std::unexpected(invalid(fmt::format("documents[{}]: expected a string", index)));
        auto path = documentPathFromName(*name.stringValue(), project, database);
        if (!path) return std::unexpected(within(fmt::format("documents[{}]", index), path.error()));
        request.paths.push_back(std::move(*path));
    }
    request.transaction = TRY(decodeRequestTransaction(body));
    return request;
}

JSONValue encodeBatchGetResponse(const std::vector<DocumentSnapshot>& documents, Timestamp readTime,
                                 std::string_view project, std::string_view database)
{
    const auto time = formatTimestamp(readTime);
    JSONValue::Array entries;
    entries.reserve(documents.size());
    for (const auto& document : documents) {
        if (document.exists())
            entries.push_back(
                JSONValue::object({{"found", encodeDocument(document, project, database)}, {"readTime", time}}));
        else
            entries.push_back(
                JSONValue::object({{"missing", documentName(project, database, document.path)}, {"readTime", time}}));
    }
    return JSONValue(std::move(entries));
}

} // namespace CloudBackend::RestWire
