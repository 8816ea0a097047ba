// The one way library records are read, listed, saved and deleted, and the text shown for a failed call.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class L10n;

// Why the gateway itself failed a call: the reply carried an "error" text (`server`, the text in the
// error's message), or the record asked for was not in the reply (`unavailable`).
enum class AssistantError { server, unavailable };

// The one way library records are read, listed, saved and deleted: the backend function
// "manageAssistant", called with the action, the tenant and "production" (these win over the
// caller's payload). References and dates cross as the callable marks; a reply carrying an
// "error" text is a failure with that text. Blocking and thread-safe: call it off the main thread.
class AssistantBackend {
public:
    using Map = DesktopCore::AnyValue::Map;
    static constexpr std::string_view functionName = "manageAssistant";
    static constexpr double timeoutSeconds = 540;

    AssistantBackend(std::shared_ptr<CloudBackend::Functions> functions, std::string tenant);
    // `read` for any tenant on the functions `functions` hands out at each call, for callers that
    // take a reader rather than this gateway.
    static std::function<std::expected<Map, CloudBackend::BackendError>(const std::string& tenant, const std::string& recordID,
                                                                        const std::optional<std::string>& projectID)>
    recordReader(std::function<std::shared_ptr<CloudBackend::Functions>()> functions);

    // The database a reply's references point into: the tenant's, "(default)" for "default".
    const std::string& database() const { return database_; }

    std::expected<Map, CloudBackend::BackendError> manage(std::string_view action, Map payload) const;
    // The reply's "record"; a reply without one fails as unavailable. "projectId" goes only when given.
    std::expected<Map, CloudBackend::BackendError> read(std::string_view recordID, const std::optional<std::string>& projectID = std::nullopt) const;
    // The reply's "records"; empty when it is missing or not a list of maps.
    std::expected<std::vector<Map>, CloudBackend::BackendError> readList(const DesktopCore::AnyValue::Array& constraints) const;
    std::expected<void, CloudBackend::BackendError> remove(std::string_view recordID) const;
    // "save" with the record (without "_fl_meta_" and "vervaltOp", its moments as ISO 8601 text),
    // "expectNew" inside the record for a new one, "clearExpiry" false and "expectedRevision" only
    // when given; a stale revision fails with code aborted.
    std::expected<void, CloudBackend::BackendError> save(Map record, std::string_view status, const std::optional<std::string>& expectedRevision,
                                                         bool expectNew) const;
    // Every timestamp inside the value as its ISO 8601 text with milliseconds.
    static DesktopCore::AnyValue decodeRecord(const DesktopCore::AnyValue& value);

    // Any backend function with its own time-out: the payload crosses with the callable marks, a
    // reply that is no map, or decodes to none, is an empty map, a reply's "error" text is a failure.
    std::expected<Map, CloudBackend::BackendError> callFunction(std::string_view name, Map payload, double timeout) const;
    // "saveLesson" with the record (without "_fl_meta_" and "vervaltOp"), the tenant, "production"
    // and the status.
    std::expected<void, CloudBackend::BackendError> saveLesson(Map record, std::string_view status) const;
    const std::string& tenant() const { return tenant_; }

    // The constraint maps of "read-list".
    static DesktopCore::AnyValue whereEqual(std::string_view field, DesktopCore::AnyValue value);
    static DesktopCore::AnyValue orderByDescending(std::string_view field);

    // References and moments at any depth as their marks ("__ref", "__date").
    static DesktopCore::AnyValue wireValue(const DesktopCore::AnyValue& value);
    // A reply's marks as references into the tenant's database and moments; never fails.
    DesktopCore::AnyValue valueFromWire(const DesktopCore::AnyValue& value) const;

    // The gateway's own failure in the error, none for a failed call.
    static std::optional<AssistantError> assistantError(const CloudBackend::BackendError& error);

private:
    std::shared_ptr<CloudBackend::Functions> functions_;
    std::string tenant_;
    std::string database_;
};

// The text of the gateway's own failure: a reply's text translated when it is a known key, else as
// it came; a missing record the ownership text.
std::string errorDescription(AssistantError kind, const std::string& message, const L10n& l10n);

// The one text shown for a failed backend call: a reply's text or a function's message translated
// when it is a known key, else the reply's text as it came; for a function by code the offline text
// (deadline exceeded, unavailable), the ownership text (permission denied) or the generic one; a
// missing record the ownership text; a request that never got through the offline text; any other
// error of the database, sign-in or storage the generic text.
std::string friendlyErrorMessage(const CloudBackend::BackendError& error, const L10n& l10n);

} // namespace Korvane
