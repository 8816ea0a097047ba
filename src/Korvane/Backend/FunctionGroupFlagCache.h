// The function-group switches and their cache.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/SerialQueue.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The function-group switches as read from "platformConfig/functionGroups". Each field is named
// after a group key and holds a Boolean (on for every tenant) or an array of tenant keys.
struct FunctionGroupFlags {
    // None when the read failed or the document does not exist: every group is off.
    std::optional<DesktopCore::AnyValue::Map> values;

    // On for a genuine Boolean true, or for an array holding the tenant as a string (exact match;
    // other elements are skipped). A number, a string or anything else is off, as is any group when
    // no tenant is given for an array.
    bool isEnabled(std::string_view group, const std::optional<std::string>& tenant) const;
};

// Caches the flags for 300 seconds from the start of the load, on its own serial executor, so
// callers that arrive together share one load and at most one load runs at a time. A failed load
// is cached like a successful one: every group counts as off until it expires. There is no timer;
// an expired entry is replaced when a caller needs it.
class FunctionGroupFlagCache {
public:
    // The document's fields, none when it does not exist; an error when it cannot be read.
    using Loader =
        std::function<std::expected<std::optional<DesktopCore::AnyValue::Map>, CloudBackend::BackendError>()>;

    static constexpr std::chrono::seconds defaultTTL{300};
    static constexpr std::string_view documentPath = "platformConfig/functionGroups";

    FunctionGroupFlagCache(Loader load, std::shared_ptr<const DesktopCore::Clock> clock,
                           std::chrono::seconds ttl = defaultTTL);
    // Blocking: waits for a running load.
    ~FunctionGroupFlagCache();
    FunctionGroupFlagCache(const FunctionGroupFlagCache&) = delete;
    FunctionGroupFlagCache& operator=(const FunctionGroupFlagCache&) = delete;

    // The process-wide cache: the system clock and the document of the configured backend's
    // default database, read from the server. Made on first use; lives until the process ends.
    static std::shared_ptr<FunctionGroupFlagCache> shared();

    // Reads the flags document from the server only (never a cache).
    static Loader documentLoader(std::shared_ptr<CloudBackend::Firestore> database);

    // The cached flags, loading them when nothing fresh is cached. None only when the token is
    // cancelled before they arrive; the load itself goes on and its result is cached.
    std::optional<FunctionGroupFlags> flags(const DesktopCore::CancellationToken& token = {});

private:
    struct Load;
    struct Entry;

    const Loader load_;
    const std::shared_ptr<const DesktopCore::Clock> clock_;
    const std::chrono::seconds ttl_;
    std::unique_ptr<Entry> cached_; // touched on queue_ only
    DesktopCore::SerialQueue loads_{"FlagLoad"};
    DesktopCore::SerialQueue queue_{"FlagCache"};
};

} // namespace Korvane
