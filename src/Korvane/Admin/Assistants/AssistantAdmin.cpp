#include "Korvane/Admin/Assistants/AssistantAdmin.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

bool isAssistantRecordID(std::string_view id)
{
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

AssistantPage decodeAssistantPage(const AnyValue& reply)
{
    AssistantPage page;
    const auto* map = reply.mapValue();
    if (!map) return page;
    if (const auto records = map->find("records"); records != map->end() && records->second.arrayValue())
        for (const auto& item : *records->second.arrayValue()) {
            const auto* data = item.mapValue();
            const auto* id = data ? recordTextAt(*data, "id") : nullptr;
            if (id && isAssistantRecordID(*id)) page.records.push_back({*id, *data});
        }
    if (const auto* cursor = recordTextAt(*map, "cursor")) page.cursor = *cursor;
    return page;
}

std::vector<AdminManagedRecord> mergeAssistantPage(std::vector<AdminManagedRecord> current, std::vector<AdminManagedRecord> page, bool reset)
{
    if (reset) return page;
    std::set<std::string, std::less<>> shown;
    for (const auto& record : current) shown.insert(record.id);
    for (auto& record : page)
        if (shown.insert(record.id).second) current.push_back(std::move(record));
    return current;
}

std::string assistantName(const AdminManagedRecord& record)
{
    const auto* name = recordTextAt(record.data, "naam");
    return name ? *name : record.id;
}

std::vector<std::size_t> visibleAssistants(const std::vector<AdminManagedRecord>& records, const QString& search)
{
    const auto needle = search.trimmed();
    std::vector<std::size_t> shown;
    for (std::size_t index = 0; index < records.size(); ++index)
        if (needle.isEmpty() || QString::fromStdString(assistantName(records[index])).contains(needle, Qt::CaseInsensitive))
            shown.push_back(index);
    return shown;
}

AdminResult<AnyValue> manageAssistant(const AdminScope& scope, const std::string& schoolID, std::string_view action, AnyValue::Map payload)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    payload.insert_or_assign("action", AnyValue(std::string(action)));
    payload.insert_or_assign("tenant", AnyValue(scope.context.tenant.tenant));
    payload.insert_or_assign("env", AnyValue("production"));
    payload.insert_or_assign("schoolId", AnyValue(schoolID));
    auto reply = BackendCallable(scope.services.functions, "manageAssistant").call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return std::move(*reply);
}

void loadAssistantPage(NativeAdminModel& model, std::optional<std::string> cursor, std::function<void(AdminResult<AssistantPage>)> done)
{
    if (auto access = model.requireAccess(); !access) return done(std::unexpected(access.error()));
    inBackground([scope = model.scope(), school = model.schoolID(), cursor = std::move(cursor), guard = QPointer<NativeAdminModel>(&model),
                  done = std::move(done)] {
        AnyValue::Map payload;
        if (cursor) payload.insert_or_assign("cursor", AnyValue(*cursor));
        auto reply = manageAssistant(*scope, school, "management-list", std::move(payload));
        AdminResult<AssistantPage> page = reply ? AdminResult<AssistantPage>(decodeAssistantPage(*reply))
                                                : AdminResult<AssistantPage>(std::unexpected(reply.error()));
        onMainThread(guard, [page = std::move(page), done](NativeAdminModel&) mutable { done(std::move(page)); });
    });
}

} // namespace Korvane::Admin
