// The function-group switches, loaded once for all callers and cached.

#include "Korvane/Backend/FunctionGroupFlagCache.h"

#include "Korvane/Backend/BackendBootstrap.h"

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;

bool FunctionGroupFlags::isEnabled(std::string_view group, const std::optional<std::string>& tenant) const
{
    if (!values) return false;
    const auto entry = values->find(group);
    if (entry == values->end()) return false;
    if (const auto* elements = entry->second.arrayValue()) {
        if (!tenant) return false;
        for (const auto& element : *elements) {
            if (const auto* text = element.stringValue(); text && *text == *tenant) return true;
        }
        return false;
    }
    // Only a genuine Boolean counts: 1 and "true" are off.
    return entry->second.boolValue().value_or(false);
}

// One load, awaited by every caller that shares it.
struct FunctionGroupFlagCache::Load {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<FunctionGroupFlags> result;
};

struct FunctionGroupFlagCache::Entry {
    DesktopCore::Clock::WallTime at;
    std::shared_ptr<Load> load;
};

FunctionGroupFlagCache::FunctionGroupFlagCache(Loader load, std::shared_ptr<const DesktopCore::Clock> clock,
                                               std::chrono::seconds ttl)
    : load_(std::move(load)), clock_(std::move(clock)), ttl_(ttl)
{
    assert(load_ && clock_ && "a flag cache needs a loader and a clock");
}

FunctionGroupFlagCache::~FunctionGroupFlagCache() = default;

std::shared_ptr<FunctionGroupFlagCache> FunctionGroupFlagCache::shared()
{
    // Never destroyed: a load may still run while the process exits.
    static auto* instance = new std::shared_ptr<FunctionGroupFlagCache>(std::make_shared<FunctionGroupFlagCache>(
        []() -> std::expected<std::optional<AnyValue::Map>, BackendError> {
            // Unconfigured (a test that never configures one): every group is off.
            if (!isBackendConfigured()) {
                return std::unexpected(BackendError(CloudBackend::Service::firestore,
                                                    CloudBackend::StatusCode::failedPrecondition,
                                                    "no backend is configured"));
            }
            return documentLoader(firestore())();
        },
        DesktopCore::SystemClock::shared()));
    return *instance;
}

FunctionGroupFlagCache::Loader FunctionGroupFlagCache::documentLoader(std::shared_ptr<CloudBackend::Firestore> database)
{
    return [database = std::move(database)]() -> std::expected<std::optional<AnyValue::Map>, BackendError> {
        auto snapshot = database->document(std::string(documentPath)).get(CloudBackend::Source::server);
        if (!snapshot) return std::unexpected(std::move(snapshot).error());
        return std::move(snapshot->fields);
    };
}

std::optional<FunctionGroupFlags> FunctionGroupFlagCache::flags(const DesktopCore::CancellationToken& token)
{
    // The test and the start of a new load happen in one step on the queue, so callers arriving
    // together find the same load.
    const auto load = queue_.sync([this] {
        const auto now = clock_->wallNow();
        // A clock set back gives a negative age: the entry stays fresh until the clock passes it.
        if (cached_ && now - cached_->at <= ttl_) return cached_->load;
        auto fresh = std::make_shared<Load>();
        cached_ = std::make_unique<Entry>(Entry{now, fresh});
        loads_.async([fresh, load = load_] {
            FunctionGroupFlags flags;
            if (auto values = load()) flags.values = std::move(*values);
            {
                std::lock_guard lock(fresh->mutex);
                fresh->result = std::move(flags);
            }
            fresh->done.notify_all();
        });
        return fresh;
    });

    // Registered before the wait takes the lock: an already cancelled token runs it at once.
    const auto registration = token.onCancel([load] {
        std::lock_guard lock(load->mutex);
        load->done.notify_all();
    });
    std::unique_lock lock(load->mutex);
    load->done.wait(lock, [&] { return load->result.has_value() || token.isCancelled(); });
    if (!load->result) return std::nullopt;
    return load->result;
}

} // namespace Korvane
