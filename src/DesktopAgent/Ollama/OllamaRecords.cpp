// The model server's status and model records as JSON, and the cache of models' capabilities.

#include "DesktopAgent/Ollama/OllamaClient.h"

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

// Turns the server status and model records into JSON and back, and keeps a timed cache of model
// records. Each toJSON and fromJSON pair uses the same keys, so a key changed on one side must
// change on the other. Reading stops at the first member that fails and hands that error to the
// caller. The cache stores each record with the moment it was stored, and both of its methods work
// under one mutex.
JSONValue OllamaStatus::toJSON() const
{
    JSONValue::Object object{{"connected", connected}};
    Coding::setOptional(object, "version", version);
    Coding::setOptional(object, "error", error);
    return object;
}

std::expected<OllamaStatus, CodingError> OllamaStatus::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "OllamaStatus"));
    OllamaStatus status;
    status.connected = TRY(Coding::requiredBool(*object, "connected"));
    status.version = TRY(Coding::optionalString(*object, "version"));
    status.error = TRY(Coding::optionalString(*object, "error"));
    return status;
}

JSONValue OllamaModelInfo::toJSON() const
{
    JSONValue::Object object{
        {"name", name},
        {"supportsTools", supportsTools},
        {"supportsVision", supportsVision},
        {"supportsThinking", supportsThinking},
        {"remote", remote},
    };
    Coding::setOptional(object, "size", size);
    Coding::setOptional(object, "modifiedAt", modifiedAt);
    Coding::setOptional(object, "contextLength", contextLength);
    return object;
}

std::expected<OllamaModelInfo, CodingError> OllamaModelInfo::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "OllamaModelInfo"));
    OllamaModelInfo info;
    // Unlike size, modifiedAt and contextLength, the name and the four flags are required: a
    // record without one of them is an error and doesn't default to false.
    info.name = TRY(Coding::requiredString(*object, "name"));
    info.size = TRY(Coding::optionalInteger(*object, "size"));
    info.modifiedAt = TRY(Coding::optionalString(*object, "modifiedAt"));
    info.supportsTools = TRY(Coding::requiredBool(*object, "supportsTools"));
    info.supportsVision = TRY(Coding::requiredBool(*object, "supportsVision"));
    info.supportsThinking = TRY(Coding::requiredBool(*object, "supportsThinking"));
    info.contextLength = TRY(Coding::optionalInteger(*object, "contextLength"));
    info.remote = TRY(Coding::requiredBool(*object, "remote"));
    return info;
}

std::optional<OllamaModelInfo> CapabilityCache::lookup(const std::string& name) const
{
    const auto now = clock_->monotonicNow();
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(name);
    // An entry exactly as old as the freshness limit already counts as a miss: with a limit of 60
    // seconds, one aged 59 is returned and one aged 60 is not. A stale entry stays in the map
    // until a store under the same name replaces it.
    if (found == entries_.end() || now - found->second.second >= freshness) return std::nullopt;
    return found->second.first;
}

void CapabilityCache::store(const std::string& name, OllamaModelInfo info)
{
    const auto now = clock_->monotonicNow();
    const std::lock_guard lock(mutex_);
    // Replaces the record and its time together, so storing a known name again restarts its age; a
    // plain insert would keep the old pair.
    entries_.insert_or_assign(name, std::pair{std::move(info), now});
}

} // namespace DesktopAgent
