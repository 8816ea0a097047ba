// How the document database's transaction identifiers cross the wire.

#include "CloudBackend/Wire/TransactionWire.h"

#include "CloudBackend/Wire/WireSupport.h"
#include "DesktopCore/Base64.h"

#include <cstdint>
#include <span>

namespace CloudBackend::RestWire {

// Carries transaction identifiers between the engine's raw bytes and base64 text. A server encodes
// the engine's identifier before wrapping it in a body, and decodes it again from a later request.
// The functions that build and read a reply body pass the wire text through without touching the
// base64.
std::string encodeTransactionID(std::string_view engineID)
{
    return DesktopCore::base64Encode(
        std::span(reinterpret_cast<const std::uint8_t*>(engineID.data()), engineID.size()));
}

std::expected<std::string, BackendError> decodeTransactionID(std::string_view wireID)
{
    auto bytes = DesktopCore::base64Decode(wireID);
    // Empty bytes are refused as well as bad base64, so a successful result always names a
    // transaction.
    if (!bytes || bytes->empty()) return std::unexpected(invalid("transaction: expected a transaction identifier"));
    return DesktopCore::stringOf(*bytes);
}

JSONValue encodeTransactionBody(std::string_view wireID)
{
    return JSONValue::object({{"transaction", wireID}});
}

std::expected<std::string, BackendError> transactionWireID(const JSONValue& body)
{
    const auto* transaction = body["transaction"];
    // Checks just for non-empty text; whether it is valid base64 shows when it is decoded.
    if (!transaction || !transaction->stringValue() || transaction->stringValue()->empty())
        return std::unexpected(invalid("transaction: expected a transaction identifier"));
    return *transaction->stringValue();
}

std::expected<std::optional<std::string>, BackendError> decodeRequestTransaction(const JSONValue& body)
{
    const auto* transaction = body["transaction"];
    // Absence is a success holding no identifier, whereas a member that is present but empty or
    // malformed is an error.
    if (!transaction) return std::optional<std::string>();
    if (!transaction->stringValue()) return std::unexpected(invalid("transaction: expected a string"));
    auto id = decodeTransactionID(*transaction->stringValue());
    if (!id) return std::unexpected(id.error());
    return std::optional<std::string>(std::move(*id));
}

} // namespace CloudBackend::RestWire
