// The wire form of the document database's documents and batch reads.

#pragma once

// Documents of the document database's JSON form, alone and as :batchGet reads them.

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

// {"name", "fields", "createTime", "updateTime"}. Only for an existing document.
JSONValue encodeDocument(const DocumentSnapshot& document, std::string_view project, std::string_view database);
// The name must lie in `project` and `database`; times are optional (a PATCH body has none).
std::expected<DocumentSnapshot, BackendError> decodeDocument(const JSONValue& json, std::string_view project,
                                                             std::string_view database);
// A document a client sends (a PATCH body, a write's update): as decodeDocument, and members
// outside the Document message are refused rather than ignored.
std::expected<DocumentSnapshot, BackendError> decodeDocumentRequest(const JSONValue& json, std::string_view project,
                                                                    std::string_view database);

// {"documents": [names], "transaction"?} of a :batchGet; the transaction is wire text.
struct BatchGetRequest {
    std::vector<std::string> paths;
    // The engine's identifier.
    std::optional<std::string> transaction;
};
std::expected<BatchGetRequest, BackendError> decodeBatchGetRequest(const JSONValue& body, std::string_view project,
                                                                   std::string_view database);
// [{"found": document, "readTime"} | {"missing": name, "readTime"}], one per requested path.
JSONValue encodeBatchGetResponse(const std::vector<DocumentSnapshot>& documents, DesktopCore::Timestamp readTime,
                                 std::string_view project, std::string_view database);

} // namespace CloudBackend::RestWire
