// How the document database's writes and commits are written and read in their JSON form.

#include "CloudBackend/Wire/CommitWire.h"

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

JSONValue encodeWrite(const Write& write, std::string_view project, std::string_view database)
{
    std::vector<Member> members;
    members.reserve(8);
    if (write.operation == Write::Operation::remove) {
        members.emplace_back("delete", documentName(project, database, write.path));
    } else if (write.operation == Write::Operation::verify) {
        members.emplace_back("verify", documentName(project, database, write.path));
    } else {
        members.emplace_back("update", JSONValue::object({{"name", documentName(project, database, write.path)},
                                                          {"fields", encodeFields(write.fields, project)}}));
        if (write.mask) {
            JSONValue::Array paths;
            for (const auto& path : *write.mask)
                paths.emplace_back(path.canonicalString());
            members.emplace_back("updateMask", JSONValue::object({{"fieldPaths", JSONValue(std::move(paths))}}));
        }
        if (!write.serverTimestamps.empty() || !write.increments.empty()) {
            JSONValue::Array transforms;
            for (const auto& path : write.serverTimestamps)
                transforms.push_back(
                    JSONValue::object({{"fieldPath", path.canonicalString()}, {"setToServerValue", "REQUEST_TIME"}}));
            for (const auto& [path, by] : write.increments)
                transforms.push_back(
                    JSONValue::object({{"fieldPath", path.canonicalString()}, {"increment", encodeValue(by, project)}}));
            members.emplace_back("updateTransforms", JSONValue(std::move(transforms)));
        }
    }
    if (write.exists) members.emplace_back("currentDocument", JSONValue::object({{"exists", *write.exists}}));
    if (write.updateTime)
        members.emplace_back("currentDocument", JSONValue::object({{"updateTime", formatTimestamp(*write.updateTime)}}));
    return makeObject(std::move(members));
}

std::expected<Write, BackendError> decodeWrite(const JSONValue& json, std::string_view project,
                                               std::string_view database)
{
    const auto* object = json.objectValue();
    if (!object) return std::unexpected(invalid("expected an object"));
    for (const auto& [key, value] : *object) {
        (void)value;
        if (key != "update" && key != "delete" && key != "verify" && key != "updateMask" &&
            key != "updateTransforms" && key != "currentDocument")
            return std::unexpected(invalid(fmt::format("unsupported member \"{}\"", key.substr(0, 64))));
    }
    const auto* update = json["update"];
    const auto* remove = json["delete"];
    const auto* verify = json["verify"];
    if ((update != nullptr) + (remove != nullptr) + (verify != nullptr) != 1)
        return std::unexpected(invalid("expected exactly one of update, delete, verify"));
    Write write;
    if (remove || verify) {
        const char* operation = remove ? "delete" : "verify";
        const auto& name = remove ? *remove : *verify;
        if (json["updateMask"] || json["updateTransforms"])
            return std::unexpected(invalid(fmt::format("a {} takes no updateMask or updateTransforms", operation)));
        if (!name.stringValue()) return std::unexpected(invalid(fmt::format("{}: expected a document name", operation)));
        auto path = documentPathFromName(*name.stringValue(), project, database);
        if (!path) return std::unexpected(within(operation, path.error()));
        write.operation = remove ? Write::Operation::remove : Write::Operation::verify;
        write.path = std::move(*path);
    } else {
        auto document = decodeDocumentRequest(*update, project, database);
        if (!document) return std::unexpected(within("update", document.error()));
        write.operation = Write::Operation::update;
        write.path = std::move(document->path);
        write.fields = std::move(*document->fields);
        if (const auto* mask = json["updateMask"]) {
            const auto* paths = (*mask)["fieldPaths"];
            if (!mask->objectValue() || (paths && !paths->arrayValue()))
                return std::unexpected(invalid("updateMask.fieldPaths: expected an array"));
            write.mask.emplace();
            if (paths) {
                for (std::size_t index = 0; index < paths->arrayValue()->size(); ++index) {
                    const auto& text = (*paths->arrayValue())[index];
                    auto path =
                        text.stringValue()
                            ? FieldPath::parseCanonical(*text.stringValue())
                            : std::expected<FieldPath, BackendError>(std::unexpect, invalid("expected a string"));
                    if (!path)
                        return std::unexpected(
                            invalid(fmt::format("updateMask.fieldPaths[{}]: {}", index, path.error().message)));
                    write.mask->push_back(std::move(*path));
                }
            }
        }
        if (const auto* transforms = json["updateTransforms"]) {
            if (!transforms->arrayValue()) return std::unexpected(invalid("updateTransforms: expected an array"));
            for (std::size_t index = 0; index < transforms->arrayValue()->size(); ++index) {
                const auto& transform = (*transforms->arrayValue())[index];
                const auto place = fmt::format("updateTransforms[{}]", index);
                if (!transform.objectValue() || transform.objectValue()->size() != 2)
                    return std::unexpected(invalid(fmt::format("{}: expected fieldPath and one transform", place)));
                auto text = requireString(transform, "fieldPath");
                if (!text) return std::unexpected(within(place, text.error()));
                auto path = FieldPath::parseCanonical(*text);
                if (!path)
                    return std::unexpected(invalid(fmt::format("{}.fieldPath: {}", place, path.error().message)));
                if (const auto* increment = transform["increment"]) {
                    auto by = decodeValue(*increment, project);
                    if (!by || (by->kind() != AnyValue::Kind::Integer && by->kind() != AnyValue::Kind::Double))
                        return std::unexpected(invalid(fmt::format("{}.increment: expected a number", place)));
                    write.increments.emplace_back(std::move(*path), std::move(*by));
                    continue;
                }
                const auto* serverValue = transform["setToServerValue"];
                if (!serverValue || !serverValue->stringValue() || *serverValue->stringValue() != "REQUEST_TIME")
                    return std::unexpected(
                        invalid(fmt::format("{}: only setToServerValue REQUEST_TIME and increment are supported", place)));
                write.serverTimestamps.push_back(std::move(*path));
            }
        }
    }
    if (const auto* precondition = json["currentDocument"]) {
        // One condition or none: the two are alternatives.
        const auto* exists = (*precondition)["exists"];
        const auto* updateTime = (*precondition)["updateTime"];
        if (!precondition->objectValue() || precondition->objectValue()->size() != (exists || updateTime ? 1u : 0u))
            return std::unexpected(invalid("currentDocument: expected one of exists, updateTime"));
        if (exists) {
            if (!exists->boolValue()) return std::unexpected(invalid("currentDocument.exists: expected a Boolean"));
            write.exists = *exists->boolValue();
        } else if (updateTime) {
            const auto moment = updateTime->stringValue() ? parseTimestamp(*updateTime->stringValue()) : std::nullopt;
            if (!moment) return std::unexpected(invalid("currentDocument.updateTime: expected an RFC 3339 time"));
            write.updateTime = *moment;
        }
    }
    return write;
}

JSONValue encodeCommitRequest(const CommitRequest& request, std::string_view project, std::string_view database)
{
    JSONValue::Array writes;
    writes.reserve(request.writes.size());
    for (const auto& write : request.writes)
        writes.push_back(encodeWrite(write, project, database));
    std::vector<Member> members;
    members.reserve(8);
    members.emplace_back("writes", JSONValue(std::move(writes)));
    if (request.transaction) members.emplace_back("transaction", *request.transaction);
    return makeObject(std::move(members));
}

std::expected<CommitRequest, BackendError> decodeCommitRequest(const JSONValue& body, std::string_view project,
                                                               std::string_view database)
{
    if (!body.objectValue()) return std::unexpected(invalid("expected an object"));
    // The JSON mapping refuses unknown names: a misspelt "writes" must not commit nothing as success.
    TRY(refuseUnknownMembers(body, {"writes", "transaction"}));
    CommitRequest request;
    if (const auto* writes = body["writes"]) {
        if (!writes->arrayValue()) return std::unexpected(invalid("writes: expected an array"));
        request.writes.reserve(writes->arrayValue()->size());
        for (std::size_t index = 0; index < writes->arrayValue()->size(); ++index) {
            auto write = decodeWrite((*writes->arrayValue())[index], project, database);
            if (!write) return std::unexpected(within(fmt::format("writes[{}]", index), write.error()));
            request.writes.push_back(std::move(*write));
        }
    }
    request.transaction = TRY(decodeRequestTransaction(body));
    return request;
}

JSONValue encodeCommitResponse(Timestamp commitTime, const std::vector<Write>& writes)
{
    const auto time = formatTimestamp(commitTime);
    JSONValue::Array results;
    results.reserve(writes.size());
    for (const auto& write : writes) {
        std::vector<Member> members;
        members.emplace_back("updateTime", time);
        // One result a transform, in order: each server timestamp is the commit time.
        // Increments report their operand: the clients here read no transform result but the time.
        if (!write.serverTimestamps.empty() || !write.increments.empty()) {
            JSONValue::Array transformed(write.serverTimestamps.size(), JSONValue::object({{"timestampValue", time}}));
            for (const auto& [path, by] : write.increments) transformed.push_back(encodeValue(by, {}));
            members.emplace_back("transformResults", JSONValue(std::move(transformed)));
        }
        results.push_back(makeObject(std::move(members)));
    }
    return JSONValue::object({{"writeResults", JSONValue(std::move(results))}, {"commitTime", time}});
}

std::expected<Timestamp, BackendError> decodeCommitResponse(const JSONValue& json)
{
    const auto* time = json["commitTime"];
    const auto moment = time && time->stringValue() ? parseTimestamp(*time->stringValue()) : std::nullopt;
    if (!moment) return std::unexpected(invalid("commitTime: expected an RFC 3339 time"));
    return *moment;
}

} // namespace CloudBackend::RestWire
