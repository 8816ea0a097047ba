// The client of a local model server: its address, requests, status, models and pulls.

#include "DesktopAgent/Ollama/OllamaClient.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/UnicodeText.h"

#include <simdjson.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include "OllamaReplies.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Maps the ASCII letters A to Z and leaves every other byte as it is, so the result does not
// depend on the locale and multi-byte UTF-8 characters pass through unharmed.
std::string lowercased(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return result;
}

// An absent member and one that is not an integer both give nullopt, so callers cannot tell the
// two apart.
std::optional<std::int64_t> integerMember(const JSONValue& value, std::string_view key)
{
    const JSONValue* member = value[key];
    return member ? member->intValue() : std::nullopt;
}

// Turns a transport failure into the agent's error kinds. Cancellation stays a kind of its own, so
// that a stopped request is not reported as a connection problem; refused and unroutable
// connections share "unavailable", and failures without a case of their own become "unknown".
AgentError transportError(const DesktopCore::HttpError& error)
{
    using DesktopCore::HttpFailure;
    switch (error.failure) {
    case HttpFailure::cancelled:
        return AgentError::cancelled();
    case HttpFailure::refused:
    case HttpFailure::noRoute:
        return AgentError::provider("unavailable", "Ollama is niet bereikbaar (" + error.message + ").");
    case HttpFailure::timedOut:
        return AgentError::provider("deadline-exceeded", "Ollama antwoordde niet op tijd.");
    default:
        return AgentError::provider("unknown", "De verbinding met Ollama is mislukt (" + error.message + ").");
    }
}

} // namespace

const std::string& OllamaClient::defaultBaseURL()
{
    static const std::string url = "http://localhost:11434";
    return url;
}

// `cache_` is built from the member `clock_`, because the parameter has been moved from by then.
// This relies on `clock_` being declared before `cache_` in the class, since members are
// initialised in declaration order.
OllamaClient::OllamaClient(std::string baseURL, std::shared_ptr<const DesktopCore::Clock> clock, OllamaTimeouts timeouts)
    : baseURL_(std::move(baseURL)),
      clock_(std::move(clock)),
      timeouts_(timeouts),
      http_(std::make_unique<DesktopCore::HttpClient>()),
      cache_(clock_)
{
}

// Defined here because the header merely forward-declares HttpClient, and destroying the
// unique_ptr needs the complete type.
OllamaClient::~OllamaClient() = default;

bool OllamaClient::isLocal() const { return isLocalURL(baseURL_); }

// Removes one prefix, matching its case exactly: "ollama:llama3:8b" becomes "llama3:8b", while a
// name without the prefix is returned unchanged.
std::string OllamaClient::bareName(std::string_view identifier)
{
    if (identifier.starts_with(modelPrefix)) identifier.remove_prefix(modelPrefix.size());
    return std::string(identifier);
}

bool OllamaClient::isCloudName(std::string_view name)
{
    const std::string lower = lowercased(name);
    return lower == "cloud" || lower.ends_with("-cloud") || lower.ends_with(":cloud");
}

bool OllamaClient::isLocalURL(std::string_view url)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return false;
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    // A bracketed IPv6 host contains colons itself, so it ends at the bracket and not at the first
    // colon: "[::1]:11434" gives "[::1]". A missing closing bracket makes the address not local.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    const std::string lower = lowercased(host);
    // The host must equal one of these texts exactly; nothing is resolved, so another name that
    // points to this machine is not recognised.
    static constexpr std::array<std::string_view, 4> localHosts{"localhost", "127.0.0.1", "::1", "[::1]"};
    return std::ranges::find(localHosts, lower) != localHosts.end();
}

std::string OllamaClient::errorMessage(std::string_view body, std::string fallback)
{
    const auto parsed = JSONValue::parse(body);
    if (parsed && parsed->objectValue())
        if (const std::string* text = stringMember(*parsed, "error")) return *text;
    return fallback;
}

OllamaModelInfo OllamaClient::infoFromShowAnswer(const std::string& name, const JSONValue& answer)
{
    OllamaModelInfo info;
    info.name = name;
    if (const JSONValue* capabilities = answer["capabilities"]; capabilities && capabilities->arrayValue()) {
        for (const auto& item : *capabilities->arrayValue()) {
            const std::string* text = item.stringValue();
            // Entries that are not strings are skipped, and capability names other than the three
            // below have no effect.
            if (!text) continue;
            if (*text == "tools") info.supportsTools = true;
            if (*text == "vision") info.supportsVision = true;
            if (*text == "thinking") info.supportsThinking = true;
        }
    }
    if (const JSONValue* details = answer["model_info"]; details && details->objectValue()) {
        // The part before the suffix names the model family, which varies.
        for (const auto& [key, value] : *details->objectValue()) {
            // Matching by suffix finds, for example, "llama.context_length" without knowing the
            // family. The first match ends the search, and its value leaves the length empty if it
            // is not an integer.
            if (!key.ends_with(".context_length")) continue;
            info.contextLength = value.intValue();
            break;
        }
    }
    const auto* object = answer.objectValue();
    // Either sign is enough: the name's form, or the mere presence of one of the two keys,
    // whatever its value.
    info.remote = isCloudName(name) ||
                  (object && (object->contains("remote_host") || object->contains("remote_model")));
    return info;
}

// An error here means that the transfer itself failed. An answer with any HTTP status comes back
// as a Reply, and judging the status is left to the caller.
std::expected<OllamaClient::Reply, AgentError>
OllamaClient::send(std::string_view path, const std::optional<JSONValue>& body, std::chrono::seconds stallTimeout,
                   const std::function<bool(std::string_view)>* onBody,
                   const DesktopCore::CancellationToken& token, const std::function<void()>& beforeWait) const
{
    DesktopCore::HttpRequest request;
    request.url = baseURL_;
    // Paths are passed without a leading slash, so exactly one is put between them and a base URL
    // that may or may not end in one.
    if (!request.url.ends_with('/')) request.url += '/';
    request.url += path;
    if (body) {
        request.method = "POST";
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = body->jsonString();
    }
    // Two separate limits apply: this one bounds the whole transfer, while the stall timeout
    // bounds a single wait for data.
    request.timeout = timeouts_.transferLimit;
    request.stallTimeout = stallTimeout;
    // Streamed answers are read line by line and never held whole.
    if (onBody) request.maxResponseBytes = std::numeric_limits<std::int64_t>::max();
    request.beforeWait = beforeWait;

    auto response = onBody ? http_->send(request, *onBody, token) : http_->send(request, token);
    if (!response) return std::unexpected(transportError(response.error()));
    return Reply{response->status, std::move(response->body)};
}

std::expected<JSONValue, AgentError> OllamaClient::requestJSON(std::string_view path,
                                                               const std::optional<JSONValue>& body,
                                                               std::chrono::seconds stallTimeout,
                                                               const DesktopCore::CancellationToken& token) const
{
    const Reply reply = TRY(send(path, body, stallTimeout, nullptr, token));
    if (reply.status >= 200 && reply.status < 300) {
        auto value = JSONValue::parse(reply.body);
        if (!value)
            return std::unexpected(AgentError::provider("data-loss", "Ollama gaf een onleesbaar antwoord (" +
                                                                         value.error().message + ")."));
        return std::move(*value);
    }
    // Bytes that are not valid UTF-8 are dropped, so the message is then just the prefix.
    // Otherwise the raw text serves as the fallback when it holds no "error" string.
    std::string text = DesktopCore::isValidUTF8(reply.body) ? reply.body : std::string();
    return std::unexpected(AgentError::model(std::string(errorPrefix) + errorMessage(text, text)));
}

// Any failure of the request counts as not connected, including an error status or an unreadable
// answer. An answer without a version string still counts as connected.
OllamaStatus OllamaClient::status(const DesktopCore::CancellationToken& token) const
{
    auto answer = requestJSON("api/version", std::nullopt, timeouts_.detailStall, token);
    if (!answer) return OllamaStatus{false, std::nullopt, answer.error().message()};
    const std::string* version = stringMember(*answer, "version");
    return OllamaStatus{true, version ? std::optional(*version) : std::nullopt, std::nullopt};
}

OllamaModelInfo OllamaClient::modelInfo(std::string_view identifier, const DesktopCore::CancellationToken& token) const
{
    // The bare name is the cache key, so "ollama:x" and "x" share one entry.
    const std::string name = bareName(identifier);
    if (auto cached = cache_.lookup(name)) return std::move(*cached);

    auto answer = requestJSON("api/show", JSONValue::object({{"name", name}}), timeouts_.detailStall, token);
    // The cloud mark can still be told from the name alone. Returning before the store lets the
    // next call ask the server again instead of keeping an empty record.
    if (!answer) {
        OllamaModelInfo info;
        info.name = name;
        info.remote = isCloudName(name);
        return info;
    }
    OllamaModelInfo info = infoFromShowAnswer(name, *answer);
    cache_.store(name, info);
    return info;
}

std::expected<std::vector<OllamaModelInfo>, AgentError> OllamaClient::models(const DesktopCore::CancellationToken& token) const
{
    const JSONValue answer = TRY(requestJSON("api/tags", std::nullopt, timeouts_.detailStall, token));
    // Gives the reference below something to bind to that outlives the call. A missing or
    // malformed list thus yields an empty result, not an error.
    static const JSONValue::Array none;
    const JSONValue* listed = answer["models"];
    const JSONValue::Array& entries = listed && listed->arrayValue() ? *listed->arrayValue() : none;
    const auto deadline = clock_->monotonicNow() + timeouts_.listDeadline;

    // Sized up front so that each worker writes to its own slot: no lock is needed, and the
    // server's order is kept whichever inspection ends first.
    std::vector<OllamaModelInfo> results(entries.size());
    const auto inspect = [&](std::size_t index) {
        const JSONValue& entry = entries[index];
        const std::string* listedName = stringMember(entry, "name");
        const std::string name = listedName ? *listedName : std::string();
        OllamaModelInfo info;
        // The deadline is checked before an inspection begins and does not interrupt one under
        // way, so the call can last beyond it. Entries reached later do not consult the cache
        // either.
        if (clock_->monotonicNow() < deadline) {
            info = modelInfo(name, token);
        } else {
            info.name = name;
        }
        // Size and modification time come from the list entry and are set after `info` has been
        // assigned, as modelInfo() would overwrite them.
        info.size = integerMember(entry, "size");
        const std::string* modified = stringMember(entry, "modified_at");
        info.modifiedAt = modified ? std::optional(*modified) : std::nullopt;
        results[index] = std::move(info);
    };

    // Four workers take the entries in order, so a fifth inspection starts only when one has ended.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment hands each index to one worker. With six entries, four workers take
        // 0 to 3, and whoever finishes first takes 4.
        for (std::size_t index = next++; index < entries.size(); index = next++) inspect(index);
    };
    const std::size_t workerCount = std::min(maximumConcurrentInspections, entries.size());
    std::vector<std::jthread> workers;
    workers.reserve(workerCount);
    for (std::size_t i = 0; i < workerCount; ++i) workers.emplace_back(work);
    // Destroying the jthreads joins them. This must happen before the return, because the workers
    // still refer to `results`, `next` and the other locals.
    workers.clear();
    return results;
}

std::expected<void, AgentError> OllamaClient::pull(std::string_view model, const PullProgress& onProgress,
                                                   const DesktopCore::CancellationToken& token) const
{
    std::optional<AgentError> failure;
    // Returns false to stop reading, which happens on an error line. Lines that are not valid JSON
    // are skipped without ending the download.
    const auto onLine = [&](std::string_view line) {
        auto value = JSONValue::parse(line);
        if (!value) return true;
        if (auto error = lineError(*value)) {
            failure = std::move(*error);
            return false;
        }
        const std::string* status = stringMember(*value, "status");
        onProgress(status ? std::optional(*status) : std::nullopt, integerMember(*value, "completed"),
                   integerMember(*value, "total"));
        return true;
    };
    AnswerLines reader;
    const std::function<bool(std::string_view)> onBody = [&](std::string_view chunk) {
        const auto status = reader.feed(chunk, onLine);
        if (status == AnswerLines::Status::lineTooLong)
            failure = AgentError::provider("data-loss", "Ollama stuurde een te lange antwoordregel.");
        return status == AnswerLines::Status::more;
    };

    auto reply = send("api/pull", JSONValue::object({{"name", std::string(model)}}), timeouts_.streamStall, &onBody,
                      token);
    // Checked before the reply, because stopping the transfer from the callback may itself surface
    // as a transport error, which would hide the server's own message.
    if (failure) return std::unexpected(std::move(*failure));
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The status is not examined: a failing server answers with an error line, also in a body that
    // is not 2xx.
    if (reply->status < 200 || reply->status >= 300) {
        // The body of an error status arrives in the reply and not through `onBody`, so it is
        // split into lines by a reader of its own.
        AnswerLines errorReader;
        errorReader.feed(reply->body, onLine);
        // Keeps the first error found; a last line left in the reader is looked at if none was
        // set.
        if (auto last = errorReader.finish(); last && !failure) onLine(*last);
    } else if (auto last = reader.finish()) {
        onLine(*last);
    }
    // Checked again because the lines handled since the first check can also have set it.
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::OllamaStatus>::operator()(const DesktopAgent::OllamaStatus& status) const noexcept
{
    return DesktopAgent::Hashing::all(status.connected, status.version, status.error);
}

std::size_t
std::hash<DesktopAgent::OllamaModelInfo>::operator()(const DesktopAgent::OllamaModelInfo& model) const noexcept
{
    // The defaulted == picks up a new field by itself, but this list must be extended by hand for
    // the hash to cover it.
    return DesktopAgent::Hashing::all(model.name, model.size, model.modifiedAt, model.supportsTools,
                                      model.supportsVision, model.supportsThinking, model.contextLength, model.remote);
}
