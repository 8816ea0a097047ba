// How the Microsoft connector tools' calls and capabilities go through the backend, cached.

#include "Korvane/Runtime/CallableMicrosoftBackend.h"

#include "Korvane/Backend/BackendCallable.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace Korvane {

using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;
using ToolsIntegrations::MicrosoftCapabilities;

namespace {

// Asks one backend function what the Microsoft connectors may do and has it carry out tool calls,
// turning replies and errors into tool results. Both kinds of request start from payload.
// Capabilities go through a cache shared by all instances and guarded by cacheLock, while execute
// neither reads nor fills it.
struct CacheEntry {
    DesktopCore::Clock::WallTime expiry;
    // Empty stands for a remembered failure, which differs from capabilities that are present but
    // list nothing.
    std::optional<MicrosoftCapabilities> capabilities;
};

// Calls of several runs may overlap; the later answer overwrites, as it would on one thread.
std::mutex cacheLock;
// The map is created on first use and handed out by reference, so cacheLock must be held for as
// long as the reference or an iterator into it is used.
std::map<std::string, CacheEntry>& cache()
{
    static std::map<std::string, CacheEntry> entries;
    return entries;
}

// The backend's own words reach the model, as they came; the technical description only when it gave none.
ToolError backendFailure(const CloudBackend::BackendError& error)
{
    return ToolError(ToolFailure{error.message.empty() ? error.description() : error.message});
}

} // namespace

CallableMicrosoftBackend::CallableMicrosoftBackend(std::string uid, std::string chatID, FunctionsProvider functions,
                                                   std::shared_ptr<const DesktopCore::Clock> clock, const FunctionGroupRouter* router)
    : uid_(std::move(uid)), chatID_(std::move(chatID)), functions_(std::move(functions)), clock_(std::move(clock)), router_(router)
{
}

// The list is taken by value so that sorting leaves the caller's order alone. For "u" and "c",
// both {b, a} and {a, b} give "u|c|a,b"; an empty list gives "u|c|".
std::string CallableMicrosoftBackend::cacheKey(const std::string& uid, const std::string& chatID, std::vector<std::string> connectors)
{
    std::ranges::sort(connectors);
    std::string joined;
    for (const std::string& connector : connectors) joined += (joined.empty() ? "" : ",") + connector;
    return uid + "|" + chatID + "|" + joined;
}

void CallableMicrosoftBackend::clearCache()
{
    std::lock_guard guard(cacheLock);
    cache().clear();
}

// Anything missing or of another type is skipped, so an unexpected reply yields empty
// capabilities, not an error. Only a boolean true enables an action: {"send": true, "delete":
// false} gives just "send".
MicrosoftCapabilities CallableMicrosoftBackend::capabilitiesOfReply(const JSONValue& reply)
{
    MicrosoftCapabilities capabilities;
    if (const JSONValue* config = reply["config"])
        if (const JSONValue* actions = (*config)["microsoftWriteActions"]; actions && actions->objectValue())
            for (const auto& [name, value] : *actions->objectValue())
                if (value.boolValue() == std::optional<bool>(true)) capabilities.writeActions.insert(name);
    if (const JSONValue* connectors = reply["connectors"]; connectors && connectors->arrayValue())
        for (const JSONValue& entry : *connectors->arrayValue())
            if (entry.stringValue()) capabilities.connectors.push_back(*entry.stringValue());
    return capabilities;
}

// The connectors go out in the caller's order, unlike in the cache key, and an empty chat id is
// left out.
AnyValue::Map CallableMicrosoftBackend::payload(const std::vector<std::string>& connectors) const
{
    AnyValue::Array list;
    for (const std::string& connector : connectors) list.emplace_back(connector);
    AnyValue::Map map{{"connectors", AnyValue(std::move(list))}};
    if (!chatID_.empty()) map["chatId"] = AnyValue(chatID_);
    return map;
}

std::expected<MicrosoftCapabilities, ToolError> CallableMicrosoftBackend::capabilities(const std::vector<std::string>& connectors,
                                                                                        const DesktopCore::CancellationToken& token) const
{
    const std::string key = cacheKey(uid_, chatID_, connectors);
    {
        // This lock covers the lookup only. It must be released before the backend call, so that
        // other runs need not wait for the network, and because locking the same std::mutex again
        // below would otherwise deadlock.
        std::lock_guard guard(cacheLock);
        if (auto found = cache().find(key); found != cache().end() && found->second.expiry > clock_->wallNow()) {
            if (found->second.capabilities) return *found->second.capabilities;
            // A repeat within the failure period gets this fixed text; the backend's own words
            // went to the call that failed first.
            return std::unexpected(ToolError(ToolFailure{std::string(unavailable)}));
        }
    }
    const BackendCallable callable(functions_(), std::string(functionName), std::nullopt, router_);
    auto reply = callable.call(AnyValue(payload(connectors)), token);
    std::lock_guard guard(cacheLock);
    if (!reply) {
        // An entry counts only while its expiry is later than now: after a failure at 12:00:00, a
        // call at 12:00:59 fails from the cache and one at 12:01:00 asks the backend again.
        cache()[key] = {clock_->wallNow() + std::chrono::seconds(60), std::nullopt};
        return std::unexpected(backendFailure(reply.error()));
    }
    MicrosoftCapabilities capabilities = capabilitiesOfReply(JSONValue::fromAny(*reply));
    cache()[key] = {clock_->wallNow() + std::chrono::seconds(600), capabilities};
    return capabilities;
}

// Each call reaches for the backend, even while a capabilities failure is cached for the same
// connectors.
std::expected<std::string, ToolError> CallableMicrosoftBackend::execute(const std::vector<std::string>& connectors, const std::string& toolName,
                                                                        const JSONValue& arguments, const DesktopCore::CancellationToken& token) const
{
    AnyValue::Map request = payload(connectors);
    request["toolName"] = AnyValue(toolName);
    request["arguments"] = arguments.anyValue();
    const BackendCallable callable(functions_(), std::string(functionName), std::nullopt, router_);
    auto reply = callable.call(AnyValue(std::move(request)), token);
    if (!reply) return std::unexpected(backendFailure(reply.error()));
    const JSONValue answer = JSONValue::fromAny(*reply);
    // An empty output text is still a success; only an output that is missing or not text becomes
    // the failure below.
    if (const JSONValue* output = answer["output"]; output && output->stringValue()) return *output->stringValue();
    return std::unexpected(ToolError(ToolFailure{std::string(unavailable)}));
}

} // namespace Korvane
