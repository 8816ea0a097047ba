// The wire form of the document database's transaction identifiers.

#pragma once

// Transaction identifiers of the document database: bytes on the wire (base64 in JSON). The client
// keeps the wire text as its opaque identifier; the server turns it back into the engine's.

#include "CloudBackend/BackendError.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

std::string encodeTransactionID(std::string_view engineID);
// The engine's identifier from the wire text (a JSON member or the "transaction" URL parameter).
std::expected<std::string, BackendError> decodeTransactionID(std::string_view wireID);

// {"transaction": wireID}: the reply of :beginTransaction and the body of :rollback.
JSONValue encodeTransactionBody(std::string_view wireID);
// The wire text of the "transaction" member (what the client keeps).
std::expected<std::string, BackendError> transactionWireID(const JSONValue& body);

// The optional "transaction" member of a request body (:commit, :runQuery, :batchGet) as the
// engine's identifier.
std::expected<std::optional<std::string>, BackendError> decodeRequestTransaction(const JSONValue& body);

} // namespace CloudBackend::RestWire
