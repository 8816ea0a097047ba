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

std::optional<OllamaModelInfo> CapabilityCache::lookup(const std::string& name) const
{
    const auto now = clock_->monotonicNow();
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(name);
    if (found == entries_.end() || now - found->second.second >= freshness) return std::nullopt;
    return found->second.first;
}

void CapabilityCache::store(const std::string& name, OllamaModelInfo info)
{
    const auto now = clock_->monotonicNow();
    const std::lock_guard lock(mutex_);
    entries_.insert_or_assign(name, std::pair{std::move(info), now});
}

} // namespace DesktopAgent
