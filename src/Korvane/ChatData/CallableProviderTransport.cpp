// The agent's road to cloud models through the backend's streaming response function.

#include "Korvane/ChatData/CallableProviderTransport.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/FunctionGroupRouter.h"

#include "DesktopCore/TextMeasures.h"

#include <array>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopAgent::AgentError;
using DesktopCore::JSONValue;

namespace {

// Indexed by the numeric status code, so the order and the repeated "unknown" at 0 and 2 must
// stay: 3 gives "invalid-argument" and 16, the last entry, gives "unauthenticated".
constexpr std::array<std::string_view, 17> codeTexts{
    "unknown",        "cancelled", "unknown",           "invalid-argument",   "deadline-exceeded", "not-found",
    "already-exists", "permission-denied", "resource-exhausted", "failed-precondition", "aborted",
    "out-of-range",   "unimplemented",     "internal",           "unavailable",        "data-loss",
    "unauthenticated",
};

// Builds the refusals made before sending. They share the status "invalid-argument", so a caller
// tells them apart by the "code" entry in the details.
AgentError ownError(std::string_view message, std::string_view detailCode)
{
    return AgentError::provider("invalid-argument", std::string(message), JSONValue::object({{"code", detailCode}}));
}

} // namespace

CallableProviderTransport::CallableProviderTransport(FunctionsProvider functions, const FunctionGroupRouter* router)
    : functions_(std::move(functions)), router_(router)
{
    // Fills in the default here so that stream() can call functions_ without testing it. The
    // backend's functions are looked up at each call, not when the transport is built.
    if (!functions_) functions_ = [] { return backendFunctions(); };
}

const std::set<std::string, std::less<>>& CallableProviderTransport::relayModes()
{
    // Built once on first use, which C++ keeps safe when threads race for it. std::less<> lets
    // checkRequest() look up a string_view without making a string.
    static const std::set<std::string, std::less<>> modes{"model",          "retrieval",       "image",
                                                          "provider-files", "task-completion", "chat-title"};
    return modes;
}

bool CallableProviderTransport::bodyFits(std::string_view jsonText)
{
    // A user-perceived character takes at least one byte and one code point, so a text within
    // the limit in either fits without segmenting it. The JSON writer only gives UTF-8, whose code
    // points are its bytes that are not continuation bytes.
    if (jsonText.size() <= maximumBodyCharacters) return true;
    std::size_t codePoints = 0;
    // UTF-8 continuation bytes have 10 as their top two bits. "é" is C3 A9: C3 masks to C0 and
    // counts, A9 masks to 80 and does not, which makes one code point.
    for (const char byte : jsonText) codePoints += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    if (codePoints <= maximumBodyCharacters) return true;
    // Only a text over the limit in both bytes and code points pays for this full count. It can
    // still fit, because several code points may form one character, as in a flag emoji.
    return DesktopCore::graphemeCount(jsonText) <= maximumBodyCharacters;
}

std::optional<AgentError> CallableProviderTransport::checkRequest(std::string_view mode, const JSONValue& body)
{
    // The mode and the kind of body are checked first, so a request refused here is never written
    // out as JSON.
    if (!relayModes().contains(mode) || !body.objectValue()) return ownError("Ongeldig AI-verzoek.", "INVALID_REQUEST");
    if (!bodyFits(body.jsonString())) return ownError("Het AI-verzoek is te groot.", "PAYLOAD_TOO_LARGE");
    return std::nullopt;
}

AgentError CallableProviderTransport::providerError(const BackendError& error)
{
    // A transport failure is handled first: its text comes from the connection state alone, and
    // error.code and the details are not read.
    if (error.isConnectionFailure()) {
        const bool timedOut = error.connection == CloudBackend::ConnectionFailure::timedOut;
        return AgentError::provider(timedOut ? "deadline-exceeded" : "unavailable", error.message);
    }
    // A negative code turns into a huge unsigned number here, so the one bounds test below sends
    // it to "unknown" along with codes of 17 and up.
    const auto number = static_cast<std::size_t>(error.code);
    const std::string code(number < codeTexts.size() ? codeTexts[number] : "unknown");
    std::optional<JSONValue> details;
    if (error.details) details = JSONValue::fromAny(*error.details);
    return AgentError::provider(code, error.message, std::move(details));
}

std::expected<JSONValue, AgentError> CallableProviderTransport::stream(std::string_view mode, const JSONValue& body,
                                                                       const ChunkHandler& onChunk,
                                                                       const DesktopCore::CancellationToken& token)
{
    // Both checks stand before functions_() is called, so a refused or already cancelled request
    // never reaches the backend.
    if (auto refusal = checkRequest(mode, body)) return std::unexpected(std::move(*refusal));
    if (token.isCancelled()) return std::unexpected(AgentError::aborted());

    const BackendCallable callable(functions_(), std::string(functionName), timeoutSeconds, router_);
    auto result = callable.stream(
        body.anyValue(),
        [&](const DesktopCore::AnyValue& message) {
            // Messages that arrive after cancellation are dropped. An empty handler, as request()
            // passes, skips the conversion too.
            if (token.isCancelled() || !onChunk) return;
            onChunk(JSONValue::fromAny(message));
        },
        token);
    // Tested before the result, so a call cancelled on its way ends as aborted even when an answer
    // or another error came back.
    if (token.isCancelled()) return std::unexpected(AgentError::aborted());
    if (!result) {
        // Routing gives up with this error when the signed-in user changed: a cancellation.
        if (result.error() == routingCancelled(functionName)) return std::unexpected(AgentError::aborted());
        // This error gets a fixed message and no details, so it has to be caught before
        // providerError() would pass on its own message.
        if (result.error() == CloudBackend::streamWithoutResult())
            return std::unexpected(AgentError::provider("internal", "Het AI-verzoek is mislukt."));
        return std::unexpected(providerError(result.error()));
    }
    return JSONValue::fromAny(*result);
}

std::expected<JSONValue, AgentError> CallableProviderTransport::request(std::string_view mode, const JSONValue& body,
                                                                        const DesktopCore::CancellationToken& token)
{
    // The empty handler makes stream() discard the messages; the checks, the cancellation rules
    // and the final result stay the same.
    return stream(mode, body, {}, token);
}

} // namespace Korvane
