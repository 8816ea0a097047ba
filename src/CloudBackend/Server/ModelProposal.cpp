// Asking an Ollama-compatible model server for a JSON proposal, which several AI editing functions share.

#include "CloudBackend/Server/ModelProposal.h"

#include "CloudBackend/Wire/CallableWire.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include <chrono>

namespace CloudBackend {

using DesktopCore::AnyValue;

// Works in two blocking steps: it asks the model server which models it has, then sends one chat
// request and unpacks the reply. The first step may fail without harm, since a fallback model name
// is already set; a failure in the second ends in an empty result. Question and answer both pass
// through the callable wire encoding, so typed values keep their form on the way out and back.
std::optional<AnyValue::Map> modelProposal(const std::string& server, const AnyValue& payload, std::string_view instructions,
                                           std::initializer_list<std::string_view> keys)
{
    if (server.empty()) return std::nullopt;
    DesktopCore::HttpClient client;
    DesktopCore::CancellationToken cancellation;
    // Stays in force when the list request fails, does not parse, is empty or has no string name.
    // Otherwise the first entry wins: a list of "a" then "b" picks "a".
    std::string model = "llama3.2";
    DesktopCore::HttpRequest tags;
    tags.url = server + "/api/tags";
    tags.timeout = std::chrono::seconds(10);
    tags.connectTimeout = std::chrono::seconds(5);
    if (const auto listed = client.send(tags, cancellation); listed && listed->isSuccess())
        if (const auto parsed = DesktopCore::JSONValue::parse(listed->body))
            if (const auto* models = (*parsed)["models"]; models && models->arrayValue() && !models->arrayValue()->empty())
                if (const auto* name = models->arrayValue()->front()["name"]; name && name->stringValue()) model = *name->stringValue();
    // A key the payload lacks is left out of the question, not sent as null.
    AnyValue::Map question;
    for (const auto key : keys)
        if (const auto* value = payload[key]) question[std::string(key)] = *value;
    auto encoded = RestWire::encodeCallableValue(AnyValue(std::move(question)));
    if (!encoded) return std::nullopt;
    using DesktopCore::JSONValue;
    JSONValue::Array messages{
        JSONValue::object({{"role", "system"}, {"content", std::string(instructions)}}),
        JSONValue::object({{"role", "user"}, {"content", encoded->jsonString()}}),
    };
    DesktopCore::HttpRequest http;
    http.method = "POST";
    http.url = server + "/api/chat";
    http.headers.push_back({"Content-Type", "application/json"});
    // With streaming off the whole answer arrives as one JSON body, so a single parse of the
    // response is enough.
    http.body = JSONValue::object({{"model", model}, {"messages", JSONValue(std::move(messages))}, {"stream", false}, {"format", "json"}})
                    .jsonString();
    // Nothing of a non-streamed answer arrives until the model has finished, hence the long limit
    // beside the short connect timeout.
    http.timeout = std::chrono::seconds(530);
    http.connectTimeout = std::chrono::seconds(5);
    const auto response = client.send(http, cancellation);
    if (!response || !response->isSuccess()) return std::nullopt;
    const auto parsed = JSONValue::parse(response->body);
    const auto* message = parsed ? (*parsed)["message"] : nullptr;
    const auto* content = message ? (*message)["content"] : nullptr;
    if (!content || !content->stringValue()) return std::nullopt;
    // The message content is a string that itself holds JSON, so it needs a second parse before
    // the wire decoding.
    const auto answer = JSONValue::parse(*content->stringValue());
    if (!answer) return std::nullopt;
    auto decoded = RestWire::decodeCallableValue(*answer);
    if (!decoded || !decoded->mapValue()) return std::nullopt;
    const auto* proposed = (*decoded)["proposed"];
    if (!proposed || !proposed->mapValue()) return std::nullopt;
    AnyValue::Map reply{{"proposed", *proposed}};
    // The optional members are dropped when they have the wrong type; only "proposed" decides
    // whether the reply counts.
    if (const auto* explanation = (*decoded)["explanation"]; explanation && explanation->stringValue()) reply["explanation"] = *explanation;
    if (const auto* settings = (*decoded)["settings"]; settings && settings->mapValue()) reply["settings"] = *settings;
    return reply;
}

} // namespace CloudBackend
