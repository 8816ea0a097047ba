// The library's calls to the backend's assistant function, and the text shown for a failed call.

#include "Korvane/Assistants/AssistantBackend.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Wire/CallableMarks.h"

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;

namespace {

// Sends library records to the backend as callable payloads and turns the replies back into maps,
// references and moments. The record operations build a payload and go through manage, which adds
// the action, tenant and environment; saveLesson skips manage, and both end in callFunction, where
// marks are written, the call is made and an "error" text becomes a failure. The two marks here
// are put into an error's details where the failure is found, and read again when the text for the
// user is chosen.
constexpr std::string_view replyErrorMark = "assistantReplyError";
constexpr std::string_view unavailableMark = "assistantUnavailable";

// A reply's marks read leniently: a map holding a "__ref" text is that reference (its other entries
// dropped), one holding a readable "__timestamp" text is that moment; an unreadable mark and a
// "__date" map stay plain maps, so one odd value never fails the whole reply.
AnyValue fromWire(const AnyValue& value, const std::string& database)
{
    if (const auto* list = value.arrayValue()) {
        AnyValue::Array out;
        out.reserve(list->size());
        for (const auto& element : *list) out.push_back(fromWire(element, database));
        return AnyValue(std::move(out));
    }
    const auto* map = value.mapValue();
    if (!map) return value;
    // Looked at before "__timestamp", so a map with both becomes a reference. With database
    // "(default)", {"__ref": "classes/a1"} becomes the reference classes/a1 in that database,
    // while "/a1", "a1/" and "" fall through to the checks below.
    if (const auto found = map->find("__ref"); found != map->end())
        // An empty or slash-bounded path names no document; such a mark stays data.
        if (const auto* path = found->second.stringValue(); path && !path->empty() && path->front() != '/' && path->back() != '/')
            return AnyValue(DesktopCore::DocumentReference{database, *path});
    if (const auto found = map->find("__timestamp"); found != map->end())
        if (const auto* text = found->second.stringValue())
            if (const auto moment = CloudBackend::CallableMarks::parseIsoText(*text)) return AnyValue(*moment);
    // A map that is no readable mark is still decoded entry by entry, so marks nested deeper in it
    // are converted.
    AnyValue::Map out;
    for (const auto& [key, element] : *map) out.emplace(key, fromWire(element, database));
    return AnyValue(std::move(out));
}

} // namespace

// The database is derived from the member tenant_, not the parameter, which has been moved from by
// then. This relies on tenant_ being declared before database_ in the class, because members are
// initialised in declaration order.
AssistantBackend::AssistantBackend(std::shared_ptr<CloudBackend::Functions> functions, std::string tenant)
    : functions_(std::move(functions)), tenant_(std::move(tenant)), database_(tenant_ == "default" ? "(default)" : tenant_)
{
}

std::expected<AssistantBackend::Map, BackendError> AssistantBackend::manage(std::string_view action, Map payload) const
{
    payload.insert_or_assign("action", AnyValue(std::string(action)));
    payload.insert_or_assign("tenant", AnyValue(tenant_));
    payload.insert_or_assign("env", AnyValue("production"));
    return callFunction(functionName, std::move(payload), timeoutSeconds);
}

// Moments in the record are not turned into text here as save does; they cross as "__date" marks
// written by callFunction. Tenant and environment are set here because this call does not pass
// through manage.
std::expected<void, BackendError> AssistantBackend::saveLesson(Map record, std::string_view status) const
{
    record.erase("_fl_meta_");
    record.erase("vervaltOp");
    Map payload{{"record", AnyValue(std::move(record))}, {"tenant", AnyValue(tenant_)}, {"env", AnyValue("production")},
                {"status", AnyValue(std::string(status))}};
    auto reply = callFunction("saveLesson", std::move(payload), 120);
    if (!reply) return std::unexpected(reply.error());
    return {};
}

std::expected<AssistantBackend::Map, BackendError> AssistantBackend::callFunction(std::string_view name, Map payload, double timeout) const
{
    // Without functions the call fails like an unreachable backend: the code unavailable leads
    // friendlyErrorMessage to the offline text.
    if (!functions_) return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::unavailable, "no functions"));
    auto reply = BackendCallable(functions_, std::string(name), timeout)
                     .call(wireValue(AnyValue(std::move(payload))));
    if (!reply) return std::unexpected(reply.error());
    const auto* map = reply->mapValue();
    if (!map) return Map{};
    // Checked on the raw reply, before decoding. Only a non-empty text counts as a failure; an
    // "error" entry that is empty or of another type leaves the reply a success.
    if (const auto found = map->find("error"); found != map->end())
        if (const auto* text = found->second.stringValue(); text && !text->empty()) {
            BackendError error(CloudBackend::Service::functions, StatusCode::unknown, *text);
            // The mark tells this error from one raised by the call itself. Without it
            // friendlyErrorMessage would replace a reply's untranslatable text with the generic
            // one, since the code is only unknown.
            error.details = AnyValue(Map{{std::string(replyErrorMark), AnyValue(true)}});
            return std::unexpected(std::move(error));
        }
    // A reply that is itself a mark decodes to a reference or a moment, which holds no map.
    auto decoded = valueFromWire(*reply);
    if (auto* decodedMap = decoded.mapValue()) return std::move(*decodedMap);
    return Map{};
}

AnyValue AssistantBackend::valueFromWire(const AnyValue& value) const { return fromWire(value, database_); }

AnyValue AssistantBackend::wireValue(const AnyValue& value) { return CloudBackend::CallableMarks::marked(value, "__date"); }

std::expected<AssistantBackend::Map, BackendError> AssistantBackend::read(std::string_view recordID, const std::optional<std::string>& projectID) const
{
    Map payload{{"id", AnyValue(std::string(recordID))}};
    if (projectID) payload.emplace("projectId", AnyValue(*projectID));
    auto reply = manage("read", std::move(payload));
    if (!reply) return std::unexpected(reply.error());
    // A "record" that is present but not a map is treated as a missing one.
    if (const auto found = reply->find("record"); found != reply->end() && found->second.mapValue()) return *found->second.mapValue();
    BackendError missing(CloudBackend::Service::functions, StatusCode::notFound, "no record");
    // Lets assistantError recognise the missing record, so that the ownership text is shown; the
    // code notFound alone would end in the generic text.
    missing.details = AnyValue(Map{{std::string(unavailableMark), AnyValue(true)}});
    return std::unexpected(std::move(missing));
}

std::function<std::expected<AssistantBackend::Map, BackendError>(const std::string&, const std::string&, const std::optional<std::string>&)>
AssistantBackend::recordReader(std::function<std::shared_ptr<CloudBackend::Functions>()> functions)
{
    // Each call asks for the functions anew and builds a short-lived gateway for the given tenant,
    // so nothing is kept between calls. An empty provider gives a null pointer, which callFunction
    // reports as unavailable.
    return [functions = std::move(functions)](const std::string& tenant, const std::string& recordID, const std::optional<std::string>& projectID) {
        return AssistantBackend(functions ? functions() : nullptr, tenant).read(recordID, projectID);
    };
}

std::expected<std::vector<AssistantBackend::Map>, BackendError> AssistantBackend::readList(const AnyValue::Array& constraints) const
{
    auto reply = manage("read-list", {{"constraints", AnyValue(constraints)}});
    if (!reply) return std::unexpected(reply.error());
    const auto found = reply->find("records");
    std::vector<Map> records;
    // A missing "records" entry is passed on as null. The dereference of mapValue relies on
    // mapList handing out maps only.
    for (const auto* record : mapList(found == reply->end() ? nullptr : &found->second)) records.push_back(*record->mapValue());
    return records;
}

std::expected<void, BackendError> AssistantBackend::remove(std::string_view recordID) const
{
    // The reply's contents are not looked at: a reply without an "error" text counts as deleted.
    auto reply = manage("delete", {{"id", AnyValue(std::string(recordID))}});
    if (!reply) return std::unexpected(reply.error());
    return {};
}

std::expected<void, BackendError> AssistantBackend::save(Map record, std::string_view status, const std::optional<std::string>& expectedRevision,
                                                        bool expectNew) const
{
    record.erase("_fl_meta_");
    record.erase("vervaltOp");
    if (expectNew) record.insert_or_assign("expectNew", AnyValue(true));
    // decodeRecord runs before callFunction writes the marks, so moments travel as plain ISO text
    // and find no "__date" mark. References pass through it unchanged and are still marked on the
    // way out.
    Map payload{{"record", decodeRecord(AnyValue(std::move(record)))}, {"status", AnyValue(std::string(status))}, {"clearExpiry", AnyValue(false)}};
    if (expectedRevision) payload.insert_or_assign("expectedRevision", AnyValue(*expectedRevision));
    auto reply = manage("save", std::move(payload));
    if (!reply) return std::unexpected(reply.error());
    return {};
}

// Walks maps and lists to any depth and rebuilds them; keys and list order stay the same, and a
// value that is neither a container nor a moment is returned as it is.
AnyValue AssistantBackend::decodeRecord(const AnyValue& value)
{
    if (const auto moment = value.timestampValue()) return AnyValue(CloudBackend::CallableMarks::isoText(*moment));
    if (const auto* map = value.mapValue()) {
        Map out;
        for (const auto& [key, inner] : *map) out.emplace(key, decodeRecord(inner));
        return AnyValue(std::move(out));
    }
    if (const auto* list = value.arrayValue()) {
        AnyValue::Array out;
        out.reserve(list->size());
        for (const auto& inner : *list) out.push_back(decodeRecord(inner));
        return AnyValue(std::move(out));
    }
    return value;
}

AnyValue AssistantBackend::whereEqual(std::string_view field, AnyValue value)
{
    // One entry for readList's constraints: whereEqual("status", "done") gives type "where", field
    // "status", op "==" and value "done".
    return AnyValue(Map{{"type", AnyValue("where")}, {"field", AnyValue(std::string(field))}, {"op", AnyValue("==")}, {"value", std::move(value)}});
}

AnyValue AssistantBackend::orderByDescending(std::string_view field)
{
    return AnyValue(Map{{"type", AnyValue("orderBy")}, {"field", AnyValue(std::string(field))}, {"direction", AnyValue("desc")}});
}

namespace {

bool marked(const BackendError& error, std::string_view mark)
{
    // A missing mark, or one holding anything but true, counts as not set, so errors with other
    // details are not mistaken for the gateway's own.
    return error.details && (*error.details)[mark] && (*error.details)[mark]->boolValue() == true;
}

} // namespace

std::optional<AssistantError> AssistantBackend::assistantError(const BackendError& error)
{
    // Decided by the marks, not the code: a notFound or unavailable that came from the call itself
    // carries no mark here and yields nothing.
    if (marked(error, replyErrorMark)) return AssistantError::server;
    if (marked(error, unavailableMark)) return AssistantError::unavailable;
    return std::nullopt;
}

namespace {

// The dot is required first, so a one-word message is never taken for a key even if the catalogue
// has such an entry.
bool isKnownKey(const std::string& text, const L10n& l10n) { return text.find('.') != std::string::npos && l10n.hasText(text); }

} // namespace

std::string errorDescription(AssistantError kind, const std::string& message, const L10n& l10n)
{
    // The message is ignored for a missing record, where it is the internal "no record".
    if (kind == AssistantError::unavailable) return l10n.text("ASSISTANTS.OWNERSHIP.ERROR");
    return isKnownKey(message, l10n) ? l10n.text(message) : message;
}

std::string friendlyErrorMessage(const BackendError& error, const L10n& l10n)
{
    // Must come first: the gateway's own errors also carry the functions service, and the branch
    // below would judge them by code and lose a reply's text.
    if (const auto own = AssistantBackend::assistantError(error)) return errorDescription(*own, error.message, l10n);
    if (error.service == CloudBackend::Service::functions) {
        // A known key wins over the code: a permissionDenied whose message is a catalogue key
        // shows that key's text, not the ownership text. An unknown message is never shown, and
        // the code decides.
        if (isKnownKey(error.message, l10n)) return l10n.text(error.message);
        if (error.code == StatusCode::unavailable || error.code == StatusCode::deadlineExceeded) return l10n.text("ERRORS.FRIENDLY.OFFLINE");
        if (error.code == StatusCode::permissionDenied) return l10n.text("ASSISTANTS.OWNERSHIP.ERROR");
        return l10n.text("ERRORS.GENERIC");
    }
    // A request that never reached the backend stands for the URL-loading failures: offline, whatever
    // the service; any other error of the database, sign-in or storage is the generic text.
    if (error.isConnectionFailure()) return l10n.text("ERRORS.FRIENDLY.OFFLINE");
    return l10n.text("ERRORS.GENERIC");
}

} // namespace Korvane
