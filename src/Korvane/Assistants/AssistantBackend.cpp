#include "Korvane/Assistants/AssistantBackend.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Wire/CallableMarks.h"

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;

namespace {

constexpr std::string_view replyErrorMark = "assistantReplyError";

} // namespace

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

std::expected<void, BackendError> AssistantBackend::saveLesson(Map record, const std::optional<std::string>& status) const
{
    record.erase("_fl_meta_");
    record.erase("vervaltOp");
    Map payload{{"record", AnyValue(std::move(record))}, {"tenant", AnyValue(tenant_)}, {"env", AnyValue("production")}};
    if (status) payload.insert_or_assign("status", AnyValue(*status));
    auto reply = callFunction("saveLesson", std::move(payload), 120);
    if (!reply) return std::unexpected(reply.error());
    return {};
}

std::expected<AssistantBackend::Map, BackendError> AssistantBackend::callFunction(std::string_view name, Map payload, double timeout) const
{
    if (!functions_) return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::unavailable, "no functions"));
    auto reply = BackendCallable(functions_, std::string(name), timeout)
                     .call(CloudBackend::CallableMarks::marked(AnyValue(std::move(payload)), "__date"));
    if (!reply) return std::unexpected(reply.error());
    const auto* map = reply->mapValue();
    if (!map) return Map{};
    if (const auto found = map->find("error"); found != map->end())
        if (const auto* text = found->second.stringValue(); text && !text->empty()) {
            BackendError error(CloudBackend::Service::functions, StatusCode::unknown, *text);
            error.details = AnyValue(Map{{std::string(replyErrorMark), AnyValue(true)}});
            return std::unexpected(std::move(error));
        }
    auto decoded = CloudBackend::CallableMarks::unmarked(*reply, database_, "reply");
    if (!decoded) return std::unexpected(decoded.error());
    return std::move(*decoded->mapValue());
}

std::expected<AssistantBackend::Map, BackendError> AssistantBackend::read(std::string_view recordID, const std::optional<std::string>& projectID) const
{
    Map payload{{"id", AnyValue(std::string(recordID))}};
    if (projectID) payload.emplace("projectId", AnyValue(*projectID));
    auto reply = manage("read", std::move(payload));
    if (!reply) return std::unexpected(reply.error());
    if (const auto found = reply->find("record"); found != reply->end() && found->second.mapValue()) return *found->second.mapValue();
    return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::unavailable, "no record"));
}

std::expected<std::vector<AssistantBackend::Map>, BackendError> AssistantBackend::readList(const AnyValue::Array& constraints) const
{
    auto reply = manage("read-list", {{"constraints", AnyValue(constraints)}});
    if (!reply) return std::unexpected(reply.error());
    std::vector<Map> records;
    const auto found = reply->find("records");
    const auto* list = found == reply->end() ? nullptr : found->second.arrayValue();
    if (!list) return records;
    records.reserve(list->size());
    for (const auto& entry : *list)
        if (const auto* record = entry.mapValue()) records.push_back(*record);
    return records;
}

std::expected<void, BackendError> AssistantBackend::remove(std::string_view recordID) const
{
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
    Map payload{{"record", decodeRecord(AnyValue(std::move(record)))}, {"status", AnyValue(std::string(status))}, {"clearExpiry", AnyValue(false)}};
    if (expectedRevision) payload.insert_or_assign("expectedRevision", AnyValue(*expectedRevision));
    auto reply = manage("save", std::move(payload));
    if (!reply) return std::unexpected(reply.error());
    return {};
}

AnyValue AssistantBackend::decodeRecord(const AnyValue& value)
{
    if (const auto moment = value.timestampValue()) return AnyValue(moment->iso8601());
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
    return AnyValue(Map{{"type", AnyValue("where")}, {"field", AnyValue(std::string(field))}, {"op", AnyValue("==")}, {"value", std::move(value)}});
}

AnyValue AssistantBackend::orderByDescending(std::string_view field)
{
    return AnyValue(Map{{"type", AnyValue("orderBy")}, {"field", AnyValue(std::string(field))}, {"direction", AnyValue("desc")}});
}

bool AssistantBackend::isReplyError(const BackendError& error)
{
    return error.details && (*error.details)[replyErrorMark] && (*error.details)[replyErrorMark]->boolValue() == true;
}

std::string friendlyErrorMessage(const BackendError& error, const L10n& l10n)
{
    const bool dottedKey = error.message.find('.') != std::string::npos && error.message.find(' ') == std::string::npos;
    if (error.service == CloudBackend::Service::functions && dottedKey && l10n.hasText(error.message)) return l10n.text(error.message);
    if (AssistantBackend::isReplyError(error)) return error.message;
    if (error.isConnectionFailure() || error.code == StatusCode::unavailable || error.code == StatusCode::deadlineExceeded)
        return l10n.text("ERRORS.FRIENDLY.OFFLINE");
    if (error.code == StatusCode::permissionDenied) return l10n.text("ASSISTANTS.OWNERSHIP.ERROR");
    return l10n.text("ERRORS.GENERIC");
}

} // namespace Korvane
