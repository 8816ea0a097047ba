// Embedding texts with a model on the local Ollama server and finding such a model.

#include "ToolsDocuments/OllamaEmbedder.h"

#include "ToolsDocuments/TextTools.h"

#include "DesktopAgent/Ollama/OllamaClient.h"

#include "DesktopCore/HttpClient.h"

#include <unicode/regex.h>

namespace ToolsDocuments {

using DesktopCore::JSONValue;

namespace {

// Turns texts into vectors through HTTP calls to the Ollama server and picks a model for it. embed
// and automaticModel both check with the client that the server is local, then send their requests
// through post, which maps transport, status and JSON failures to one error type. automaticModel
// remembers its last answer under a lock, and shared gives the process one embedder so that this
// memory serves all who use it. Cancellation is reported as its own error, apart from ordinary
// failures.
ExtractionError failure(std::string message) { return ExtractionError(LocalDocumentError{std::move(message), LocalDocumentError::Code::unreadable}); }

bool looksLikeEmbeddingModel(const std::string& name)
{
    // Compiled on the first call and kept, since automaticModel tests one name after another.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("embed|bge|minilm|e5-|gte|nomic|arctic|mxbai|granite-embedding"), UREGEX_CASE_INSENSITIVE, status));
    }();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(icu::UnicodeString::fromUTF8(name), status));
    return U_SUCCESS(status) && matcher->find();
}

} // namespace

OllamaEmbedder::OllamaEmbedder(std::shared_ptr<DesktopAgent::OllamaClient> client, std::shared_ptr<const DesktopCore::Clock> clock)
    : client_(std::move(client)), clock_(std::move(clock)), session_(std::make_unique<DesktopCore::HttpClient>())
{
}

// Defined here because the header only forward-declares HttpClient, and destroying the unique_ptr
// needs the full type.
OllamaEmbedder::~OllamaEmbedder() = default;

std::expected<JSONValue, ExtractionError> OllamaEmbedder::post(const std::string& path, const JSONValue& body,
                                                               std::chrono::duration<double> timeout,
                                                               const DesktopCore::CancellationToken& token)
{
    DesktopCore::HttpRequest request;
    request.method = "POST";
    request.url = client_->baseURL();
    // Paths come without a leading slash, so exactly one is put between them and the base address.
    if (!request.url.ends_with('/')) request.url += '/';
    request.url += path;
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = body.jsonString();
    // The time-out is how long the server may stay silent, not a bound on the whole exchange: a
    // large batch may take long to embed while its answer keeps arriving.
    request.timeout = std::chrono::milliseconds::zero();
    // Rounding up keeps a time-out below a millisecond from becoming zero. Zero or a negative
    // value selects the session's 120 seconds.
    request.stallTimeout = std::chrono::ceil<std::chrono::milliseconds>(timeout > std::chrono::duration<double>::zero() ? timeout : sessionRequestTimeout);
    auto response = session_->send(request, token);
    if (!response) {
        // The token is asked as well, so a request that broke off for another reason after a
        // cancel still counts as cancelled.
        if (response.error().failure == DesktopCore::HttpFailure::cancelled || token.isCancelled()) return std::unexpected(ExtractionError::cancelled());
        return std::unexpected(failure(response.error().message));
    }
    if (response->status < 200 || response->status > 299) return std::unexpected(failure("Ollama " + path + " " + std::to_string(response->status)));
    auto value = JSONValue::parse(response->body);
    if (!value) return std::unexpected(failure(value.error().message));
    return std::move(*value);
}

std::shared_ptr<OllamaEmbedder> OllamaEmbedder::shared()
{
    // The language makes this initialisation run once, even when several threads make the first
    // call together.
    static const auto embedder =
        std::make_shared<OllamaEmbedder>(std::make_shared<DesktopAgent::OllamaClient>(DesktopAgent::OllamaClient::defaultBaseURL()));
    return embedder;
}

std::optional<std::string> OllamaEmbedder::automaticModel(const DesktopCore::CancellationToken& token)
{
    {
        // The lock covers only the look at the cache, not the server calls below, so a slow server
        // does not block other callers. Two callers that find it expired may both ask; the later
        // answer stays.
        std::lock_guard guard(lock_);
        if (cached_ && clock_->monotonicNow() - cached_->first < std::chrono::seconds(300)) return cached_->second;
    }
    // Stores the answer with the time at which it was found, so the 300 seconds start after the
    // server calls. An empty answer is stored too, which spares the server a new search on every
    // ranking.
    auto record = [&](std::optional<std::string> model) {
        std::lock_guard guard(lock_);
        cached_ = std::pair{clock_->monotonicNow(), model};
        return model;
    };
    if (!client_->isLocal()) return record(std::nullopt);
    auto models = client_->models(token);
    if (!models) return record(std::nullopt);
    for (const auto& model : *models) {
        // The name test comes first because each remaining model costs a request of its own to
        // "api/show".
        if (model.remote || !looksLikeEmbeddingModel(model.name)) continue;
        auto answer = post("api/show", JSONValue::object({{"name", model.name}}), std::chrono::seconds(10), token);
        // A model whose details cannot be fetched is passed over and the next one is tried.
        if (!answer) continue;
        bool embedding = false;
        if (const JSONValue* capabilities = (*answer)["capabilities"]; capabilities && capabilities->arrayValue())
            for (const JSONValue& capability : *capabilities->arrayValue())
                embedding = embedding || (capability.stringValue() && *capability.stringValue() == "embedding");
        // The capability alone is not enough: an answer with "remote_host" or "remote_model"
        // points to a model that runs elsewhere, and texts must stay on this computer.
        if (embedding && !(*answer)["remote_host"] && !(*answer)["remote_model"]) return record(model.name);
    }
    return record(std::nullopt);
}

std::expected<std::vector<Vector>, ExtractionError> OllamaEmbedder::embed(const std::string& model, const std::vector<std::string>& texts,
                                                                          const DesktopCore::CancellationToken& token)
{
    // Checked on every call, because the model name comes from the caller and need not be one that
    // automaticModel chose.
    if (!client_->isLocal() || client_->modelInfo(model, token).remote) return std::unexpected(failure("Embedding model is not local"));
    std::vector<Vector> vectors;
    // Batches of 64 keep each request bounded and give cancellation a place to act: 150 texts go
    // out as 64, 64 and 22. No texts means no embed request and an empty result.
    for (std::size_t start = 0; start < texts.size(); start += 64) {
        if (token.isCancelled()) return std::unexpected(ExtractionError::cancelled());
        JSONValue::Array input;
        for (std::size_t i = start; i < std::min(texts.size(), start + 64); ++i) input.emplace_back(texts[i]);
        // Taken before the array is moved into the request body, because the check on the answer
        // still needs it.
        const std::size_t count = input.size();
        auto answer = post("api/embed", JSONValue::object({{"model", model}, {"input", JSONValue(std::move(input))}, {"truncate", true}}),
                           std::chrono::seconds(120), token);
        if (!answer) return std::unexpected(std::move(answer.error()));
        const JSONValue* embeddings = (*answer)["embeddings"];
        // Callers match vectors to texts by position, so a batch with a different number of
        // embeddings fails the whole call.
        if (!embeddings || !embeddings->arrayValue() || embeddings->arrayValue()->size() != count)
            return std::unexpected(failure("Ollama embed: unexpected answer"));
        for (const JSONValue& member : *embeddings->arrayValue()) {
            Vector vector;
            if (member.arrayValue())
                for (const JSONValue& number : *member.arrayValue())
                    if (auto value = number.doubleValue()) vector.push_back(*value);
            vectors.push_back(std::move(vector));
        }
    }
    return vectors;
}

} // namespace ToolsDocuments
